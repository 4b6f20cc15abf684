// edit.cpp - `edhost edit FIELD [options]`: the field on the terminal.
//
// The host draws its picture into a grid as large as the terminal: the edit
// window (line number, control column, a bar, then the text) over all rows
// but the last two, the status row and the key-help row under it; a resize
// lays it out anew.  Activating the cursor line either computes
// a calculator line or runs the module its command names, started as `edhost
// run` starts it: the arena gets the field, the window and the host's
// picture, the module writes its messages into the arena's screen memory,
// which the terminal shows as it changes, and every key typed goes to the
// module through the arena's key ring.  The module's screen is 80 x 25, laid
// over the picture's top left corner, so the module's window is the top of
// the edit window.  Afterwards the field holds what the module wrote, and
// the messages stay on the screen until the next key.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "edhost/calc.h"
#include "edhost/edhost.h"
#include "toolkit/replace_file.h"
#include "edhost/edhost_bin.h"
#include "edhost/edit_model.h"
#include "edhost/edit_screen.h"
#include "tables/tables.h"
#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "protocol/key_ring.h"
#include "text/text.h"

namespace {

constexpr int FRAME_MS = 15;  // repaint period while a module runs (> 60 a second)

// Attributes of the host's picture (display colours: low nibble foreground).
constexpr uint8_t TEXT_SHADE = 0x07;
constexpr uint8_t NUMBER_SHADE = 0x08;
constexpr uint8_t LABEL_SHADE = 0x0E;
constexpr uint8_t BAR_SHADE = 0x08;
constexpr uint8_t STATUS_SHADE = 0x70;
constexpr uint8_t HELP_SHADE = 0x30;
constexpr uint8_t ALERT_SHADE = 0x4F;
constexpr int GUTTER = 8;  // line number (5), blank, control column, bar

const char* const HELP_ROW =
    " F2/^R Run  F5/^A All  ^S Save  ^Q Quit  ^Z Undo  ^Y Redo  ^N/^K Ins/Del  Ins";

struct Session {
  EdhostOptions options;
  RunTables report;  // --tables: the tables of every run of the session
  FieldForm form;  // how the file was written, so that it is saved so
  EditModel model;
  std::string name;     // the field's file name, for the status row
  std::string active;   // the active data name
  std::string message;  // shown on the status row until the next key
  std::string on_disk;  // FIELD's bytes when it was loaded or last saved
  bool was_on_disk = false;
  bool alert = false;   // the message is a warning
  bool asking = false;  // the message is a question, waiting for its answer
  int rows = 23, columns = 72;  // the edit window's text rows and columns (layout)
  ScreenGrid cells;             // the picture, as large as the terminal
};

// The edit window fills the terminal: every row but the status and help
// rows, every column right of the gutter.
void layout(Session* s) {
  const int rows = screen_rows(), columns = screen_columns();
  s->rows = std::max(rows - 2, 1);
  s->columns = std::max(columns - GUTTER, 1);
  if (s->cells.rows != rows || s->cells.columns != columns)
    screen_grid_resize(&s->cells, rows, columns, TEXT_SHADE);
}

// Runs while a module runs: what the signal handlers must undo.
char arena_file[512] = "";

void cleanup_on_signal() {
  if (edhost_running_module > 0) ::kill(edhost_running_module, SIGKILL);
  if (arena_file[0] != '\0') ::unlink(arena_file);
  temp_files_remove();  // a copy of the field being saved
}

// The text in at most width columns: cut short, its end shown as "...".
std::string shortened(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  constexpr std::string_view CUT = "...";
  return width <= CUT.size() ? text.substr(0, width) : text.substr(0, width - CUT.size()) + std::string(CUT);
}

// Writes width cells from (row, column), 1-based: the text, then blanks.
void put_text(ScreenGrid* grid, int row, int column, const std::string& text, uint8_t shade,
              int width) {
  if (row < 1 || row > grid->rows) return;
  for (int k = 0; k < width && column + k <= grid->columns; ++k) {
    size_t at = static_cast<size_t>((row - 1) * grid->columns + column - 1 + k) * 2;
    grid->cells[at] = k < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[k]) : ' ';
    grid->cells[at + 1] = shade;
  }
}

// The status row: file, line, column, mode and modified, whole, then the
// active data name and the message as far as the row takes them (the
// message cut short, its end shown as "...").  A question asked (ask) takes
// the whole row.
std::string status_text(const Session& s, size_t width) {
  if (s.asking) return " " + s.message;
  char where[64];
  std::snprintf(where, sizeof where, "  Line %d  Col %d  %s", s.model.line + 1, s.model.column,
                s.model.overwrite ? "OVR" : "INS");
  std::string text = " " + s.name + where;
  if (s.model.modified) text += "  modified";
  const std::string data = s.active.empty() ? "" : "  Data " + s.active;
  if (s.message.empty()) return text + data;
  const std::string message = "  | " + s.message;
  if (text.size() + data.size() + message.size() <= width) return text + data + message;
  if (text.size() + message.size() <= width) return text + message;  // the data name gives way
  return text + shortened(message, width > text.size() ? width - text.size() : 0);
}

void draw_status(Session* s) {
  put_text(&s->cells, s->rows + 1, 1, status_text(*s, static_cast<size_t>(s->cells.columns)),
           s->alert ? ALERT_SHADE : STATUS_SHADE, s->cells.columns);
}

// The host's picture of the field, the status row and the help row, laid
// out for the terminal as it is now.
void draw(Session* s) {
  layout(s);
  screen_grid_resize(&s->cells, s->cells.rows, s->cells.columns, TEXT_SHADE);
  const EditModel& m = s->model;
  for (int r = 0; r < s->rows; ++r) {
    int line = m.top + r;
    if (line >= m.edit_lines) break;
    std::string text = edit_line(m, line);
    char number[16];
    std::snprintf(number, sizeof number, "%5d ", line + 1);
    put_text(&s->cells, r + 1, 1, number, NUMBER_SHADE, 6);
    put_text(&s->cells, r + 1, 7, text.empty() ? " " : text.substr(0, 1), LABEL_SHADE, 1);
    put_text(&s->cells, r + 1, 8, m.left > 0 ? "<" : "|", BAR_SHADE, 1);
    size_t from = static_cast<size_t>(m.left) + 1;
    put_text(&s->cells, r + 1, GUTTER + 1, from < text.size() ? text.substr(from) : "", TEXT_SHADE,
             s->columns);
  }
  draw_status(s);
  put_text(&s->cells, s->rows + 2, 1, HELP_ROW, HELP_SHADE, s->cells.columns);
}

int cursor_screen_row(const Session& s) { return s.model.line - s.model.top + 1; }
int cursor_screen_column(const Session& s) {
  return s.model.column == 0 ? GUTTER - 1 : GUTTER + s.model.column - s.model.left;
}

void show(Session* s, bool force = false) {
  layout(s);
  edit_scroll(&s->model, s->rows, s->columns);
  draw(s);
  screen_show(s->cells, cursor_screen_row(*s), cursor_screen_column(*s), force);
}

void say(Session* s, const std::string& message, bool alert = false) {
  s->message = message;
  s->alert = alert;
  s->asking = false;
}

// Waits for one key; a resize has the picture painted anew for the new
// size (paint draws and shows it).  Returns the key.
KeyPress wait_key(const std::function<void()>& paint) {
  for (;;) {
    KeyPress k = screen_read_key(-1);
    if (k.key == EditKey::Resize) {
      paint();
      continue;
    }
    if (k.key != EditKey::None && screen_fits()) return k;
  }
}

// A question on the status row, answered by the next key (returned).
KeyPress ask(Session* s, const std::string& question) {
  say(s, question, true);
  s->asking = true;
  show(s);
  KeyPress k = wait_key([s] { show(s, true); });
  s->asking = false;
  return k;
}

// Lines of a text that binfun or a module wrote ("\n" starts each line).
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A text of several lines shown over the bottom of the window until a key.
void show_box(Session* s, const std::vector<std::string>& lines) {
  auto paint = [s, &lines] {
    draw(s);
    int first = std::max(s->rows - static_cast<int>(lines.size()) + 1, 1);
    for (size_t k = 0; k < lines.size() && first + static_cast<int>(k) <= s->rows; ++k)
      put_text(&s->cells, first + static_cast<int>(k), 1, " " + lines[k], 0x1F, s->cells.columns);
    put_text(&s->cells, s->rows + 1, 1, " Press any key", STATUS_SHADE, s->cells.columns);
    screen_show(s->cells, s->rows + 1, 16, true);
  };
  paint();
  wait_key(paint);
}

// ---- the calculator -------------------------------------------------------

BinAnswer call_binfun(const std::string& name, const std::vector<double>& args) {
  std::vector<double> copy;
  copy.reserve(8);  // data() is then never null, also with no arguments
  copy = args;
  BinOutcome out;
  BinAnswer answer;
  const ToolResult called = edhost_bin_call(name, copy, static_cast<int>(copy.size()), &out);
  if (called.status != 0) {
    answer.text = called.message;
  } else if (!out.outcome.exited) {
    answer.text = "binfun was killed by signal " + std::to_string(out.outcome.status - 128);
  } else if (out.error_flag == -1 || out.outcome.status > 1) {
    answer.text = out.text.empty() ? "BIN." + name + " gives no value" : out.text;
    if (!edhost_bin_name_known(name)) answer.text += std::string("\n") + BIN_FUNCTIONS_TEXT;
  } else {
    answer.ok = true;
    answer.value = out.result;
  }
  return answer;
}

void calculate(Session* s, const std::string& line, const std::string& expression,
               size_t equals_at) {
  CalcResult r = calc_evaluate(expression, call_binfun);
  if (!r.ok) {
    std::vector<std::string> lines = text_lines(r.message);
    if (lines.size() > 1) {
      show_box(s, lines);
      say(s, "");
    } else {
      say(s, lines.empty() ? "no value" : lines[0], true);
    }
    return;
  }
  std::string text = line.substr(0, equals_at + 1) + calc_format(r.value);
  if (text.size() > static_cast<size_t>(s->model.edit_width)) {
    say(s, "the value " + calc_format(r.value) + " does not fit on the line", true);
    return;
  }
  edit_set_line(&s->model, s->model.line, text);
  say(s, "= " + calc_format(r.value));
}

// ---- running a module -----------------------------------------------------

// The module's standard output and error go to a file, shown afterwards.
struct ModuleFilesOpen {
  int in = -1, out = -1;
  std::string out_path;
  ~ModuleFilesOpen() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (!out_path.empty()) ::unlink(out_path.c_str());
    temp_file_forget(out_path);
  }
};

// The module's standard input (nothing) and output (a file of edhost's own).
ToolResult open_module_files(ModuleFilesOpen* f) {
  f->in = ::open("/dev/null", O_RDONLY);
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/edhost-output-XXXXXX";
  f->out = temp_file_make(&pattern);  // removed on an interrupt too
  if (f->out >= 0) f->out_path = pattern;
  if (f->in < 0 || f->out < 0)
    return tool_failure(EDHOST_BAD_INPUT,
                        std::string("cannot open files: ") + std::strerror(errno));
  return {};
}

std::string last_output_line(const ModuleFilesOpen& f) {
  std::string text;
  if (edhost_read_file(f.out_path, &text).status != 0) return "";
  std::vector<std::string> lines = text_lines(text);
  return lines.empty() ? "" : lines.back();
}

// Keys typed while the module runs go into the ring; those that do not fit
// wait here until the module has taken some.  True when the terminal was
// resized meanwhile.
bool pass_keys(ArenaHeader* h, std::deque<uint8_t>* waiting, int timeout_ms) {
  bool resized = false;
  for (KeyPress k = screen_read_key(timeout_ms); k.key != EditKey::None; k = screen_read_key(0)) {
    resized = resized || k.key == EditKey::Resize;
    int byte = screen_key_byte(k);
    if (byte >= 0) waiting->push_back(static_cast<uint8_t>(byte));
  }
  while (!waiting->empty() && key_ring_put(*h, waiting->front())) waiting->pop_front();
  return resized;
}

// The screen memory that the module writes, copied for the terminal.
void copy_screen(const HostState& state, ScreenCells* cells) {
  const uint8_t* screen = arena_pointer(state.screen_memory, SCREEN_BYTES);
  std::memcpy(cells->data(), screen, SCREEN_BYTES);
}

// The picture under a module's screen while it runs: the field down to the
// command, the rows from first_cleared down to the foot of the module's
// screen or of the edit window cleared for the messages.
void draw_running(Session* s, int first_cleared, int module_last_row) {
  draw(s);
  for (int r = first_cleared; r <= std::max(module_last_row, s->rows); ++r)
    put_text(&s->cells, r, 1, "", TEXT_SHADE, s->cells.columns);
}

std::string outcome_text(const std::string& module, const ModuleOutcome& o) {
  if (!o.exited)
    return module + " was killed by signal " + std::to_string(o.status - 128) +
           "; the field is as before";
  return module + ": status " + std::to_string(o.status);
}

// What edhost says after a variable that was not found, short for the
// status row: the name that differs only by case first, then the data set's.
std::string variable_hint(const VariableHint& hint) {
  std::string text = "; ";
  if (!hint.same_but_case.empty())
    text += hint.same_but_case + ", not " + hint.written + ": case counts; ";
  return text + hint.data_name + " has " + hint.names;
}

// The module's host configuration.  Its window is the top of the edit
// window, as far as its screen reaches: the command stands in its upper
// half, the messages come under it.
HostConfig module_config(Session* s) {
  HostConfig c = s->options.config;
  EditModel& m = s->model;
  layout(s);
  if (m.line - m.top + 1 > c.rows / 2) m.top = m.line - c.rows / 2 + 1;
  edit_scroll(&m, s->rows, s->columns);
  draw(s);
  int command_row = cursor_screen_row(*s);

  c.lines = edit_lines_in_use(m);
  c.edit_lines = m.edit_lines;
  c.command_line = m.line + 1;
  c.window_top_line = m.top + 1;
  c.active_data = s->active;
  c.use_terminal = false;
  c.message_top_row = command_row + 1 <= c.rows + 2 ? command_row + 1 : c.rows + 2;
  return c;
}

// The module's screen as the terminal shows it, its messages to begin on a
// cleared area under the command; the arena's header, ready for the run.
ArenaHeader* start_screen(Session* s, const HostConfig& c, const HostState& state,
                          ScreenCells* module_screen) {
  draw_running(s, c.message_top_row, c.rows + 2);
  screen_grid_corner(s->cells, module_screen);
  std::memcpy(arena_pointer(state.screen_memory, SCREEN_BYTES), module_screen->data(),
              SCREEN_BYTES);
  ArenaHeader* h = arena_header();
  h->cursor_row = static_cast<uint16_t>(c.message_top_row - 1);
  h->cursor_column = 0;
  h->host_pid = static_cast<uint32_t>(::getpid());
  h->host_keys = 1;
  return h;
}

// Shows the module's screen and hands it the keys typed, a frame at a time
// while the module runs.
struct RunningScreen {
  Session* s;
  const HostConfig& c;
  const HostState& state;
  std::deque<uint8_t>* waiting;
  ScreenCells* module_screen;
  bool resized = false;
  void operator()() {
    ArenaHeader* h = arena_header();
    resized = pass_keys(h, waiting, 0) || resized;
    copy_screen(state, module_screen);
    if (resized) draw_running(s, c.message_top_row, c.rows + 2);
    screen_grid_overlay(&s->cells, *module_screen);
    screen_show(s->cells, h->cursor_row + 1, h->cursor_column + 1, false);
    resized = pass_keys(h, waiting, FRAME_MS);
  }
};

// What the status row adds about the run's output: result lines lost, the
// --output file's conversion, the last line written.
std::string output_notes(const HostConfig& c, const RunOutcome& r, const ModuleFilesOpen& files) {
  std::string notes;
  if (r.output_errno != 0)
    notes += "; result lines could not be written to " + c.output + ": " +
             std::strerror(r.output_errno);
  if (r.converted.status != 0) notes += "; " + r.converted.message;
  std::string output = last_output_line(files);
  if (!output.empty()) notes += " (" + output + ")";
  return notes;
}

// The module's last screen with the outcome in the status row, until a key.
void show_outcome(Session* s, const HostConfig& c, const ScreenCells& module_screen,
                  const std::string& result, bool bad) {
  const int first_cleared = c.message_top_row, module_last_row = c.rows + 2;
  auto paint = [s, &module_screen, &result, bad, first_cleared, module_last_row](bool again) {
    if (again) draw_running(s, first_cleared, module_last_row);
    screen_grid_overlay(&s->cells, module_screen);
    put_text(&s->cells, s->rows + 1, 1, " " + result + "  - press a key",
             bad ? ALERT_SHADE : STATUS_SHADE, s->cells.columns);
    screen_show(s->cells, s->rows + 1, 1, again);
  };
  paint(false);
  wait_key([&paint] { paint(true); });
}

// The status row after a run: the outcome, the module's error, what became
// of the output, the notes on the tables, the hint after a variable not
// found; bad: it tells of a fault.
struct RunReport {
  std::string text;
  bool bad = false;
};

// The run as a command of the --tables report, which is written anew.
std::string add_to_report(Session* s, const HostConfig& c, const RunOutcome& r,
                          const std::string& text, const std::string& scratch) {
  const std::string coded(text_trim_right(edhost_one_line(r.coded)));
  const bool reported = r.module.exited && (!coded.empty() || r.reported);
  ReportCommand command;
  command.line = c.command_line;
  command.command = edhost_command_text(c.lines.size() >= static_cast<size_t>(c.command_line)
                                            ? c.lines[static_cast<size_t>(c.command_line) - 1]
                                            : "");
  command.status = r.module.status < 0 ? EDHOST_BAD_INPUT
                   : reported           ? EDHOST_MODULE_ERROR
                                        : r.module.status;
  if (reported) command.message = coded.empty() ? r.reported_text : coded;
  else if (r.module.status < 0 || !r.module.exited) command.message = text;
  tables_add_command(&s->report, command, scratch);
  const ToolResult done = tables_write(s->report, s->options.tables_path, s->options.encoding);
  return done.status != 0 ? "; " + done.message : "";
}

RunReport run_report(Session* s, const ModuleRun& run, const RunOutcome& r,
                     const ModuleFilesOpen& files) {
  const HostConfig& c = run.config;
  const std::string coded(text_trim_right(edhost_one_line(r.coded)));
  // An error report is what makes `edhost run` end with EDHOST_MODULE_ERROR,
  // whatever the module's own status: the row says it in the same words.
  const bool reported = r.module.exited && (!coded.empty() || r.reported);
  RunReport report;
  report.text = reported                ? run.module + ": error report: " +
                                              (coded.empty() ? r.reported_text : coded)
                 : r.module.status < 0 ? r.module.lost
                                       : outcome_text(run.module, r.module);
  if (!s->options.tables_path.empty())
    report.text += add_to_report(s, c, r, report.text, run.files.tables);
  report.text += output_notes(c, r, files);
  if (r.last_line > 0)
    report.text += "; the results reached the last line of the field (" +
                   std::to_string(r.last_line) + ")";
  for (const std::string& note : r.notes) report.text += "; " + note;
  report.bad = !r.module.exited || r.module.status != 0 || !coded.empty() || r.reported ||
               r.output_errno != 0;
  if (r.hinted) report.text += variable_hint(r.hint);
  return report;
}

// A failure before the module ran, on the status row.
RunReport refused(Session* s, const std::string& message) {
  say(s, message, true);
  return {message, true};
}

// Runs the module on the field; the screen shows its messages as they come.
RunReport run_module(Session* s, const std::string& program) {
  const HostConfig c = module_config(s);
  ToolResult done = hostsim_check(c);
  if (done.status != 0) return refused(s, done.message);

  ModuleFilesOpen files;
  if ((done = open_module_files(&files)).status != 0) return refused(s, done.message);
  // The module's tables, for --tables and for the notes on them (a scratch
  // file that cannot be made without --tables only costs the notes).
  TablesScratch tables;
  if ((done = tables.create()).status != 0 && !s->options.tables_path.empty())
    return refused(s, done.message);
  ModuleFiles io{files.in, files.out, files.out, nullptr};
  if (done.status == 0) io.tables = tables.path.c_str();
  ModuleRun run;
  struct Forget {  // the arena file is removed by its owner however this ends
    ~Forget() { arena_file[0] = '\0'; }
  } forget;
  if ((done = module_run_prepare(&run, c, program, io)).status != 0) return refused(s, done.message);
  std::snprintf(arena_file, sizeof arena_file, "%s", run.arena.path.c_str());

  ScreenCells module_screen{};
  ArenaHeader* h = start_screen(s, c, run.state, &module_screen);
  // Keys typed with the activation are the module's from its start; in the
  // loop, keys are taken before the terminal is written to, so that a
  // terminal slow to take its output never holds a key back.
  std::deque<uint8_t> waiting;
  pass_keys(h, &waiting, 0);
  if ((done = module_run_start(&run)).status != 0) return refused(s, done.message);
  ModuleOutcome ended;
  module_run_wait(&run, &ended, RunningScreen{s, c, run.state, &waiting, &module_screen});
  copy_screen(run.state, &module_screen);
  const RunOutcome r = module_run_outcome(&run, ended, s->options.encoding);
  if (r.module.exited) {
    edit_replace_all(&s->model, r.lines);
    s->active = r.active;
  }
  // The messages stay until the next key; the status row tells the outcome.
  const RunReport report = run_report(s, run, r, files);
  say(s, report.text, report.bad);
  show_outcome(s, c, module_screen, report.text, report.bad);
  return report;
}

void activate(Session* s) {
  std::string line = edit_line(s->model, s->model.line);
  std::string expression;
  size_t equals_at = 0;
  if (calc_line_expression(line, &expression, &equals_at))
    return calculate(s, line, expression, equals_at);
  std::string program;
  const ToolResult found = edhost_module_program(line, &program);
  if (found.status != 0)
    return say(s, "line " + std::to_string(s->model.line + 1) + ": " + found.message, true);
  run_module(s, program);
}

// Every TAB command of the field in turn, from the top, each on the field as
// the one before left it (as `edhost run --all`); each one's outcome stays
// until a key, then the status row sums them up.
void activate_all(Session* s) {
  int ran = 0, bad = 0;
  std::string first_bad;
  for (int line = 0; line < s->model.edit_lines; ++line) {
    const std::string text = edit_line(s->model, line);
    std::string name, program;
    if (edhost_module_name(text, &name).status != 0 || name != "tab") continue;
    s->model.line = line;
    s->model.column = 1;
    ++ran;
    const ToolResult found = edhost_module_program(text, &program);
    const RunReport report = found.status == 0 ? run_module(s, program) : refused(s, found.message);
    if (report.bad && bad++ == 0)
      first_bad = "line " + std::to_string(line + 1) + ": " + report.text;
  }
  if (ran == 0) return say(s, "the field holds no TAB command", true);
  std::string summary = std::to_string(ran) + " TAB command" + (ran > 1 ? "s" : "") + " run";
  if (bad > 0) summary += ", " + std::to_string(bad) + " failed; the first: " + first_bad;
  say(s, summary, bad > 0);
}

// ---- files ----------------------------------------------------------------

// Whether FIELD is no longer what was loaded (or last saved): another
// program, or a run on it, changed it meanwhile.
bool changed_on_disk(const Session& s) {
  std::string text;
  const bool there = edhost_read_file(s.options.field_path, &text).status == 0;
  return there != s.was_on_disk || (there && text != s.on_disk);
}

bool save(Session* s) {
  const EdhostOptions& o = s->options;
  std::string text = edhost_encode_field(edit_lines_in_use(s->model), o.encoding, s->form);
  FieldLock lock;  // a run on the field ends before it is saved over
  ToolResult done = edhost_lock_field(o.field_path, 0, &lock);
  if (done.status != 0) {
    say(s, "not saved, the edits are kept: " + done.message, true);
    return false;
  }
  if (changed_on_disk(*s)) {
    const KeyPress k = ask(s,
        "The field changed on disk since it was loaded. Save over it? Y saves, other keys go back");
    if (!(k.key == EditKey::Char && (k.ch == 'y' || k.ch == 'Y'))) {
      say(s, "not saved, the edits are kept; the file on disk is as it was", true);
      return false;
    }
  }
  if ((done = edhost_replace_file(o.field_path, text)).status != 0 ||
      (done = edhost_write_active_name(o.field_path, s->active, o.encoding)).status != 0) {
    say(s, "not saved, the edits are kept: " + done.message, true);
    return false;
  }
  s->model.modified = false;
  s->on_disk = text;
  s->was_on_disk = true;
  say(s, "saved");
  return true;
}

// Asks before quitting with unsaved changes; true: quit.
bool may_quit(Session* s) {
  if (!s->model.modified) return true;
  const KeyPress k =
      ask(s, "Unsaved changes. Save them? Y saves and quits, N quits, other keys go back");
  say(s, "");
  if (k.key == EditKey::Char && (k.ch == 'n' || k.ch == 'N')) return true;
  if (k.key == EditKey::Char && (k.ch == 'y' || k.ch == 'Y')) return save(s);
  return false;
}

// Loads the field for editing: a failure (EDHOST_BAD_INPUT) when it cannot be.
ToolResult load(Session* s) {
  const EdhostOptions& o = s->options;
  std::string text;
  struct stat st {};
  std::vector<std::string> lines;
  ToolResult done;
  if ((done = edhost_field_file(o.field_path)).status != 0) return done;
  if (::stat(o.field_path.c_str(), &st) != 0 && errno == ENOENT) {
    say(s, "new field");
  } else if ((done = edhost_read_field_file(o.field_path, &text)).status != 0) {
    return done;
  } else if ((done = edhost_decode_field(text, o.encoding, &s->form, &lines)).status != 0) {
    done.message = o.field_path + ": " + done.message;
    return done;
  } else {
    s->on_disk = text;
    s->was_on_disk = true;
  }
  HostConfig c = o.config;
  c.lines = lines;
  c.command_line = 1;
  if ((done = hostsim_check(c)).status != 0) {
    done.message = o.field_path + ": " + done.message;
    return done;
  }
  int edit_lines =
      c.edit_lines > 0 ? c.edit_lines : (lines.size() > 200 ? static_cast<int>(lines.size()) : 200);
  s->model = edit_model(lines, c.width, edit_lines);
  if (!o.active_given) s->active = edhost_read_active_name(o.field_path, o.encoding);
  else if (!edhost_text_in(c.active_data, o.encoding, &s->active))
    return tool_failure(EDHOST_BAD_INPUT,
                        "the active data name \"" + c.active_data + "\" has no Latin-1 form");
  std::string path = o.field_path;
  s->name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  return {};
}

void loop(Session* s) {
  bool escape = false;  // the last key was Esc
  show(s, true);
  for (;;) {
    KeyPress k = screen_read_key(-1);
    if (k.key == EditKey::None) continue;
    if (k.key == EditKey::Resize) {
      show(s, true);
      continue;
    }
    if (!screen_fits()) {
      if (k.key == EditKey::Quit && may_quit(s)) return;
      continue;
    }
    bool was_escape = escape;
    escape = k.key == EditKey::Escape;
    say(s, "");
    switch (k.key) {
      case EditKey::Escape:
        if (was_escape && may_quit(s)) return;
        if (!was_escape) say(s, "Esc again quits");
        break;
      case EditKey::Quit:
        if (may_quit(s)) return;
        break;
      case EditKey::Save: save(s); break;
      case EditKey::Activate: activate(s); break;
      case EditKey::ActivateAll: activate_all(s); break;
      default: {
        std::string message = edit_apply(&s->model, k, s->rows);
        if (k.key == EditKey::Refused) {
          char code[16];
          std::snprintf(code, sizeof code, "U+%04X", k.ch);
          message = std::string(code) + " is not a Latin-1 character; it was not stored";
        }
        if (!message.empty()) say(s, message, true);
      }
    }
    show(s);
  }
}

}  // namespace

int edhost_edit(int argc, char** argv) {
  Session s;
  const ToolResult parsed = edhost_parse_edit(argc, argv, &s.options);
  if (parsed.status != 0) {
    std::fprintf(stderr, "edhost: %s (edhost --help shows the usage)\n", parsed.message.c_str());
    return parsed.status;
  }
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    std::fprintf(stderr,
                 "edhost: edit needs a terminal on standard input and output; "
                 "use edhost run for scripts\n");
    return EDHOST_BAD_INPUT;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(s.options.field_path, error);
  s.report.about.field_path = error ? s.options.field_path : absolute.lexically_normal().string();
  s.report.about.created = tables_created_now();
  if (const ToolResult loaded = load(&s); loaded.status != 0) {
    std::fprintf(stderr, "edhost: %s\n", loaded.message.c_str());
    return loaded.status;
  }
  screen_on_signal(cleanup_on_signal);
  if (const ToolResult opened = screen_open(); opened.status != 0) {
    std::fprintf(stderr, "edhost: %s\n", opened.message.c_str());
    return opened.status;
  }
  loop(&s);
  screen_close();
  return 0;
}
