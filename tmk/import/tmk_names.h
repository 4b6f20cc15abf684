// tmk_names.h - variable names that fit a data file: at most 8 characters,
// each name unique, and the map back to the names they were made from.
//
// A data file holds names of 8 characters, and a variable is found by at
// most the first 8 characters of the name written (compared exactly), so a
// longer name of a source (a CSV header, another program's file) is
// shortened: its first 8 characters when no other variable has them and no
// other long name starts with them; when several long names share their
// first 8 characters, each gets a start with "_1", "_2", ... added
// (EDUCATION_LEVEL and EDUCATION_YEARS become EDUCAT_1 and EDUCAT_2), so
// that neither long name written in a command finds the other's data; when
// a kept name takes them, a start with "_2", "_3", ....  A name of at most 8
// characters stays as it is unless it holds a blank, a comma or a "=", which
// end a word in a command: blanks around the name are dropped (" AGE" is AGE)
// and the others become "_" in every name made (MY VAR is MY_VAR, and the
// NAME line below can be read back); a later copy of a name already taken is
// renamed like a long one.  A name that is empty or blanks only (R's
// write.csv heads its row names so, and a comma at the end of a header line
// leaves one) gets the name V and its column's number (V1 for the first),
// made unique like the others.
//
// The map is kept in the data file's text lines, one NAME line per renamed
// variable (the format of every text line is told in tmk_meta.h).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t TMK_NAME_WIDTH = 8;        // the bytes of a name in a data file
constexpr char TMK_UNNAMED_PREFIX[] = "V";  // + the column's number: a name for a blank one

struct TmkRenamed {
  std::string short_name;  // the name in the data file
  std::string long_name;   // the source's name
};

// One name per source name, in the same order; renamed gets the variables
// whose name was changed, in order (it may be null).
std::vector<std::string> tmk_short_names(const std::vector<std::string>& names,
                                         std::vector<TmkRenamed>* renamed);

// The NAME line of one renamed variable, and the renamed variables that text
// lines name (read by tmk_meta_facts; lines of other kinds are skipped).  A
// source's name that is empty or ends in a blank is kept quoted (tmk_meta.h).
std::string tmk_name_line(const TmkRenamed& r);
std::vector<TmkRenamed> tmk_names_from_lines(const std::vector<std::string>& text_lines);

// Whether a source's name is empty or blanks only, and a source's name as the
// map prints it: such a name in double quotes (""), any other as it is.
bool tmk_blank_name(const std::string& name);
std::string tmk_source_name_shown(const std::string& name);
