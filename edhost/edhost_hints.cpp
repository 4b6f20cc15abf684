// edhost_hints.cpp - what edhost adds to a module's message so that the user
// sees how to mend the command: the variables of the data set after a
// variable that was not found.
//
// The data set is opened again in a host of edhost's own, in memory, built
// from the field as the module got it, so every kind of data set (data file,
// range, matrix file, table or list in the field, the active data) answers
// with the names the module compared.
//
// And what the printed tables do not show: that weights which are not whole
// numbers were truncated into the counts, and a value wider than its mask.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "edhost/edhost.h"
#include "tables/tables.h"
#include "hostlink/hostlink.h"
#include "hostsim/hostsim.h"
#include "text/text.h"

namespace {

// The module's message (as shown, or as the message of a coded text).
constexpr const char* NOT_FOUND_HEAD = "Variable ";
constexpr const char* NOT_FOUND_TAIL = " not found!";
// A data set may have thousands of variables: the first ones are named.
constexpr size_t NAMES_SHOWN = 40;
// A variable is found by the first 8 characters of the name written.
constexpr size_t NAME_COMPARED = 8;

// X of "Variable X not found!" in the module's message.
bool missing_variable(const std::string& message, std::string* name) {
  size_t head = message.find(NOT_FOUND_HEAD);
  if (head == std::string::npos) return false;
  size_t from = head + std::strlen(NOT_FOUND_HEAD);
  size_t tail = message.find(NOT_FOUND_TAIL, from);
  if (tail == std::string::npos || tail == from) return false;
  *name = message.substr(from, tail - from);
  return name->find(' ') == std::string::npos;
}

// Whether the data set's name v is found by the name written, when case
// is not looked at (as varfind compares, on at most 8 characters).
bool same_but_case(const std::string& v, const std::string& written) {
  const size_t length = std::min(written.size(), NAME_COMPARED);
  if (v.size() < length || strncasecmp(v.c_str(), written.c_str(), length) != 0) return false;
  return length == NAME_COMPARED || v.size() == length;
}

// The variable names of the data set that the command names, as the module
// saw them; false when it cannot be opened.
bool data_set_names(const HostConfig& run, std::string* data_name,
                    std::vector<std::string>* names) {
  HostConfig c = run;
  c.run_mode = 2;  // an error is handed over, never shown with a wait for a key
  c.screen_off = true;
  c.interrupt_check = false;
  c.use_terminal = false;
  c.keys.clear();
  c.transcript = false;
  std::vector<uint8_t> memory;
  HostState state;
  if (hostsim_build_in_memory(c, &memory, &state).status != 0) return false;
  start_module(std::to_string(state.host_block).c_str());
  if (command_word_count < 2) return false;
  *data_name = command_words[1];
  DATA_SET ds{};
  if (data_open_read_only(command_words[1], &ds) < 0) return false;
  for (int i = 0; i < ds.var_count; ++i)
    names->emplace_back(text_trim_right(ds.var_names[i] != nullptr ? ds.var_names[i] : ""));
  data_close(&ds);
  arena_detach();
  return true;
}

}  // namespace

bool edhost_variable_hint(const HostConfig& config, const std::string& message,
                          VariableHint* hint) {
  std::vector<std::string> names;
  if (!missing_variable(message, &hint->written) ||
      !data_set_names(config, &hint->data_name, &names))
    return false;
  for (size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i)
    hint->names += (i == 0 ? "" : " ") + names[i];
  if (names.size() > NAMES_SHOWN)
    hint->names +=
        " ... (" + std::to_string(names.size() - NAMES_SHOWN) + " more; tmk info lists them)";
  if (names.empty()) hint->names = "none";
  for (const std::string& v : names) {
    if (v.compare(0, NAME_COMPARED, hint->written, 0, NAME_COMPARED) == 0 ||
        !same_but_case(v, hint->written))
      continue;
    hint->same_but_case = v;
    break;
  }
  return true;
}

std::vector<std::string> edhost_variable_hint_lines(const VariableHint& hint) {
  std::vector<std::string> lines = {"the variables of " + hint.data_name + " are: " + hint.names};
  if (!hint.same_but_case.empty())
    lines.push_back(hint.same_but_case + " differs from " + hint.written +
                    " only by case: names are compared exactly, case included");
  return lines;
}

namespace {

// A sum of weights as people write it (the exact value is in --tables).
std::string weights_text(double sum) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", sum);
  return text;
}

}  // namespace

std::vector<std::string> edhost_table_notes(const RunTables& run) {
  std::vector<std::string> notes;
  for (const Json& t : run.tables) {
    const std::string table = "TABLE " + t[table_key::name].text + ": ";
    const Json& whole = t[table_key::weights_whole];
    if (whole.type == Json::Type::boolean && !whole.boolean)
      notes.push_back(table +
                      "weights are not whole numbers; the counts are truncated as they are added "
                      "(N=" +
                      t[table_key::n].text + ", the weights sum to " +
                      weights_text(t[table_key::weights_sum].number) + ")");
    if (t[table_key::wider_than_mask].type == Json::Type::string) {
      const std::string& value = t[table_key::wider_than_mask].text;
      notes.push_back(table + "the value " + value + " is wider than the mask " + t[table_key::mask].text +
                      " and runs into the column before it; a mask of " +
                      std::to_string(value.size()) + " characters or more in CELL keeps it apart");
    }
  }
  return notes;
}
