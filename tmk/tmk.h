// tmk.h - the data tool: creating data files from CSV, writing them out as
// CSV, and showing what a data file (or a matrix file) holds.
//
// Each command takes the arguments after its own name and returns the exit
// status: 0 done, 1 failed (a message on standard error), 2 wrong usage.
// tmk.cpp chooses the command; the helpers below, which the commands share,
// are in tmk_support.cpp.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "tmk/tmk_classes.h"

int tmk_import(int argc, char** argv);   // FILE DATAFILE [options]
int tmk_export(int argc, char** argv);   // DATAFILE [--to OUT]
int tmk_info(int argc, char** argv);     // DATAFILE (or a matrix file)
int tmk_matrix(int argc, char** argv);   // CSV MATFILE
int tmk_info_matrix(const char* path);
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

// A file that tmk reads must be a regular one: a FIFO or a device would
// block the open or the reads, and is read but once.  0 when path names a
// regular file, a directory or nothing; else 2, with "tmk COMMAND: PATH is
// not a regular file" printed ("-" is told to be standard input).
int tmk_refuse_stream(const std::string& path, const char* command);

// Whether the file (its name in any case) begins as a matrix file does.
bool tmk_is_matrix_file(const std::string& path);

// The whole of a regular file (a CSV source); false with *error ("cannot
// read PATH: why") for a missing, unreadable or not regular one.
bool tmk_read_file(const std::string& path, std::string* text, std::string* error);
// A regular file opened for reading (so that it can be read again from its
// start), or null with *error as tmk_read_file gives it.  A pipe is refused:
// a CSV is read twice.
FILE* tmk_open_file(const std::string& path, std::string* error);

// The status of a command that printed to standard output: 0, or 1 with the
// message "tmk COMMAND: cannot write the output" when the output was lost
// (a full disk, a closed pipe).
int tmk_output_status(const char* command);

// Whether an output name names a file: it does not end in "/" and is not empty
// (an empty DATAFILE would make a hidden ".TMK").
bool tmk_names_a_file(const std::string& name);

// A data-file name as the reading side builds it: ".TMK" is appended when
// none of the last four characters of its file-name part is a ".".
std::string tmk_file_name(const std::string& name);

// Starts the module library on a host of its own inside this process (an
// empty edit field, coded errors, data files found in directory dir), so that
// the data-set door can be used.  Called once per run.
void tmk_start_host(const std::string& dir);
// What the last failure of the door reported: the coded text's message, or
// the messages shown on the screen.
std::string tmk_host_failure();
// The exit status for that failure: 2 for a file that is no sound data file
// (not one at all, a header that cannot be true, cut off), 1 for the others.
int tmk_host_failure_status();

// Starts the host (no data directory: path is the file's own path) and
// opens the data file with its text lines: 0, or the exit status
// (tmk_host_failure_status) with "tmk COMMAND: why" printed when it cannot be
// opened.
int tmk_open_data_file(const std::string& path, const char* command, DATA_FILE* df);

// A field's text without its trailing blanks.
std::string tmk_trimmed(const char* text);
// The text lines of an open data file (none unless it was opened with them),
// without their trailing blanks.
std::vector<std::string> tmk_text_lines(const DATA_FILE& df);
// The values of every variable of an open data file, in one pass over it.
std::vector<TmkValues> tmk_file_values(DATA_FILE* df);
