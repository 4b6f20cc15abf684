// tmk_meta.h - what a data file says about its variables beyond their names
// and types: the original long names, variable labels, value labels, what was
// declared missing and the display formats of the file it was imported from.
//
// This is the neutral description that the importers of other programs'
// files fill in (tmk_readstat.h) and that info, classes and export read.  It
// is kept in the data file's text lines, one fact per line, so that a data
// file carries it alone.  Every line begins with a keyword and the short name
// of its variable (the name in the data file); the rest of the line is the
// fact, its last field running to the end of the line:
//
//   NAME     NAME LONG         the source's name, when it was shortened
//   FORMAT   NAME FMT          the source's display format (F8.2, DATE11, %td)
//   LABEL    NAME TEXT         the variable label
//   MISSING  NAME WHAT         one declaration, as "99", "90 THRU 99",
//                              "LO THRU 0", "97 THRU HI", 'text', or ".a"
//                              for a special missing code that was met
//   VALUE    NAME KEY TEXT     a value label: KEY is the number ("%.17g"),
//                              a quoted text ('M', quotes doubled inside),
//                              or ".a" for a special missing code
//   CODES    NAME              its values are codes of texts (tmk import
//                              --codes): each value's label is its text
//
// A NAME line's LONG is quoted ('', ' x ', quotes doubled inside) when it is
// empty, ends in a blank or begins with a quote, so that it reads back as it
// was.  Texts are stored as Latin-1 bytes, as the data file holds its strings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TmkValueLabel {
  bool is_text = false;    // key is a text (a string variable's value)
  double number = 0;       // the numeric key
  std::string text;        // the text key
  char tag = 0;            // a special missing code's letter (.a to .z), or 0
  std::string label;
};

struct TmkMissing {
  enum class Kind { value, range, text, tag } kind = Kind::value;
  double lo = 0, hi = 0;   // value: lo; range: lo to hi (either may be infinite)
  std::string text;        // text
  char tag = 0;            // tag: the letter of .a to .z, or '_' for SAS ._
};

struct TmkVariableMeta {
  std::string name;        // the short name in the data file
  std::string long_name;   // the source's name when it differs, else ""
  std::string label;
  std::string format;
  std::vector<TmkMissing> missing;
  std::vector<TmkValueLabel> labels;
  bool coded = false;  // the values stand for the texts of their labels
};

struct TmkFileMeta {
  std::vector<TmkVariableMeta> vars;  // in the data file's order
  std::vector<std::string> source;    // facts of where the data came from ("SOURCE sqlite:x.db"),
                                      // written ahead of the variables' lines
};

// The width of the text lines that an import writes.
constexpr int TMK_TEXT_LINE_WIDTH = 80;

// The text lines that keep meta, each at most width bytes (longer facts are
// cut at width).
std::vector<std::string> tmk_meta_lines(const TmkFileMeta& meta, int width);

// The facts of a data file's text lines: trailing blanks removed, the lines
// that continue one ("+ ") joined to it, each split at its first two blanks;
// lines without a keyword and a name are skipped.  Every reader of the lines
// reads them through this.
struct TmkFact {
  std::string keyword, name, rest;
};
std::vector<TmkFact> tmk_meta_facts(const std::vector<std::string>& lines);

// Reads meta back from a data file's text lines (tmk_meta_facts); lines it
// does not know are skipped.  var_names are the short names, in
// file order, so that every variable has its entry.
TmkFileMeta tmk_meta_parse(const std::vector<std::string>& lines,
                           const std::vector<std::string>& var_names);

// A source's name as a NAME line writes it, and the name that a NAME line's
// rest gives.
std::string tmk_meta_name_text(const std::string& long_name);
std::string tmk_meta_name_read(const std::string& rest);

// A declared missing value as the MISSING line writes it.
std::string tmk_missing_text(const TmkMissing& m);
// A number as the lines write it: the shortest text that reads back the same.
std::string tmk_number_text(double x);

// The text that a value of a coded variable stands for (its label), or
// nullptr when the variable is not coded or the value has no label.
const std::string* tmk_coded_text(const TmkVariableMeta& var, double value);

// The facts of meta for "tmk info": the original names and labels, the
// formats, what was declared missing and how many value labels each variable
// has.  Nothing when meta holds nothing.
std::string tmk_meta_summary(const TmkFileMeta& meta);

// Class specifications from value labels.
//
// For a numeric variable whose labelled values are v1 < v2 < ... < vk (those
// declared missing left out), the limits are v1, v1(L1), v2(L2), ..., vk(Lk):
// the first class holds v1 alone, each further class the values above the
// labelled value before it up to its own.  Where the data hold values between
// two labelled values, below v1 or above vk, a limit at the nearest such
// value (labelled "other") keeps them out of the labelled classes.  For a
// string variable the classes are /value(label), and "/-(other)" when the
// data hold values without a label.
//
// A label is cut to label_width characters and its blanks, commas, "=" and
// parentheses replaced, so that the line reads back as the same classes.
// What the data hold besides the labelled values, gathered in one pass by
// tmk_observe_number and tmk_observe_text after tmk_observe_start.
struct TmkObserved {
  std::vector<double> keys;     // the labelled values that are not missing, ascending
  std::vector<double> gap_max;  // per gap (below keys[0], between keys, above the
                                // last): the largest value met there, or NaN
  double low = 0;               // the smallest value met below keys[0] (with gap_max[0])
  bool other_text = false;      // a text without a label was met
};
void tmk_observe_start(const TmkVariableMeta& var, TmkObserved* seen);
void tmk_observe_number(TmkObserved* seen, double x);
void tmk_observe_text(const TmkVariableMeta& var, TmkObserved* seen, const std::string& value);
// The value of the specification NAME=value, or "" when the variable has no
// usable labels; why says what was left out (labels of texts that a class
// cannot hold), or "" when nothing was.
std::string tmk_label_classes(const TmkVariableMeta& var, bool is_text, const TmkObserved& seen,
                              int label_width, std::string* why);
// The label width that class specifications are made with: labels longer
// than this would widen a table's columns past what a screen shows well.
constexpr int TMK_CLASS_LABEL_WIDTH = 16;
// A label as a class word can hold it: at most width characters, blanks as
// "_", commas as ";", "=" as ":", "(" and ")" as "[" and "]".
std::string tmk_class_label(const std::string& label, int width);
