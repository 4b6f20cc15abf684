// tables_about.cpp - what every form of a --tables report says of itself
// (the field, the commands, the data sets, the specifications, the time and
// the program), and the values as the text tables' masks show them.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tables/tables.h"
#include "hostlink/hostlink.h"

#ifndef TABSTAT_VERSION
// Stands in when the build defines no version. The value has to be a string literal, because
// EDHOST_VERSION_TEXT joins it to the text before it by adjacency.
#define TABSTAT_VERSION "unknown"
#endif

const char* const EDHOST_VERSION_TEXT = "edhost (tabstat) " TABSTAT_VERSION;

// A non-empty SOURCE_DATE_EPOCH replaces the clock and is broken down in UTC, so repeated runs
// give the same text. Otherwise the current time is shown in the local zone with that zone's
// offset.
std::string tables_created_now() {
  time_t now = ::time(nullptr);
  struct tm at {};
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const bool fixed = epoch != nullptr && *epoch != '\0';
  if (fixed) now = static_cast<time_t>(std::strtoll(epoch, nullptr, 10));
  if (fixed) ::gmtime_r(&now, &at);
  else ::localtime_r(&now, &at);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &at);
  // tm_gmtoff counts seconds east of UTC, so this is the offset in minutes: 19800 gives 330, shown
  // as +05:30.
  const long offset = fixed ? 0 : at.tm_gmtoff / 60;
  char zone[40];
  // The sign is printed apart and taken off before the division, so that neither part carries a
  // minus: -210 minutes gives -03:30.
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return std::string(text) + zone;
}

// Drops the first character whatever it is; a line of one character or none, or one with only
// blanks after it, gives "". Blanks inside the text stay.
std::string edhost_command_text(const std::string& line) {
  std::string text = line.size() > 1 ? line.substr(1) : "";
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Commands have to be added in the order they ran: each one's tables go to the end of the report,
// so its range starts where the previous one stopped. The first and count that the caller passes
// are overwritten.
void tables_add_command(RunTables* run, const ReportCommand& command,
                        const std::string& scratch_path) {
  ReportCommand c = command;
  c.first = run->tables.size();
  std::string text;
  // An empty path or an unreadable file still records the command, with a count of 0, so that the
  // report can show how it ended.
  if (!scratch_path.empty() && edhost_read_file(scratch_path, &text).status == 0) {
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) break;  // cut short: the module was stopped while writing
      std::string line = text.substr(start, end - start);
      start = end + 1;
      Json table;
      if (!json_parse(line, &table) || table.type != Json::Type::object) continue;
      // Both vectors grow together and only after the checks, so lines[k] and tables[k] are the
      // same table. The line is moved last because json_parse reads it first.
      run->lines.push_back(std::move(line));
      run->tables.push_back(std::move(table));
    }
  }
  c.count = run->tables.size() - c.first;
  run->about.commands.push_back(std::move(c));
}

// Data set names are listed once each, in order of first appearance, and empty ones are skipped:
// tables of D, E and D in /a/field.txt give "field.txt: D, E". The names are returned already
// converted, so a caller must not convert the title again.
std::string report_title(const RunTables& run, FieldEncoding encoding) {
  const std::string& path = run.about.field_path;
  const size_t slash = path.rfind('/');
  std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> names;
  for (const Json& t : run.tables) {
    const std::string name = edhost_text_shown(t[table_key::data][table_key::name].text, encoding);
    bool known = name.empty();
    for (const std::string& n : names) known = known || n == name;
    if (!known) names.push_back(name);
  }
  for (size_t i = 0; i < names.size(); ++i) title += (i == 0 ? ": " : ", ") + names[i];
  return title;
}

std::string report_data_text(const Json& table) {
  const Json& data = table[table_key::data];
  if (data.type != Json::Type::object) return "";
  std::string text = data[table_key::name].text + " (" + data[table_key::kind].text;
  // Without a file member the text reads, for a kind "edit table", "D (edit table in the field, 37
  // observations)". Names stay in the table's own encoding; the caller converts them.
  if (data.has(table_key::file)) text += " " + data[table_key::file].text;
  else text += " in the field";
  return text + ", " + data[table_key::observations].text + " observations)";
}

std::string report_flags(const Json& table) {
  std::string flags;
  if (table.has(table_key::weight)) flags = "weighted by " + table[table_key::weight].text;
  if (table[table_key::selected].type == Json::Type::boolean && table[table_key::selected].boolean) {
    std::string by;
    // The order is fixed here, not by the order of the specifications. When none of the three is
    // present the flag is just "selected".
    for (const char* name : {"IND", "CASES", "SELECT"})
      if (table[table_key::specifications].has(name))
        by +=
            (by.empty() ? "" : ", ") + std::string(name) + "=" + table[table_key::specifications][name].text;
    flags +=
        (flags.empty() ? "" : "; ") + std::string("selected") + (by.empty() ? "" : " by " + by);
  }
  return flags;
}

// A module error without a message falls through to the plain form, "status N", so the outcome is
// never empty.
std::string report_outcome(const ReportCommand& command) {
  if (command.status == EDHOST_MODULE_ERROR && !command.message.empty())
    return "error report: " + command.message;
  std::string text = "status " + std::to_string(command.status);
  return command.message.empty() ? text : text + ": " + command.message;
}

// The rules are tried in order: no number, a count, the table's mask, its width, and last an empty
// mask. A table with both a mask and a width therefore goes by the mask.
std::string shown_value(const Json& table, const std::string& statistic, const Json& value) {
  if (value.type != Json::Type::number) return "";
  const bool cell_table = table[table_key::kind].text == "cell";
  // counts as integers, the sums of the weights as they are: no mask is theirs
  if (statistic == table_key::count || statistic == table_key::weighted_count ||
      (!cell_table && table[table_key::kind].text == "counts"))
    return value.text;
  char out[LINE_BYTES];
  const Json& mask = table[table_key::mask];
  if (mask.type == Json::Type::string && !mask.text.empty())
    format_by_mask(value.number, mask.text.c_str(), out);
  else if (table[table_key::width].type == Json::Type::number)
    format_by_width(value.number, static_cast<int>(table[table_key::width].number), out);
  else format_by_mask(value.number, "", out);
  // The formatted text may be padded to its field: "   12.50 " has its first non-blank at 3 and
  // its last at 7, so 5 characters are kept.
  std::string text = out;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Works from the shown text, so the workbook keeps the decimals that the mask chose: "12.50" gives
// "0.00", "1.25E+03" gives "0.00E+00" and "37" gives "0". Text without a digit gives "General".
std::string shown_number_format(const std::string& text) {
  const size_t e = text.find_first_of("eE");
  const size_t point = text.find('.');
  // Counts the unbroken run of digits after position at, stopping before end, so the digits of an
  // exponent are not taken for decimals.
  const auto digits_after = [&text](size_t at, size_t end) {
    size_t n = 0;
    for (size_t i = at + 1; i < end && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      ++n;
    return n;
  };
  if (text.find_first_of("0123456789") == std::string::npos) return "General";
  if (e != std::string::npos) {
    const size_t decimals = point != std::string::npos && point < e ? digits_after(point, e) : 0;
    return decimals > 0 ? "0." + std::string(decimals, '0') + "E+00" : "0E+00";
  }
  if (point == std::string::npos) return "0";
  const size_t decimals = digits_after(point, text.size());
  return decimals > 0 ? "0." + std::string(decimals, '0') : "0";
}
