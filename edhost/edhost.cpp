// edhost.cpp - the substitute host: runs a command module on an edit field kept in a text file.
//
//   edhost run FIELD LINE [options]   the command on line LINE of FIELD
//   edhost bin NAME [ARG ...]         one call of the calculator's BIN functions
//   edhost edit FIELD [options]       the field on the terminal (edit.cpp)
//   edhost help [tab|data|bin]        the guide
//
// `run` loads FIELD, builds the host's memory in a temporary arena file, starts
// the module that the command's first word names (lower case, from the
// directory that holds edhost), waits, and saves the field back.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "edhost/edhost_bin.h"
#include "tables/tables.h"
#include "hostsim/hostsim.h"
#include "toolkit/replace_file.h"
#include "protocol/arena.h"
#include "protocol/coded_error.h"
#include "text/text.h"

namespace {

// A step of the run that failed: its message (and a word after it) on
// standard error, its status.
int fail(const ToolResult& failed, const char* after = "") {
  std::fprintf(stderr, "edhost: %s%s\n", failed.message.c_str(), after);
  return failed.status;
}

ToolResult load_lines(const std::string& path, FieldEncoding encoding,
                      std::vector<std::string>* lines, FieldForm* form) {
  std::string text;
  ToolResult done = edhost_read_field_file(path, &text);
  if (done.status != 0) return done;
  if ((done = edhost_decode_field(text, encoding, form, lines)).status != 0)
    done.message = path + ": " + done.message;
  return done;
}

// The files' forms, so that each is saved the way it came.
struct FieldForms {
  FieldForm field, shadows;
};

// Whether standard output took everything written to it; when not, says so.
bool stdout_took_it(const char* what) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const int error = errno;
  std::fprintf(stderr, "edhost: cannot write %s to standard output%s%s\n", what,
               error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
  return false;
}

bool print_screen(const std::vector<std::string>& rows, FieldEncoding encoding) {
  for (const std::string& row : rows) std::printf("%s\n", edhost_text_shown(row, encoding).c_str());
  return stdout_took_it("the screen");
}

// `--output -`: the module appends its result lines to a file of edhost's
// own, which goes to standard output after the run, in place of the screen.
struct ResultsToStdout {
  std::string path;  // "" unless --output - was given
  ~ResultsToStdout() {
    if (!path.empty()) ::unlink(path.c_str());
    temp_file_forget(path);
  }
  ToolResult create(std::string* output) {
    if (*output != "-") return {};
    ToolResult made = edhost_make_temp_file("edhost-results", &path);
    if (made.status == 0) *output = path;
    return made;
  }
  // The lines (converted from Latin-1 by then) on standard output; false,
  // said on standard error, when they did not get there.
  bool print() const {
    std::string text;
    if (const ToolResult read = edhost_read_file(path, &text); read.status != 0) {
      std::fprintf(stderr, "edhost: %s\n", read.message.c_str());
      return false;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return stdout_took_it("the results");
  }
};

// The coded text for standard error: its three marks as they are, the rest as text.
std::string coded_text_out(const std::string& message, FieldEncoding encoding) {
  const CodedError coded = coded_error_parse(message);
  if (coded.body.empty()) return message;
  return std::string(coded.marks) +
         edhost_text_shown(edhost_one_line(std::string(coded.body)), encoding);
}

// Loads the field (and the shade lines) into the host's configuration, with
// the active data name and the keys in Latin-1.
ToolResult load_field(EdhostOptions* o, FieldForms* forms) {
  HostConfig& c = o->config;
  ToolResult done = load_lines(o->field_path, o->encoding, &c.lines, &forms->field);
  if (done.status != 0) return done;
  if (!o->shadows_path.empty() &&
      (done = load_lines(o->shadows_path, FieldEncoding::Bytes, &c.shadows, &forms->shadows))
              .status != 0)
    return done;
  if (!o->active_given) c.active_data = edhost_read_active_name(o->field_path, o->encoding);
  else if (!edhost_text_in(c.active_data, o->encoding, &c.active_data))
    return tool_failure(EDHOST_BAD_INPUT,
                        "the active data name \"" + c.active_data + "\" has no Latin-1 form");
  if (!edhost_text_in(c.keys, o->encoding, &c.keys))
    return tool_failure(EDHOST_BAD_INPUT, "the keys \"" + c.keys + "\" have no Latin-1 form");
  return {};
}

// The rest of the host's configuration, checked (for the first command),
// and every file the run writes checked replaceable.
ToolResult check_run(EdhostOptions* o) {
  HostConfig& c = o->config;
  c.command_line = o->line;
  c.use_terminal = ::isatty(0) != 0;
  c.transcript = !o->transcript_path.empty();
  ToolResult done = hostsim_check(c);
  if (done.status != 0) {
    done.message = o->field_path + ": " + done.message;
    return done;
  }
  const std::string sidecar = edhost_sidecar_path(o->field_path);
  const std::string* written[] = {&o->field_path, &sidecar, &o->shadows_path, &o->transcript_path,
                                  &o->tables_path};
  for (const std::string* path : written)
    if (!path->empty() && (done = edhost_can_replace(*path)).status != 0) return done;
  return {};
}

// What a command leaves besides the field: the screen (unless --output -
// takes its place), its transcript (added to the run's), the --output file's
// lines in UTF-8.  False, said on standard error, when any of them did not
// arrive.
bool deliver_results(const EdhostOptions& o, const RunOutcome& r, const ResultsToStdout& results,
                     std::string* transcript) {
  const HostConfig& c = o.config;
  bool lost = results.path.empty() && !print_screen(r.screen, o.encoding);
  if (!o.transcript_path.empty()) *transcript += edhost_text_shown(r.transcript, o.encoding);
  if (r.output_errno != 0) {
    std::fprintf(stderr, "edhost: result lines could not be written to %s: %s\n",
                 results.path.empty() ? c.output.c_str() : "standard output (--output -)",
                 std::strerror(r.output_errno));
    lost = true;
  }
  if (r.converted.status != 0) {
    std::fprintf(stderr, "edhost: %s\n", r.converted.message.c_str());
    lost = true;
  }
  return !lost;
}

// The module's error, on standard error: the coded text, or the first error
// report.
void show_errors(const EdhostOptions& o, const RunOutcome& r, const std::string& module) {
  if (!r.coded.empty()) std::fprintf(stderr, "%s\n", coded_text_out(r.coded, o.encoding).c_str());
  if (r.reported && r.coded.empty())  // the coded text above already holds the message
    std::fprintf(stderr, "%s: %s\n", module.c_str(),
                 edhost_text_shown(r.reported_text, o.encoding).c_str());
}

// After a command: a word when the results reached the field's last line,
// the notes on its tables, and the hint after a variable that was not found.
void advise(const EdhostOptions& o, const RunOutcome& r) {
  if (r.last_line > 0)
    std::fprintf(stderr,
                 "edhost: the results reached the last line of the field (%d); lines after it "
                 "are not in %s (--lines N gives a longer field)\n",
                 r.last_line, o.field_path.c_str());
  for (const std::string& note : r.notes)
    std::fprintf(stderr, "edhost: %s\n", edhost_text_shown(note, o.encoding).c_str());
  if (r.hinted)
    for (const std::string& line : edhost_variable_hint_lines(r.hint))
      std::fprintf(stderr, "edhost: %s\n", edhost_text_shown(line, o.encoding).c_str());
}

// What one command of a run came to.
struct CommandRun {
  bool started = false;  // its module ran (false: a step before it failed)
  bool kept = false;     // the field, the shadows and the active name took what it left
  bool lost = false;     // results did not all arrive
  ReportCommand report;  // its line, text, status and message
};

// Runs the command on line o->line on the field as the configuration holds
// it; when its module ended by itself, the configuration takes what it
// left (the field, the shade lines, the active data name).  Its tables go
// to the scratch file tables_scratch names ("" for none); several: other
// commands run in the same run.
CommandRun run_command(EdhostOptions* o, const ResultsToStdout& results,
                       const std::string& tables_scratch, std::string* transcript, bool several) {
  HostConfig& c = o->config;
  CommandRun run;
  run.report.line = o->line;
  const std::string command =
      c.lines.size() >= static_cast<size_t>(o->line) ? c.lines[o->line - 1] : "";
  run.report.command = edhost_command_text(command);
  const auto failed = [&run](ToolResult done) {
    std::fprintf(stderr, "edhost: %s\n", done.message.c_str());
    run.report.status = done.status;
    run.report.message = done.message;
    return run;
  };
  c.command_line = o->line;
  ToolResult done = hostsim_check(c);
  if (done.status != 0)
    return failed(tool_failure(done.status, o->field_path + ": " + done.message));
  std::string program;
  if ((done = edhost_module_program(command, &program)).status != 0)
    return failed(
        tool_failure(done.status, "line " + std::to_string(o->line) + ": " + done.message));
  ModuleFiles files;
  if (!tables_scratch.empty()) files.tables = tables_scratch.c_str();
  ModuleRun module;
  if ((done = module_run_prepare(&module, c, program, files)).status != 0) return failed(done);
  ModuleOutcome ended;
  if ((done = module_run_start(&module)).status != 0 ||
      (done = module_run_wait(&module, &ended)).status != 0)
    return failed(done);
  run.started = true;
  const RunOutcome r = module_run_outcome(&module, ended, o->encoding);
  run.lost = !deliver_results(*o, r, results, transcript);
  show_errors(*o, r, module.module);
  if (!r.module.exited) {
    run.report.status = r.module.status;
    run.report.message = "the module " + module.module + " was killed by signal " +
                         std::to_string(r.module.status - 128) + "; " +
                         (several ? "its changes to " + o->field_path + " are dropped"
                                  : o->field_path + " is left unchanged");
    std::fprintf(stderr, "edhost: %s\n", run.report.message.c_str());
    return run;
  }
  advise(*o, r);
  run.kept = true;
  c.lines = r.lines;
  c.shadows = r.shadows;
  c.active_data = r.active;
  run.report.status = run.lost     ? EDHOST_RESULTS_LOST
                      : r.reported ? EDHOST_MODULE_ERROR
                                   : r.module.status;
  if (r.reported) run.report.message = edhost_one_line(r.reported_text);
  return run;
}

// The next TAB command of the field after line `after` (0: none).
int next_tab_command(const std::vector<std::string>& lines, int after) {
  for (size_t i = static_cast<size_t>(std::max(after, 0)); i < lines.size(); ++i) {
    std::string name;
    if (edhost_module_name(lines[i], &name).status == 0 && name == "tab")
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// The field, the shade lines (when given) and the active data name as the
// commands left them, saved.
ToolResult save_field(const EdhostOptions& o, const std::vector<std::string>& shadows_before,
                      const FieldForms& forms) {
  const HostConfig& c = o.config;
  ToolResult done =
      edhost_replace_file(o.field_path, edhost_encode_field(c.lines, o.encoding, forms.field));
  if (done.status != 0) return done;
  if (!o.shadows_path.empty() &&
      hostsim_join_field(c.shadows) != hostsim_join_field(shadows_before) &&
      (done =
           edhost_replace_file(o.shadows_path,
                               edhost_encode_field(c.shadows, FieldEncoding::Bytes, forms.shadows)))
              .status != 0)
    return done;
  return edhost_write_active_name(o.field_path, c.active_data, o.encoding);
}

// What finish_outputs delivered: the transcript and the results of --output
// - (lost: they did not all arrive), the --tables report (tables_lost).
struct Delivered {
  bool lost = false, tables_lost = false;
};

// The transcript, the result lines of --output - and the --tables report,
// after the last command.
Delivered finish_outputs(const EdhostOptions& o, const ResultsToStdout& results,
                         const std::string& transcript, const RunTables& report, bool started) {
  Delivered d;
  bool& lost = d.lost;
  if (!o.transcript_path.empty()) {
    const ToolResult saved = edhost_replace_file(o.transcript_path, transcript);
    if (saved.status != 0) {
      std::fprintf(stderr, "edhost: the transcript is lost: %s\n", saved.message.c_str());
      lost = true;
    }
  }
  if (!results.path.empty() && !results.print()) lost = true;
  // the tables printed so far, however the run ended
  const ToolResult done = o.tables_path.empty() || !started
                              ? ToolResult{}
                              : tables_write(report, o.tables_path, o.encoding);
  for (const std::string& warning : done.warnings)
    std::fprintf(stderr, "edhost: note: %s\n", warning.c_str());
  if (done.status != 0) {
    std::fprintf(stderr, "edhost: the tables are lost: %s\n", done.message.c_str());
    d.tables_lost = true;
  }
  return d;
}

// Runs the commands (LINE ..., or every TAB command with --all) one after
// another on the field; the status is the highest of theirs.
int run(int argc, char** argv) {
  edhost_ignore_broken_pipes();  // a closed pipe is told (status 4), the field saved
  EdhostOptions o;
  ToolResult done = edhost_parse_run(argc, argv, &o);
  if (done.status != 0) return fail(done, " (edhost --help shows the usage)");
  HostConfig& c = o.config;
  FieldForms forms;
  if ((done = edhost_field_file(o.field_path)).status != 0) return fail(done);
  FieldLock lock;  // from loading the field to saving it
  if ((done = edhost_lock_field(o.field_path, o.wait_seconds, &lock)).status != 0)
    return fail(done);
  if ((done = load_field(&o, &forms)).status != 0) return fail(done);
  ResultsToStdout results;
  if ((done = results.create(&c.output)).status != 0) return fail(done);
  o.line = o.all ? next_tab_command(c.lines, 0) : o.lines.front();
  if (o.all && o.line == 0)
    return fail(tool_failure(EDHOST_BAD_INPUT, o.field_path + " holds no TAB command"));
  if ((done = check_run(&o)).status != 0) return fail(done);

  const std::vector<std::string> shadows_before = c.shadows;
  RunTables report;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(o.field_path, error);
  report.about.field_path = error ? o.field_path : absolute.lexically_normal().string();
  report.about.created = tables_created_now();
  std::string transcript;
  int status = 0;
  bool kept = false, started = false, killed = false, lost = false;
  const bool several = o.all || o.lines.size() > 1;
  for (size_t next = 1; o.line > 0; ++next) {
    // The module's tables in structured form, for --tables and for the notes
    // on them (without --tables a scratch file that cannot be made only costs
    // the notes).
    TablesScratch tables;
    if ((done = tables.create()).status != 0 && !o.tables_path.empty()) return fail(done);
    const CommandRun command = run_command(&o, results, tables.path, &transcript, several);
    if (!o.tables_path.empty()) tables_add_command(&report, command.report, tables.path);
    status = std::max(status, command.report.status);
    kept = kept || command.kept;
    started = started || command.started;
    if (!several && !command.kept) {  // the one command failed: the field stays as it was
      finish_outputs(o, results, transcript, report, started);
      return status;
    }
    killed = killed || (command.started && !command.kept);
    lost = lost || command.lost;
    o.line = o.all ? next_tab_command(c.lines, o.line) : next < o.lines.size() ? o.lines[next] : 0;
  }
  const Delivered delivered = finish_outputs(o, results, transcript, report, started);
  if (kept && (done = save_field(o, shadows_before, forms)).status != 0) return fail(done);
  // what was asked for and did not all arrive comes before the commands' own
  // statuses (but not before a module killed by a signal)
  if (killed) return status;
  if (lost || delivered.lost) return EDHOST_RESULTS_LOST;
  if (delivered.tables_lost) return EDHOST_TABLES_LOST;
  return status;
}

}  // namespace

std::string edhost_reported_text(const ArenaHeader& header) {
  std::string text = edhost_one_line(
      std::string(header.error_text, strnlen(header.error_text, sizeof header.error_text)));
  return std::string(text_trim_right(text));
}

namespace {
// An interrupted edhost ends the module it runs (which would go on without a
// host) and leaves no arena and no temporary copy of a field.
void stop_module() {
  if (edhost_running_module > 0) ::kill(edhost_running_module, SIGTERM);
}
}  // namespace

int main(int argc, char** argv) {
  temp_files_removed_on_signals(stop_module);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    edhost_usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return run(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "bin") == 0) return edhost_bin(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "edit") == 0) return edhost_edit(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "help") == 0) return edhost_help(argc - 1, argv + 1);
  if (argc >= 2) std::fprintf(stderr, "edhost: unknown command %s\n", argv[1]);
  edhost_usage(stderr);
  return EDHOST_BAD_INPUT;
}
