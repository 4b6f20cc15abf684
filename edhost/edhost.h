// edhost.h - the pieces of edhost, the substitute host that runs a module on a field file.
// A piece that can fail gives a ToolResult whose status is the exit status
// the fault calls for (EDHOST_BAD_INPUT and the others below).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hostsim.h"
#include "toolkit/tool.h"
#include "protocol/protocol.h"

// The exit statuses of `edhost run` besides the module's own: bad input to
// edhost (the field is left unchanged); the module reported an error; result
// lines were lost (the output file, the transcript or standard output did
// not take them; the field is saved all the same); and the --tables file's
// status below.  edhost's steps fail with
// a ToolResult of one of them.
inline constexpr int EDHOST_BAD_INPUT = TOOL_BAD_INPUT;
inline constexpr int EDHOST_MODULE_ERROR = 3;
inline constexpr int EDHOST_RESULTS_LOST = 4;
// The --tables file was not written (a full disk, a device that refuses it);
// the field is saved all the same.
inline constexpr int EDHOST_TABLES_LOST = 5;

// How the field file's text stands for the modules' single bytes: UTF-8
// (the modules get Latin-1) or bytes as they are.
enum class FieldEncoding { Utf8, Bytes };

// What `edhost run` was asked to do.
struct EdhostOptions {
  std::string field_path;
  int line = 0;            // the command's line (of a run of several: the one running)
  std::vector<int> lines;  // run: the lines LINE ... in the order given
  bool all = false;        // run --all: every TAB command of the field, from the top
  HostConfig config;
  bool active_given = false;  // --active-data: the sidecar file is not read
  std::string shadows_path;   // --shadows
  std::string transcript_path;  // --transcript
  std::string tables_path;      // --tables
  FieldEncoding encoding = FieldEncoding::Utf8;  // --encoding
  int wait_seconds = 60;  // --wait: how long a run waits for another run on FIELD
};

// Parses `run FIELD LINE [LINE ...] [options]` or `run FIELD --all
// [options]` (argv[0] is "run"): a failure
// (EDHOST_BAD_INPUT) with the message for the user when it is wrong.
ToolResult edhost_parse_run(int argc, char** argv, EdhostOptions* options);
// `edhost edit FIELD [options]` (edit.cpp; argv[0] is "edit"): the exit status.
int edhost_edit(int argc, char** argv);
// Parses `edit FIELD [options]` (argv[0] is "edit"), the same options.
ToolResult edhost_parse_edit(int argc, char** argv, EdhostOptions* options);
void edhost_usage(FILE* out);
// `edhost help [tab|data|bin]`: the guide, or its part on TAB commands, on
// data sets or on the BIN functions (argv[0] is "help").
int edhost_help(int argc, char** argv);

// Files (edhost_field.cpp).  Each step gives status 0, or EDHOST_BAD_INPUT
// with the message for the user (EDHOST_RESULTS_LOST where it says so).
ToolResult edhost_read_file(const std::string& path, std::string* text);
// A field (or shadow) file: as edhost_read_file, but a line of more bytes
// than any edit line can take (255 characters of two bytes each, and a line
// end), or more bytes than the most edit lines can hold, is refused as soon
// as it is met, so that a hostile file costs no more memory than a field.
inline constexpr size_t FIELD_LINE_BYTES_LIMIT = 1024;
inline constexpr size_t FIELD_FILE_BYTES_LIMIT = size_t{65536} * FIELD_LINE_BYTES_LIMIT;
ToolResult edhost_read_field_file(const std::string& path, std::string* text);
// An exclusive lock on a field file, held by a run from loading the field to
// saving it, so that runs on one field follow each other and each one's
// results land (released when the lock goes).
struct FieldLock {
  int fd = -1;
  FieldLock() = default;
  FieldLock(const FieldLock&) = delete;
  FieldLock& operator=(const FieldLock&) = delete;
  ~FieldLock();
};
// Takes the lock on the file at path (none when there is no file yet),
// waiting up to seconds for another run to give it up, with a message on
// standard error while it waits; a failure when the time is up.
ToolResult edhost_lock_field(const std::string& path, int seconds, FieldLock* lock);
// Whether path may be a field file: a regular file, or nothing yet, reached by
// no way through /dev or /proc (a FIFO, a device, /dev/stdin are refused).
ToolResult edhost_field_file(const std::string& path);
// Writes text into a temporary file next to path and renames it into place,
// keeping the file's permissions; path may be a symbolic link to the file.
ToolResult edhost_replace_file(const std::string& path, const std::string& text);
// Whether edhost_replace_file may succeed later: path is no directory and its
// directory takes new files (checked before a run, so that nothing is lost after it).
ToolResult edhost_can_replace(const std::string& path);
// Makes an empty file of edhost's own in $TMPDIR (or /tmp), named after the
// prefix (*path set when it was made).
ToolResult edhost_make_temp_file(const char* prefix, std::string* path);

// How a field file was written, so that it is saved the same way: CR LF line
// ends (the first line end decides) and a UTF-8 byte-order mark at the start.
struct FieldForm {
  bool crlf = false;
  bool bom = false;
};
// Cuts a field file's text into lines: a byte-order mark at the start is
// dropped, CR LF ends a line as LF does.  With FieldEncoding::Utf8 the lines
// are converted to Latin-1.  Fails with a message naming the line and the
// column (characters from 1) of a character that has no Latin-1 form.
ToolResult edhost_decode_field(const std::string& text, FieldEncoding encoding, FieldForm* form,
                               std::vector<std::string>* lines);
// The saved form of the lines (hostsim_join_field), in the encoding and the
// form the file came in.
std::string edhost_encode_field(const std::vector<std::string>& lines, FieldEncoding encoding,
                                const FieldForm& form);
// A text on one line, as standard error and the status row show it: line
// ends become blanks.  edhost_reported_text is the error report that the
// module noted in the arena header, so, without trailing blanks.
std::string edhost_one_line(std::string text);
std::string edhost_reported_text(const ArenaHeader& header);
// Text the module left (Latin-1) as the user's files and terminal take it,
// and the other way (false when the text has no Latin-1 form).
std::string edhost_text_out(const std::string& bytes, FieldEncoding encoding);
// The same for a terminal, a report or a spreadsheet: a control character
// (below 0x20 or DEL, but those in kept) is written as its picture (ESC as
// U+241B, DEL as U+2421) and, in UTF-8, a C1 control (U+0080 to U+009F) as
// U+FFFD, so that none reaches them as a control.
std::string edhost_text_shown(const std::string& bytes, FieldEncoding encoding,
                              std::string_view kept = "\n");
bool edhost_text_in(const std::string& text, FieldEncoding encoding, std::string* bytes);

// The output file takes the results in the field's encoding: a regular file
// is measured before the run (-1: not a regular file) and what the module
// appended after that size is converted from Latin-1 afterwards (a failure
// to replace it: EDHOST_RESULTS_LOST).
long long edhost_output_size(const std::string& path);
ToolResult edhost_convert_appended(const std::string& path, long long from, FieldEncoding encoding);

std::string edhost_sidecar_path(const std::string& field_path);
std::string edhost_read_active_name(const std::string& field_path, FieldEncoding encoding);
ToolResult edhost_write_active_name(const std::string& field_path, const std::string& name,
                                    FieldEncoding encoding);

// The arena in a temporary file, removed however the run ends
// (edhost_module.cpp).
struct EdhostArena {
  std::string path;
  ~EdhostArena();
  // Creates and attaches an arena of size bytes.
  ToolResult create(uint32_t size, const char* prefix);
};

// The module (edhost_module.cpp).
// The module that the command on the line names (*name; "" when it fails).
ToolResult edhost_module_name(const std::string& command_line, std::string* name);
std::string edhost_program_dir();
struct ModuleOutcome {
  bool exited = false;  // ended by itself (not by a signal)
  int status = 0;       // exit status, or 128 + signal; -1: the module was lost
  std::string lost;     // why it was lost
};
// The module program that the command on the line names, when it exists
// (*program set), or a failure (for a command written from the control
// column on, one that says so).
ToolResult edhost_module_program(const std::string& command_line, std::string* program);
// A closed pipe on standard output must not end edhost before it saved the
// field and removed its files: SIGPIPE is ignored (a write then fails with
// EPIPE and is told), and a module gets it back as edhost found it.
void edhost_ignore_broken_pipes();
// Where the module's standard files come from; -1: edhost's own.
struct ModuleFiles {
  int in = -1, out = -1, err = -1;
  const char* tables = nullptr;  // the file for the module's tables (TABLES_ENV), or none
};
// Starts program with the host block's address and the arena file named in
// its environment: a failure when it cannot be started.
ToolResult edhost_start_module(const std::string& program, const std::string& arena_path,
                               uint32_t host_block, const ModuleFiles& files, pid_t* pid);
// True when the module has ended (wait: waits for that), with its outcome;
// outcome->status is -1, with outcome->lost, when the module was lost.
bool edhost_module_ended(pid_t pid, bool wait, ModuleOutcome* outcome);
// The module that edhost_run_module waits for (0: none), for the signal handlers.
extern volatile pid_t edhost_running_module;
// Starts program with the host block's address, the arena file named in its
// environment, and waits for it: a failure when it cannot be started or was
// lost.
ToolResult edhost_run_module(const std::string& program, const std::string& arena_path,
                             uint32_t host_block, ModuleOutcome* outcome,
                             const ModuleFiles& files = ModuleFiles{});

// What edhost adds to a module's message (edhost_hints.cpp).  After
// "Variable X not found!" in message: the variables of the data set that
// the command on config's command line names, and the one that differs from
// X only by case.  edhost_variable_hint opens the data set in an arena of
// its own: call it when the run's arena is read no more.
struct VariableHint {
  std::string written;        // X, as the module wrote it
  std::string data_name;      // the data set, as the command names it
  std::string names;          // its variables (the first 40), blank-separated
  std::string same_but_case;  // the one X finds when case is not looked at, or ""
};
bool edhost_variable_hint(const HostConfig& config, const std::string& message, VariableHint* hint);
// What the tables of a run (their structured form, tables.h) call for, once
// per table: counts that truncated weights which are not whole numbers, and
// a value wider than the mask of CELL (printed into the column before it).
struct RunTables;
std::vector<std::string> edhost_table_notes(const RunTables& run);
// The lines that edhost run writes on standard error.
std::vector<std::string> edhost_variable_hint_lines(const VariableHint& hint);

// One module run (module_run.cpp), the same for `edhost run` and `edhost
// edit`: prepared on a host configuration (the arena, the host's memory),
// started, waited for, and what it came to gathered in a RunOutcome, which
// `run` tells on standard error and `edit` on its status row.
struct ModuleRun {
  HostConfig config;   // the host the module finds (its command line set)
  std::string program;  // the module's program, and its name (its file's)
  std::string module;
  ModuleFiles files;
  EdhostArena arena;
  HostState state;
  long long output_before = -1;  // the --output file's size before the run
  pid_t pid = 0;
};
// Makes the arena and builds the host's memory in it for program.
ToolResult module_run_prepare(ModuleRun* run, const HostConfig& config, const std::string& program,
                              const ModuleFiles& files);
ToolResult module_run_start(ModuleRun* run);
// Waits for the module that module_run_start started.  Without a pump the
// wait blocks and an interrupt from the terminal is the module's affair;
// with one, pump runs (and waits its frame) until the module has ended.  A
// failure when the module was lost.
ToolResult module_run_wait(ModuleRun* run, ModuleOutcome* outcome,
                           const std::function<void()>& pump = nullptr);

// What a module run came to, gathered from the arena once the module ended.
struct RunOutcome {
  ModuleOutcome module;
  std::string coded;          // the coded error handed to the host, or ""
  bool reported = false;      // the module noted an error report in the arena header
  std::string reported_text;  // the coded text, else the first error report
  int output_errno = 0;       // why the --output file did not take result lines (0: it did)
  ToolResult converted;       // the --output file's appended lines converted to the field's encoding
  std::vector<std::string> screen;  // the final screen's rows
  std::string transcript;           // every row the module showed
  // What the module left, when it ended by itself: the field, the shade
  // lines, the active data name.
  std::vector<std::string> lines, shadows;
  std::string active;
  int last_line = 0;  // the field's last line, when the results reached it (0: they did not)
  std::vector<std::string> notes;  // on the tables (edhost_table_notes)
  bool hinted = false;             // after a variable not found
  VariableHint hint;
};
// Gathers what the run came to, the module having ended as outcome says, in
// encoding (the --output file's conversion).  The hint after a variable not
// found comes last: it opens the data set in an arena of its own.
RunOutcome module_run_outcome(ModuleRun* run, const ModuleOutcome& outcome,
                              FieldEncoding encoding);
