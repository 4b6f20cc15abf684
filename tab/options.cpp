// options.cpp - the WEIGHT and CELL specifications of a TAB run.
//
// WEIGHT=variable weights every observation by the variable's value.
// CELL=variable[,mask[,SUM|FSUM]] (or CELL=1, the constant 1) asks for
// tables of sums, means and SDs of the variable by cells instead of the
// frequency tables.
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "tab/tab_globals.h"
#include "text/text.h"

int weight_var = -1;
int cell_var = -1;
char cell_mask[32];
int cell_stat;

namespace {

int report_cell_error() { return error_report("\nError in CELL specification!"); }

// A string variable has no sums or means.  The edit field's tables type
// every variable as text and are read as numbers where they hold them, so
// only the kinds that store a type are looked at.
bool is_string_cell(int var) {
  return tab_data.kind != KIND_EDIT_TABLE && tab_data.var_types != nullptr &&
         tab_data.var_types[var] != nullptr && tab_data.var_types[var][0] == 'S';
}

}  // namespace

int read_weight() {
  weight_var = -1;
  const int i = spec_find("WEIGHT");
  if (i < 0) return 1;
  // varfind looks at 8 characters at most, so a value cut to 255 finds the
  // same variable as the whole one.
  char value[LINE_BYTES];
  std::snprintf(value, sizeof value, "%s", spec_values[i]);
  const int var = varfind(&tab_data, value);
  if (var < 0) return -1;
  weight_var = var;
  return 1;
}

int read_cell_spec() {
  cell_var = -1;
  cell_mask[0] = '\0';
  cell_stat = 0;
  const int i = spec_find("CELL");
  if (i < 0) return 1;
  if (std::strlen(spec_values[i]) > SPEC_VALUE_LIMIT) return report_cell_error();
  char value[LINE_BYTES];
  std::strcpy(value, spec_values[i]);
  char* words[3];
  const int n = split_words(value, words, 3);
  if (n == 0) return report_cell_error();
  if (std::strcmp(words[0], "1") == 0) {
    cell_var = CELL_CONSTANT_ONE;
  } else {
    const int var = varfind(&tab_data, words[0]);
    if (var < 0) return -1;
    if (is_string_cell(var))
      return error_report_f("\nCELL only for numeric variables!\n%.8s is a string variable!",
                            words[0]);
    cell_var = var;
  }
  if (n >= 2) {
    // A mask wider than the 31 characters cell_mask holds is no mask of a
    // table column: refused rather than cut.
    if (std::strlen(words[1]) > sizeof cell_mask - 1) {
      cell_var = -1;
      return report_cell_error();
    }
    std::strcpy(cell_mask, words[1]);
  }
  if (n == 3) {
    if (text_equal_ignoring_case(words[2], "SUM"))
      cell_stat = 1;
    else if (text_equal_ignoring_case(words[2], "FSUM"))
      cell_stat = 2;
  }
  return 1;
}
