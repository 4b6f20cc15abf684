// tmk.h - the data tool: creating data files from CSV, writing them out as
// CSV, and showing what a data file (or a matrix file) holds.  The chief
// header of tmk/commands/, the program's room: main (tmk.cpp) and the
// commands import, export, info, classes and matrix.
//
// Each command takes the arguments after its own name and returns the exit
// status: 0 done, 1 failed (TOOL_FAILED; a message on standard error), 2
// wrong usage or input that is not what it must be (TOOL_BAD_INPUT).
// tmk.cpp chooses the command; the helpers below, which the commands share,
// are in tmk_support.cpp.  A helper that can fail gives a ToolResult, its
// status decided where the fault is met.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "toolkit/tool.h"
#include "tmk/import/tmk_classes.h"

int tmk_import(int argc, char** argv);   // FILE DATAFILE [options]
int tmk_export(int argc, char** argv);   // DATAFILE [--to OUT]
int tmk_info(int argc, char** argv);     // DATAFILE (or a matrix file)
int tmk_matrix(int argc, char** argv);   // CSV MATFILE
int tmk_info_matrix(const char* path);
enum class TmkBookKind;
int tmk_info_book(const std::string& path, TmkBookKind kind);  // a workbook's sheets
int tmk_classes(int argc, char** argv);  // DATAFILE [NAME...]

// Texts in a data file are Latin-1, what the tool reads and prints is UTF-8;
// "--encoding bytes" keeps bytes as they are both ways.  tmk_encoding_option
// reads the option's value ("utf-8", "utf8" or "bytes") into *utf8, false for any
// other; tmk_shown gives a stored text as the tool prints it.
bool tmk_encoding_option(const std::string& value, bool* utf8);
// The option "--encoding VALUE" (or "--encoding=VALUE") at argv[*k]: 0 when
// the argument is another one, 1 when its value was read into *utf8, -1 when
// the value is missing or not known.
int tmk_encoding_argument(int argc, char** argv, int* k, bool* utf8);
std::string tmk_shown(const std::string& stored, bool utf8);
// tmk_shown (UTF-8) of a stored text padded with blanks to width characters,
// so that columns line up whatever the characters' bytes.
std::string tmk_shown_padded(const std::string& stored, size_t width, bool utf8 = true);
// A UTF-8 text as it is stored; false when it holds a character outside Latin-1.
bool tmk_stored(const std::string& utf8_text, std::string* stored);

// What a command says of a step that failed: "tmk COMMAND: message" on
// standard error (nothing for a step that was done); the step's status.
int tmk_report(const char* command, const ToolResult& result);

// A file that tmk reads must be a regular one: a FIFO or a device would
// block the open or the reads, and is read but once.  Done when path names a
// regular file, a directory or nothing; else TOOL_BAD_INPUT, "PATH is not a
// regular file ..." ("-" is told to be standard input).
ToolResult tmk_refuse_stream(const std::string& path);

// Whether the file (its name in any case) begins as a matrix file does.
bool tmk_is_matrix_file(const std::string& path);

// The whole of a regular file (a CSV source); TOOL_FAILED ("cannot read
// PATH: why") for a missing, unreadable or not regular one.
ToolResult tmk_read_file(const std::string& path, std::string* text);
// A regular file opened for reading (so that it can be read again from its
// start) in *in, or the failure as tmk_read_file gives it.  A pipe is
// refused: a CSV is read twice.
ToolResult tmk_open_file(const std::string& path, FILE** in);

// Whether what a command printed reached standard output: TOOL_FAILED,
// "cannot write the output", when it was lost (a full disk, a closed pipe).
ToolResult tmk_output_written();

// Whether an output name names a file: it does not end in "/" and is not empty
// (an empty DATAFILE would make a hidden ".TMK").
bool tmk_names_a_file(const std::string& name);

// A data-file name as the reading side builds it: ".TMK" is appended when
// none of the last four characters of its file-name part is a ".".
std::string tmk_file_name(const std::string& name);

// The failure of one of the data library's opens (data_layer.h) as a
// command reports it: its message, and TOOL_BAD_INPUT for a file that is no
// sound data file (the coded error's code 2: not one at all, a header that
// cannot be true, cut off), TOOL_FAILED for the others.
struct DataFailure;
ToolResult tmk_data_failure(const DataFailure& failure);

// Opens the data file at path with its text lines and full names, or gives
// tmk_data_failure.
ToolResult tmk_open_data_file(const std::string& path, DATA_FILE* df);

// A field's text without its trailing blanks.
std::string tmk_trimmed(const char* text);
// The text lines of an open data file (none unless it was opened with them),
// without their trailing blanks.
std::vector<std::string> tmk_text_lines(const DATA_FILE& df);
// The values of every variable of an open data file, in one pass over it.
std::vector<TmkValues> tmk_file_values(DATA_FILE* df);
