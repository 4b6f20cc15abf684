// file_names.cpp - file names: the file-name part of a path, the rule that
// gives a data file its extension, and opening files by name as the old file
// system did: when no file of the exact name exists, the last component of
// the path is matched without regard to case.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>
#include <filesystem>

#include "data/data_file_format.h"
#include "data/data_layer.h"
#include "text/text.h"

const char* file_name_part(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') part = p + 1;
  return part;
}

bool data_file_needs_extension(const char* path) {
  const char* part = file_name_part(path);
  const size_t length = std::strlen(part);
  const size_t from = length > 4 ? length - 4 : 0;
  return std::memchr(part + from, '.', length - from) == nullptr;
}

FILE* open_file_any_case(const char* path, const char* mode) {
  FILE* f = std::fopen(path, mode);
  if (f || errno != ENOENT) return f;
  const std::string whole = path;
  const size_t slash = whole.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (last.empty()) return nullptr;
  std::vector<std::string> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (text_equal_ignoring_case(name, last)) candidates.push_back(name);
  }
  if (candidates.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::sort(candidates.begin(), candidates.end());
  std::string found = slash == std::string::npos ? candidates[0] : dir + candidates[0];
  return std::fopen(found.c_str(), mode);
}
