// json.h - a JSON reader for the tables that the modules write (tables.h);
// the tests read the documents with it too.
#pragma once
#include <string>
#include <vector>

// A parsed JSON value (the module's tables).
struct Json {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string (code points below 256 as bytes), or a number as written
  std::vector<Json> items;
  struct Member;
  std::vector<Member> members;
  // The member of that name, or a null value.
  const Json& operator[](const std::string& key) const;
  bool has(const std::string& key) const;
};
struct Json::Member {
  std::string key;
  Json value;
};

// Parses one JSON text; false when it is not one.
bool json_parse(const std::string& text, Json* value);
