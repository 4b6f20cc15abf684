// hostsim_field.cpp - the edit-field file: its lines, and the form in which it is saved.
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "text/text.h"

// Converts between the edit field's text and its lines. Splitting "a\n\nb\n" gives "a", "" and
// "b", as a final new-line starts no further line; joining ends each kept line with a new-line.
std::vector<std::string> hostsim_split_field(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string hostsim_join_field(const std::vector<std::string>& lines) {
  size_t used = lines.size();
  // An empty line counts as blank too, so trailing ones go while inner ones stay.
  auto blank = [](const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; };
  while (used > 0 && blank(lines[used - 1])) --used;
  std::string text;
  for (size_t j = 0; j < used; ++j) {
    text += text_trim_right(lines[j]);
    text += '\n';
  }
  return text;
}
