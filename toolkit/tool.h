// tool.h - the host tools' kit (toolkit/): what the tools (edhost, tmk, and
// the tables library) share.  Here: the result of a step that can fail
// (every such step of hostsim, tables, edhost and tmk gives a ToolResult),
// one option parser, the text encodings.  Beside it: the one conversion
// between UTF-8 and Latin-1 (latin1.h) and the safe replace of a file with
// the temporary files a signal must not leave behind (replace_file.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The result of a tool's step: status 0 when it was done; otherwise the exit
// status that the fault calls for, decided where the fault is known (never
// from the message's text), and the message that says why.  notes: what a
// step that was done reports; warnings: what it changed that the user must
// hear of (shown on standard error).
struct ToolResult {
  int status = 0;
  std::string message;
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
};

// The statuses the tools share: a step that failed, and one refused for
// wrong usage or for input that is not what it must be (edhost and tmk
// exit with them).  A tool may add its own (edhost: a module's error,
// results lost).
inline constexpr int TOOL_FAILED = 1;
inline constexpr int TOOL_BAD_INPUT = 2;

// A step that failed with status (not 0) and the message that says why.
ToolResult tool_failure(int status, std::string message);

// Whether argv[*k] is the option name with a value, as "--name VALUE" or
// "--name=VALUE": no (another argument), given (*value set, *k at the
// option's last word) or missing (the value is not there).  An option that
// may be repeated is read by calling again for each argument.
enum class ToolOption { no, given, missing };
ToolOption tool_option_value(int argc, char** argv, int* k, std::string_view name,
                             std::string* value);

// The texts' encodings the tools take: "utf-8" (also "UTF-8" and "utf8") or
// "bytes"; false for any other value, *utf8 then unchanged.
bool tool_encoding(std::string_view value, bool* utf8);
