// tool.h - what the host tools (edhost, tmk) share on their command lines:
// the result of a step that can fail, one option parser, the text encodings.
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
