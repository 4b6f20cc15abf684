// tool.cpp - the host tools' results, option parser and encodings (tool.h).
#include "toolkit/tool.h"

#include <utility>

ToolResult tool_failure(int status, std::string message) {
  ToolResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

ToolOption tool_option_value(int argc, char** argv, int* k, std::string_view name,
                             std::string* value) {
  const std::string_view arg = argv[*k];
  // The strict size test keeps arg[name.size()] in range. For name "--out", "--out=" is given with
  // an empty value, while "--output=x" fails because 'p' follows the name.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    *value = std::string(arg.substr(name.size() + 1));
    return ToolOption::given;
  }
  if (arg != name) return ToolOption::no;
  // The next word is taken as the value even when it begins with "-"; on missing, *k and *value
  // stay unchanged.
  if (*k + 1 >= argc) return ToolOption::missing;
  *value = argv[++*k];
  return ToolOption::given;
}

bool tool_encoding(std::string_view value, bool* utf8) {
  // Only these exact spellings match: "Utf-8" is refused.
  const bool is_utf8 = value == "utf-8" || value == "UTF-8" || value == "utf8";
  if (!is_utf8 && value != "bytes") return false;
  *utf8 = is_utf8;
  return true;
}
