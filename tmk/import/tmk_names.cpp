// tmk_names.cpp - short unique variable names and their map (see tmk_names.h).
#include "tmk/import/tmk_names.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tmk/import/tmk_meta.h"

namespace {

// A start of name with "_n" added, at most TMK_NAME_WIDTH characters.
std::string numbered(const std::string& name, int n) {
  const std::string tag = "_" + std::to_string(n);
  std::string stem = name.substr(0, TMK_NAME_WIDTH - tag.size());
  while (!stem.empty() && stem.back() == '_') stem.pop_back();
  return stem + tag;
}

// The name as a command can write it (and as the map's line can hold it):
// without the blanks around it ("SEX, AGE"), and a blank, a comma or a "="
// inside, which would end the word there, becomes "_"; a blank name is named
// after its column (from 0).
std::string writable(std::string name, size_t column) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return TMK_UNNAMED_PREFIX + std::to_string(column + 1);
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  for (char& c : name)
    if (c == ' ' || c == ',' || c == '=') c = '_';
  return name;
}

}  // namespace

std::vector<std::string> tmk_short_names(const std::vector<std::string>& names,
                                         std::vector<TmkRenamed>* renamed) {
  if (renamed) renamed->clear();
  // The names that stay as they are come first: no shortened name may take one.
  std::set<std::string> taken;
  std::vector<bool> keep(names.size(), false);
  for (size_t k = 0; k < names.size(); ++k)
    if (names[k].size() <= TMK_NAME_WIDTH && writable(names[k], k) == names[k])
      keep[k] = taken.insert(names[k]).second;
  // A start that two long names share is kept by neither: a command that
  // writes either long name would otherwise find the other one's data.
  std::map<std::string, int> starts;
  for (size_t k = 0; k < names.size(); ++k)
    if (!keep[k]) ++starts[writable(names[k], k).substr(0, TMK_NAME_WIDTH)];
  std::map<std::string, int> last_number;  // per start: numbers below it are taken
  std::vector<std::string> out(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    if (keep[k]) {
      out[k] = names[k];
      continue;
    }
    const std::string name = writable(names[k], k);
    std::string candidate = name.substr(0, TMK_NAME_WIDTH);
    const std::string start = candidate;
    const bool shared = starts[start] > 1;
    int n = std::max(1, last_number[start]);
    if (shared) candidate = numbered(name, n);
    while (taken.count(candidate) != 0) candidate = numbered(name, ++n);
    last_number[start] = n;
    taken.insert(candidate);
    out[k] = candidate;
    if (renamed) renamed->push_back({candidate, names[k]});
  }
  return out;
}

std::string tmk_name_line(const TmkRenamed& r) {
  return "NAME " + r.short_name + " " + tmk_meta_name_text(r.long_name);
}

std::vector<TmkRenamed> tmk_names_from_lines(const std::vector<std::string>& text_lines) {
  std::vector<TmkRenamed> out;
  for (const TmkFact& fact : tmk_meta_facts(text_lines))
    if (fact.keyword == "NAME" && !fact.rest.empty())
      out.push_back({fact.name, tmk_meta_name_read(fact.rest)});
  return out;
}

bool tmk_blank_name(const std::string& name) {
  return name.find_first_not_of(' ') == std::string::npos;
}

std::string tmk_source_name_shown(const std::string& name) {
  return tmk_blank_name(name) ? "\"" + name + "\"" : name;
}
