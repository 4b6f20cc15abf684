// tmk_values.cpp - what the commands read from an open data file: its text
// lines, and the values of every variable gathered in one pass.
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "data/data_layer.h"
#include "text/text.h"
#include "tmk/commands/tmk.h"

std::string tmk_trimmed(const char* text) { return std::string(text_trim_right(text)); }

std::vector<std::string> tmk_text_lines(const DATA_FILE& df) {
  std::vector<std::string> lines;
  if (!df.text_lines) return lines;
  lines.reserve(size_t(df.text_count));
  for (int k = 0; k < df.text_count; ++k) lines.push_back(tmk_trimmed(df.text_lines[k]));
  return lines;
}

std::vector<TmkValues> tmk_file_values(DATA_FILE* df) {
  std::vector<TmkValues> values(size_t(df->var_count));
  for (int i = 0; i < df->var_count; ++i) {
    values[size_t(i)].name = tmk_trimmed(df->var_names[i]);
    values[size_t(i)].is_text = df->var_types[i][0] == 'S';
    values[size_t(i)].single = df->var_types[i][0] == '4';
  }
  char field[DATA_FILE_MAX_FIELD + 1];  // a field and its NUL
  for (int32_t obs = 1; obs <= df->obs_count; ++obs) {
    for (int i = 0; i < df->var_count; ++i) {
      TmkValues& v = values[size_t(i)];
      if (v.is_text) {
        data_file_read_field(df, obs, i, field);
        tmk_values_add_text(&v, tmk_trimmed(field));
        continue;
      }
      double x = MISSING_VALUE;
      data_file_read_value(df, obs, i, &x);
      if (x == MISSING_VALUE) tmk_values_add_missing(&v);
      else tmk_values_add_number(&v, x);
    }
  }
  return values;
}
