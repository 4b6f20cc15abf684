// json.cpp - reading one JSON text into a Json value.
#include "tables/json.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Recursive descent over one text: value() picks a reader by the first character, and object() and
// array() call it again for what they hold. All share the position at, which a successful reader
// leaves just past what it read; a false result ends the whole parse, so nothing rewinds.
struct Parser {
  const std::string& s;
  size_t at = 0;

  void blanks() {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  }
  // Moves at only on a match, so value() can try one word after another from the same place. Near
  // the end compare() sees a shorter piece, which counts as a mismatch.
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  bool string(std::string* out) {
    if (at >= s.size() || s[at] != '"') return false;
    for (++at; at < s.size(); ++at) {
      char ch = s[at];
      if (ch == '"') {
        ++at;
        return true;
      }
      if (ch != '\\') {
        *out += ch;
        continue;
      }
      if (++at >= s.size()) return false;
      switch (s[at]) {
        case 'u': {
          if (at + 4 >= s.size()) return false;
          const unsigned long code = std::strtoul(s.substr(at + 1, 4).c_str(), nullptr, 16);
          // the module writes code points below 256 only; others as '?'
          *out += code < 256 ? static_cast<char>(code) : '?';
          at += 4;
          break;
        }
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 'r': *out += '\r'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        default: *out += s[at]; break;
      }
    }
    return false;
  }
  // After a "{": the members up to the "}".
  bool object(Json* v) {
    v->type = Json::Type::object;
    ++at;
    blanks();
    if (at < s.size() && s[at] == '}') return ++at, true;
    for (;;) {
      blanks();
      std::string key;
      if (!string(&key)) return false;
      blanks();
      if (at >= s.size() || s[at++] != ':') return false;
      Json member;
      // The member is read whole before it is added, so a key given twice is kept twice, in the
      // order written.
      if (!value(&member)) return false;
      v->members.push_back(Json::Member{std::move(key), std::move(member)});
      blanks();
      if (at < s.size() && s[at] == ',') {
        ++at;
        continue;
      }
      return at < s.size() && s[at++] == '}';
    }
  }
  // After a "[": the items up to the "]".
  bool array(Json* v) {
    v->type = Json::Type::array;
    ++at;
    blanks();
    if (at < s.size() && s[at] == ']') return ++at, true;
    for (;;) {
      Json item;
      // A value must follow each comma: in "[1,]" the "]" reaches number(), which reads nothing
      // and fails.
      if (!value(&item)) return false;
      v->items.push_back(std::move(item));
      blanks();
      if (at < s.size() && s[at] == ',') {
        ++at;
        continue;
      }
      return at < s.size() && s[at++] == ']';
    }
  }
  // A number as strtod reads it, its text kept as written.
  bool number(Json* v) {
    const char* start = s.c_str() + at;
    char* end = nullptr;
    v->number = std::strtod(start, &end);
    if (end == start) return false;
    v->type = Json::Type::number;
    v->text.assign(start, static_cast<size_t>(end - start));
    at += static_cast<size_t>(end - start);
    return true;
  }
  bool value(Json* v) {
    blanks();
    if (at >= s.size()) return false;
    const char ch = s[at];
    if (ch == '{') return object(v);
    if (ch == '[') return array(v);
    if (ch == '"') {
      v->type = Json::Type::string;
      return string(&v->text);
    }
    if (literal("null")) return true;
    if (literal("true") || literal("false")) {
      v->type = Json::Type::boolean;
      // The last two letters tell the words apart: "true" ends in "ue", "false" in "se".
      v->boolean = s[at - 1] == 'e' && s[at - 2] == 'u';
      return true;
    }
    return number(v);
  }
};

// Shared by all failed lookups, so that they can return a reference and be chained: a missing key
// gives a null value whose own members are missing too.
const Json NO_VALUE{};

}  // namespace

// The first of equal keys wins. A member written as null looks the same as a missing one here;
// has() tells them apart.
const Json& Json::operator[](const std::string& key) const {
  for (const auto& [name, value] : members)
    if (name == key) return value;
  return NO_VALUE;
}

bool Json::has(const std::string& key) const {
  for (const auto& member : members)
    if (member.key == key) return true;
  return false;
}

bool json_parse(const std::string& text, Json* value) {
  Parser p{text};
  *value = Json{};
  if (!p.value(value)) return false;
  p.blanks();
  // Only blanks may follow the value: "1 2" stops at 2 of 3 characters and is refused, though
  // value already holds the 1.
  return p.at == text.size();
}
