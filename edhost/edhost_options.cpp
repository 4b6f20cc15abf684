// edhost_options.cpp - the command line of `edhost run` and the usage text.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "tables/tables.h"
#include "toolkit/tool.h"
#include "text/text.h"

// docs/guide.md, built in (edhost_guide.cpp), with a terminating zero.
extern const unsigned char EDHOST_GUIDE[];

namespace {

// The parts of the guide that `edhost help TOPIC` prints: from the heading to
// the next heading of its level.
struct GuideTopic {
  const char* topic;
  // Must equal the guide's line to the letter, newline included; otherwise guide_part finds
  // nothing and the topic prints as empty text.
  const char* heading;
};
constexpr GuideTopic GUIDE_TOPICS[] = {
    {"tab", "## Writing TAB commands\n"},
    {"data", "## Data for TAB\n"},
    {"bin", "## BIN functions\n"},
};

std::string guide_part(const std::string& guide, const char* heading) {
  // A heading inside the guide is looked for with the newline before it, so that the same words
  // within a line do not match. One at the very start has no such newline and is tested apart.
  size_t start = guide.rfind(heading, 0) == 0 ? 0 : guide.find(std::string("\n") + heading);
  if (start == std::string::npos) return "";
  // The match begins at the newline before the heading; step over it.
  if (start != 0) ++start;
  size_t end = guide.find("\n## ", start);
  // The part keeps its last newline but not the next heading. In "# G\n## A\nx\n## B\n" the
  // heading "## A\n" gives start = 4 and end = 10, so 7 characters are returned: "## A\nx\n".
  return guide.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// A whole decimal number, optionally with a '-', that fits an int.
bool parse_int(const std::string& text, int* value) {
  int64_t v = 0;
  // The limits are symmetric, so -2147483648 is refused although an int could hold it. On failure
  // *value is left as it was.
  if (!text_whole_integer(text, -2147483647L, 2147483647L, Lead::none, false, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

struct NumberOption {
  const char* name;
  // A pointer to member, so that one loop in parse_option can fill any int setting of HostConfig.
  int HostConfig::*field;
};

// A new int option needs only a row here to be parsed, and an entry in positive_only if 0 must be
// refused.
constexpr NumberOption NUMBER_OPTIONS[] = {
    {"--run-mode", &HostConfig::run_mode},       {"--accuracy", &HostConfig::accuracy},
    {"--width", &HostConfig::width},             {"--lines", &HostConfig::edit_lines},
    {"--work-lines", &HostConfig::work_lines},   {"--result-width", &HostConfig::result_width},
    {"--spec-max", &HostConfig::spec_max},       {"--spec-text", &HostConfig::spec_text},
    {"--rows", &HostConfig::rows},               {"--columns", &HostConfig::columns},
    {"--display-type", &HostConfig::display_type},
};

// Options whose value must not be 0 (0 stands for "the default" inside).
bool positive_only(const std::string& name) {
  return name == "--lines" || name == "--work-lines" || name == "--result-width";
}

// The option with a value: "--name VALUE" or "--name=VALUE".  Returns "" or a message.
std::string option_value(int argc, char** argv, int* i, const std::string& name,
                         std::string* value) {
  // i is handed on so that a value standing in the next argument is stepped over, and
  // parse_arguments does not take it for a positional one.
  if (tool_option_value(argc, argv, i, name, value) == ToolOption::missing)
    return "the option " + name + " needs a value";
  return "";
}

// Cuts at the first '=', so a value may hold further ones: "--keys=a=b" has the name "--keys".
// Without a '=' the whole argument is the name.
std::string option_name(const std::string& arg) { return arg.substr(0, arg.find('=')); }

// Handles the one option at argv[*i] and returns "" or the message for the user. Settings go
// straight into *o, so those parsed before a failing option stay set, and an option given twice
// keeps its last value.
std::string parse_option(int argc, char** argv, int* i, EdhostOptions* o) {
  std::string name = option_name(argv[*i]);
  HostConfig& c = o->config;
  // The lengths differ exactly when the argument holds a '=': "--all=1" has 7 characters and its
  // name 5, so the flag is refused below.
  bool has_inline_value = name.size() != std::strlen(argv[*i]);
  if (name == "--screen-off" || name == "--no-interrupt-check" || name == "--all") {
    if (has_inline_value) return "the option " + name + " takes no value";
    if (name == "--screen-off") c.screen_off = true;
    else if (name == "--all") o->all = true;
    else c.interrupt_check = false;
    return "";
  }
  std::string value;
  for (const NumberOption& n : NUMBER_OPTIONS) {
    if (name != n.name) continue;
    std::string e = option_value(argc, argv, i, name, &value);
    if (!e.empty()) return e;
    int number = 0;
    if (!parse_int(value, &number)) return "the option " + name + " needs a number, not \"" + value + "\"";
    // For the other options of the table 0 and negative numbers pass this point.
    if (positive_only(name) && number < 1) return "the option " + name + " needs a number of 1 or more";
    c.*n.field = number;
    return "";
  }
  if (name == "--wait") {
    std::string e = option_value(argc, argv, i, name, &value);
    if (!e.empty()) return e;
    // Here 0 is a valid value, so only negative numbers are refused.
    if (!parse_int(value, &o->wait_seconds) || o->wait_seconds < 0)
      return "the option --wait needs a number of seconds (0 or more), not \"" + value + "\"";
    return "";
  }
  if (name == "--encoding") {
    std::string e = option_value(argc, argv, i, name, &value);
    if (!e.empty()) return e;
    bool utf8 = true;
    if (!tool_encoding(value, &utf8))
      return "the option --encoding takes utf-8 or bytes, not \"" + value + "\"";
    o->encoding = utf8 ? FieldEncoding::Utf8 : FieldEncoding::Bytes;
    return "";
  }
  // Points to the string that the option fills. It stays null for a name that matches none of
  // those below, which is how an unknown option is noticed.
  std::string* text = nullptr;
  if (name == "--data-dir") text = &c.data_dir;
  else if (name == "--output") text = &c.output;
  else if (name == "--keys") text = &c.keys;
  else if (name == "--active-data") {
    text = &c.active_data;
    // Tells an active data name given as empty from one not given at all; the string alone looks
    // the same in both cases.
    o->active_given = true;
  }
  else if (name == "--shadows") text = &o->shadows_path;
  else if (name == "--transcript") text = &o->transcript_path;
  else if (name == "--tables") text = &o->tables_path;
  if (text == nullptr) return "unknown option " + name;
  std::string e = option_value(argc, argv, i, name, text);
  // Only these three need a file name: "--tables=" is refused, while an empty --data-dir,
  // --output, --keys or --active-data is accepted.
  if (e.empty() && text->empty() &&
      (text == &o->shadows_path || text == &o->transcript_path || text == &o->tables_path))
    return "the option " + name + " needs a file name";
  // The extension, and for .xlsx whether such a file can be written, are checked while parsing, so
  // that a bad --tables is refused before any module has run. An empty message means that the
  // check passed.
  if (e.empty() && text == &o->tables_path) {
    TablesFormat format = TablesFormat::csv;
    e = tables_format(o->tables_path, &format).message;
    if (e.empty() && format == TablesFormat::xlsx) e = tables_xlsx_available().message;
  }
  return e;
}

}  // namespace

namespace {

// The positional arguments (wanted of them) and the options.
std::string parse_arguments(int argc, char** argv, EdhostOptions* o, std::string* positional,
                            int wanted, int* count) {
  // Options and positional arguments may be mixed in any order. The caller sets *count to 0 and
  // gives positional room for wanted strings; one argument more is an error, never a write past
  // the end.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" everything is positional, which lets a field file have a name that begins with
    // '-'.
    if (arg == "--") {
      for (++i; i < argc; ++i) {
        if (*count == wanted) return std::string("too many arguments: ") + argv[i];
        positional[(*count)++] = argv[i];
      }
      break;
    }
    // A lone "-" counts as positional. A negative number such as -5 is taken for an option and
    // refused as unknown.
    if (arg.size() > 1 && arg[0] == '-') {
      std::string e = parse_option(argc, argv, &i, o);
      if (!e.empty()) return e;
      continue;
    }
    if (*count == wanted) return "too many arguments: " + arg;
    positional[(*count)++] = arg;
  }
  return "";
}

// A command line that edhost refuses ("" when it takes it): wrong usage.
ToolResult usage(const std::string& problem) {
  return problem.empty() ? ToolResult{} : tool_failure(EDHOST_BAD_INPUT, problem);
}

// The most lines one run takes (LINE ...).
constexpr int RUN_LINES_LIMIT = 1000;

// What is wrong with `run FIELD LINE [LINE ...] [options]` or `run FIELD
// --all [options]`, or "".
std::string run_arguments(int argc, char** argv, EdhostOptions* o) {
  // One place for the field file and RUN_LINES_LIMIT for lines, so a run of 1001 lines ends in
  // "too many arguments".
  std::vector<std::string> positional(RUN_LINES_LIMIT + 1);
  int count = 0;
  std::string e = parse_arguments(argc, argv, o, positional.data(), RUN_LINES_LIMIT + 1, &count);
  if (!e.empty()) return e;
  // With --all the field file alone is enough; otherwise at least one line number must follow it.
  if (count < 1 || (count < 2 && !o->all))
    return "run needs a field file and a line number (or --all)";
  o->field_path = positional[0];
  if (o->field_path.empty()) return "the field file name is empty";
  if (o->all && count > 1) return "run --all takes no line number: " + positional[1];
  for (int k = 1; k < count; ++k) {
    int line = 0;
    // The position decides the message: in "run f 3 x" the x is reported as an argument too many,
    // in "run f x" as a bad line number.
    if ((!parse_int(positional[k], &line) || line < 1) && k > 1)
      return "too many arguments: " + positional[k] +
             " (each LINE after the first is a line "
             "number too)";
    if (!parse_int(positional[k], &line) || line < 1)
      return "the line \"" + positional[k] + "\" is not a line number (1, 2, ...)";
    // Lines keep the order in which they were written, and a repeated number is kept as well.
    o->lines.push_back(line);
  }
  // With --all the list is empty, and line keeps the value it had.
  if (!o->lines.empty()) o->line = o->lines.front();
  return "";
}

// 0, or 1 with a message when the guide did not reach standard output.
int help_written() {
  // Standard output is buffered, so a full disk or a closed pipe may show only at the flush;
  // ferror also catches a write that failed earlier.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fputs("edhost help: cannot write the output\n", stderr);
  return 1;
}

// What is wrong with `edit FIELD [options]`, or "".
std::string edit_arguments(int argc, char** argv, EdhostOptions* o) {
  std::string positional[1];
  int count = 0;
  // Parses with the same options as run; those that make no sense in an editor are refused
  // afterwards, by looking at the values they left in *o.
  std::string e = parse_arguments(argc, argv, o, positional, 1, &count);
  if (!e.empty()) return e;
  if (count < 1) return "edit needs a field file";
  o->field_path = positional[0];
  if (o->field_path.empty()) return "the field file name is empty";
  // Keys come from the keyboard, the screen is the terminal's.
  if (!o->config.keys.empty()) return "the option --keys is for run only";
  if (!o->transcript_path.empty()) return "the option --transcript is for run only";
  if (o->config.screen_off) return "the option --screen-off is for run only";
  if (o->all) return "the option --all is for run only (in edit, F5 or Ctrl-A runs every command)";
  if (!o->shadows_path.empty()) return "the option --shadows is for run only";
  // Only "-" is refused, since the editor's screen is on the terminal; a file or device name is
  // accepted.
  if (o->config.output == "-") return "the option --output - is for run only";
  return "";
}

}  // namespace

// argv[0] is not looked at: the field file and the options are read from argv[1] on.
ToolResult edhost_parse_run(int argc, char** argv, EdhostOptions* o) {
  return usage(run_arguments(argc, argv, o));
}

ToolResult edhost_parse_edit(int argc, char** argv, EdhostOptions* o) {
  return usage(edit_arguments(argc, argv, o));
}

// Returns the exit status: 0 when the text was written, 1 when standard output failed, 2 when the
// arguments are wrong. Without a topic the whole guide is printed.
int edhost_help(int argc, char** argv) {
  std::string guide(reinterpret_cast<const char*>(EDHOST_GUIDE));
  if (argc < 2) {
    std::fputs(guide.c_str(), stdout);
    return help_written();
  }
  if (argc > 2) {
    std::fprintf(stderr, "edhost help: one part at a time (tab, data or bin), not \"%s\"\n",
                 argv[2]);
    return 2;
  }
  for (const GuideTopic& t : GUIDE_TOPICS) {
    if (strcasecmp(argv[1], t.topic) != 0) continue;  // TAB as the command is written
    std::fputs(guide_part(guide, t.heading).c_str(), stdout);
    return help_written();
  }
  std::fprintf(stderr, "edhost help: %s names no part of the guide (tab, data or bin)\n", argv[1]);
  return 2;
}

// The text is written by hand and not built from NUMBER_OPTIONS or the defaults in HostConfig, so
// a new option or a changed default must be entered here as well. The caller chooses the stream.
void edhost_usage(FILE* out) {
  std::fputs(
      "usage: edhost run FIELD LINE [LINE ...] [options]\n"
      "       edhost run FIELD --all [options]\n"
      "       edhost edit FIELD [options]\n"
      "       edhost bin NAME [ARG ...] [--count N]\n"
      "       edhost help [tab|data|bin]   the guide: writing TAB commands, data, BIN\n"
      "       edhost --help\n"
      "\n"
      "run: loads the edit field FIELD (file line j is edit line j, its first character the\n"
      "control column), runs the module that the command on line LINE names (TAB runs tab),\n"
      "saves the field back, prints the final screen and exits with the module's status.\n"
      "With several LINEs it runs their commands one after another, with --all every TAB\n"
      "command of FIELD from the top (each on the field as the one before left it); a\n"
      "failed command is reported and the others still run; FIELD is saved once at the\n"
      "end, the status is the highest of the commands', and --tables holds every table\n"
      "under its command.\n"
      "The active data name is kept in FIELD.active from one run to the next.\n"
      "FIELD may have LF or CR LF line ends and a UTF-8 byte-order mark; it is saved with\n"
      "the line ends and the mark it came with.\n"
      "\n"
      "edit: edits FIELD on the whole terminal, following its size (a missing FIELD\n"
      "starts empty); F2 or Ctrl-R runs the command on the cursor line as run does, or\n"
      "computes a calculator line ending in \"=\"; F5 or Ctrl-A runs every TAB command of\n"
      "the field in turn; --tables collects the tables of every run of the session;\n"
      "Ctrl-S or F10 saves, Ctrl-Q or Esc Esc\n"
      "quits.  It takes run's options except --keys, --screen-off, --shadows,\n"
      "--transcript and --output -.\n"
      "\n"
      "options (default in brackets):\n"
      "  --data-dir DIR         data path for data and matrix files [the current directory]\n"
      "  --output FILE          output file or device for results; - (run only): the\n"
      "                         result lines on standard output, not the screen [none]\n"
      "  --run-mode N           run mode; 2 hands coded errors to the host [0]\n"
      "  --accuracy N           significant digits of results [7]\n"
      "  --width N              edit width, control column included, 2 to 255 [101]\n"
      "  --lines N              number of edit lines [the larger of 200 and FIELD's lines]\n"
      "  --work-lines N         lines for results and data [the number of edit lines]\n"
      "  --result-width N       text columns of a result line [width - 1]\n"
      "  --active-data NAME     active data name [FIELD.active, else empty]\n"
      "  --keys TEXT            keys waiting when the module starts, in order [none]\n"
      "  --screen-off           nothing is written to the screen [off]\n"
      "  --no-interrupt-check   messages do not check the keyboard [checked]\n"
      "  --spec-max N           maximum number of specifications [500]\n"
      "  --spec-text N          bytes of specification text [20000]\n"
      "  --rows N               rows of the module's edit window, at most 23 [23]\n"
      "  --columns N            columns of the module's edit window, at most 72 [72]\n"
      "  --display-type N       display adapter kind; 4 and above wait for the retrace [0]\n"
      "  --shadows FILE         shade lines by edit line; changed ones are written back [none]\n"
      "  --tables FILE          every table of the run in FILE, by its extension: .csv,\n"
      "                         .json, .xlsx or .html (a report with charts), with what\n"
      "                         was run on what; replaced after each run [none]\n"
      "  --transcript FILE      every screen line shown, also those scrolled away [none]\n"
      "  --encoding E           FIELD's text: utf-8 (the module gets Latin-1; other\n"
      "                         characters are refused) or bytes (as they are) [utf-8]\n"
      "  --wait SECONDS         how long a run (or a save of edit) waits while another run\n"
      "                         holds FIELD [60]\n"
      "\n"
      "exit status (of several commands: the highest of theirs):\n"
      "the module's (1: the run was interrupted); 2 for bad input to edhost\n"
      "(FIELD is then left unchanged); 3 when the module reported an error (the message is\n"
      "printed on standard error, also with --screen-off); 4 when result lines could not be\n"
      "written to --output, --transcript or standard output (FIELD is saved); 128 + N when\n"
      "the module was killed by signal N (FIELD is then left unchanged).\n",
      out);
}
