// tmk_ods.cpp - OpenDocument spreadsheets (.ods) as cells
// (tmk_book_cells.h): content.xml parsed as it inflates, its repeated rows
// and cells (table:number-rows-repeated, table:number-columns-repeated)
// given once for each time they stand, but only as far as a bound allows.
#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/book/tmk_book_cells.h"
#include "tmk/book/tmk_zipxml.h"

namespace {

// An archive whose mimetype entry differs from this in any byte is refused as another kind; one
// that has no such entry is still tried.
constexpr char MIMETYPE[] = "application/vnd.oasis.opendocument.spreadsheet";
constexpr char CONTENT[] = "content.xml";
// The namespaces as their URIs end.
constexpr std::string_view OFFICE = ":office:1.0", TABLE = ":table:1.0", TEXT = ":text:1.0",
                           STYLE = ":style:1.0", CALCEXT = ":calcext:1.0";
// Repeated rows and cells may stand for at most this many cells beyond
// those written, or TMK_ZIP_RATIO times as many as are written.
constexpr int64_t REPEATED_FLOOR = int64_t{1} << 24;

// Whether an element's name is local in the namespace whose URI ends so.
bool is(std::string_view name, std::string_view space, std::string_view local) {
  // A name comes as URI, bar, local name, so the last bar parts them. Only the URI's end is
  // compared: "...:table:1.0|table-row" is "table-row" in TABLE, whatever the URI begins with.
  const size_t bar = name.rfind('|');
  if (bar == std::string_view::npos || name.substr(bar + 1) != local) return false;
  const std::string_view uri = name.substr(0, bar);
  return uri.size() >= space.size() && uri.substr(uri.size() - space.size()) == space;
}

// A repeat count: 1 when it is not given, at most 2^30.
int64_t repeat_of(std::string_view text) {
  // Text that is no number, a number below 1 and one too large for int64_t all count as 1. The cap
  // of 2^30 keeps later products small: a row holds at most 16384 cells, so rows times cells stays
  // within 2^44.
  int64_t n = 1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || n < 1) return 1;
  return std::min<int64_t>(n, int64_t{1} << 30);
}

struct OdsBook {
  TmkZip zip;
};

// The sheets: the tables of the spreadsheet, hidden when their style says
// table:display="false".
std::string read_sheets(const TmkZip& zip, std::vector<TmkBookSheet>* sheets) {
  std::set<std::string> hidden_styles;
  std::vector<std::string> styles;
  // The properties stand inside their style element, so the name kept here tells which style a
  // display="false" belongs to.
  std::string style;  // the table style being read
  int depth = 0;      // of tables
  TmkXmlEvents events;
  events.start = [&](std::string_view name, const char** a) {
    if (is(name, STYLE, "style")) style = tmk_xml_attribute(a, "name", STYLE);
    if (is(name, STYLE, "table-properties") && tmk_xml_attribute(a, "display", TABLE) == "false")
      hidden_styles.insert(style);
    // Only outermost tables are sheets; a table nested in a cell just raises depth.
    // SheetParse::start counts the same way, and the two must agree, or a sheet's index would lead
    // to another sheet's cells.
    if (is(name, TABLE, "table") && depth++ == 0) {
      sheets->push_back({std::string(tmk_xml_attribute(a, "name", TABLE)), false, true});
      styles.emplace_back(tmk_xml_attribute(a, "style-name", TABLE));
    }
    return true;
  };
  events.end = [&](std::string_view name) {
    if (is(name, TABLE, "table")) --depth;
    return true;
  };
  const std::string why = tmk_zip_parse(zip, CONTENT, events);
  // Styles and sheets are joined by name once the parse is over, so their order in the file does
  // not matter. styles[k] belongs to (*sheets)[k] only because *sheets comes in empty.
  for (size_t k = 0; k < sheets->size(); ++k) (*sheets)[k].hidden = hidden_styles.count(styles[k]);
  return why;
}

// A cell of the row being read, kept until the row ends (for its repeats).
struct Held {
  // The text is owned here, since TmkBookCell carries only a view and a repeated row is given
  // again after the parser's own buffers have moved on.
  int64_t column = 0;
  TmkBookCell::Kind kind = TmkBookCell::Kind::empty;
  double number = 0;
  TmkBookTime time = TmkBookTime::none;
  std::string text;
};

// One sheet's parse.
struct SheetParse {
  size_t wanted = 0;
  const TmkBookCellSink* sink = nullptr;
  int64_t tables = 0;  // the tables begun
  int depth = 0;       // of tables
  bool active = false, done = false;
  // row is the first row the current table-row element stands for, and column the first column of
  // the next cell; both move on by the repeat counts.
  int64_t row = 0, rows_repeated = 1, column = 0;
  std::vector<Held> held;
  // the cell being read
  bool in_cell = false, text_given = false;
  int64_t columns_repeated = 1;
  Held cell;
  // annotation and paragraph are the elements now open; paragraphs counts those begun in this
  // cell, to know where a line break goes.
  int annotation = 0, paragraph = 0, paragraphs = 0;
  int64_t written = 0, repeated = 0;
  std::string fault;

  bool start(std::string_view name, const char** a);
  bool end(std::string_view name);
  void text(std::string_view piece) {
    // Text counts only inside a paragraph of the cell itself, not in a note, and not when the
    // string-value attribute gave it already. The 4 bytes over the bound let an overlong text stay
    // longer than the bound, so that cell_end still has something to cut.
    if (in_cell && annotation == 0 && paragraph > 0 && !text_given &&
        cell.text.size() < TMK_BOOK_TEXT_BYTES + 4)
      cell.text += piece;
  }
  void cell_start(const char** a);
  bool cell_end();
  bool row_end();
  bool count_repeats(int64_t copies);
};

bool SheetParse::start(std::string_view name, const char** a) {
  // With wanted = 1 the first outermost table compares 0 with 1 and stays inactive, the second
  // compares 1 with 1 and is read.
  if (is(name, TABLE, "table") && depth++ == 0) active = tables++ == int64_t(wanted);
  // Rows and cells of a nested table are passed over; they would otherwise clear held and reset
  // column in the middle of the outer row.
  if (!active || depth > 1) return true;
  if (is(name, TABLE, "table-row")) {
    rows_repeated = repeat_of(tmk_xml_attribute(a, "number-rows-repeated", TABLE));
    held.clear();
    column = 0;
  } else if (is(name, TABLE, "table-cell") || is(name, TABLE, "covered-table-cell")) {
    cell_start(a);
    return fault.empty();
  } else if (is(name, OFFICE, "annotation")) {
    // A note has paragraphs of its own; while this is above 0 they stay out of the cell's text.
    ++annotation;
  } else if (in_cell && annotation == 0) {
    if (is(name, TEXT, "p")) {
      // The paragraph is counted before the line break is added, because text() drops whatever
      // comes while paragraph is 0. Paragraphs "a" and "b" give "a\nb".
      ++paragraph;
      if (paragraphs++ > 0) text("\n");
    } else if (is(name, TEXT, "s")) {
      // A run of blanks is written as one element with a count; the count is capped before the
      // string is built, so a huge one costs no more than a full cell's text.
      text(std::string(size_t(std::min<int64_t>(
                           repeat_of(tmk_xml_attribute(a, "c", TEXT)), TMK_BOOK_TEXT_BYTES)),
                       ' '));
    } else if (is(name, TEXT, "tab")) {
      text("\t");
    } else if (is(name, TEXT, "line-break")) {
      text("\n");
    }
  }
  return true;
}

void SheetParse::cell_start(const char** a) {
  in_cell = true;
  text_given = false;
  annotation = paragraph = paragraphs = 0;
  columns_repeated = repeat_of(tmk_xml_attribute(a, "number-columns-repeated", TABLE));
  cell = Held{};
  cell.column = column;
  using Kind = TmkBookCell::Kind;
  const std::string_view type = tmk_xml_attribute(a, "value-type", OFFICE);
  bool formula = false, string_given = false;
  tmk_xml_attribute(a, "formula", TABLE, &formula);
  const std::string_view string_value = tmk_xml_attribute(a, "string-value", OFFICE, &string_given);
  bool read = true;
  // Tested before office:value-type, so the error wins over whatever type stands beside it. The
  // error's text is then gathered from the cell's paragraphs.
  if (tmk_xml_attribute(a, "value-type", CALCEXT) == "error") {
    cell.kind = Kind::error;
  } else if (type == "float" || type == "percentage" || type == "currency") {
    cell.kind = Kind::number;
    read = tmk_book_number(tmk_xml_attribute(a, "value", OFFICE), &cell.number);
  } else if (type == "date") {
    cell.kind = Kind::number;
    read = tmk_book_iso_days(tmk_xml_attribute(a, "date-value", OFFICE), &cell.number, &cell.time);
  } else if (type == "time") {
    cell.kind = Kind::number;
    cell.time = TmkBookTime::time;
    // A time is written as a duration: "PT13H45M00S" is 13.75 hours, so 13.75 / 24 = 0.5729 days.
    read = tmk_book_duration_days(tmk_xml_attribute(a, "time-value", OFFICE), &cell.number);
  } else if (type == "boolean") {
    const std::string_view b = tmk_xml_attribute(a, "boolean-value", OFFICE);
    cell.kind = Kind::boolean;
    cell.number = b == "true" || b == "1";
  } else if (type.empty() && formula) {
    // A formula without a value type has no saved result, which is kept apart from an empty cell.
    cell.kind = Kind::no_value;
  } else {  // a string, or text without a type
    // A blank cell also starts as text; if no paragraph fills it, cell_end finds the text empty
    // and drops it.
    cell.kind = Kind::text;
    if (string_given) cell.text = string_value, text_given = true;
  }
  // a formula whose text is an error's (as Gnumeric writes one) is that error
  for (const char* error : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"})
    if (formula && cell.kind == Kind::text && text_given && cell.text == error) cell.kind = Kind::error;
  if (!read && fault.empty())
    fault = "cell " + tmk_book_cell_name(row, column) + " holds a " + std::string(type) +
            " that cannot be read";
}

// Copies of cells beyond those written: false once they pass the bound.
bool SheetParse::count_repeats(int64_t copies) {
  // Called before the copies are made, so the bound limits the work and not just the result. A row
  // of 20 cells repeated 1000000 times adds 999999 * 20 = 19999980 copies, above the floor of
  // 16777216, and passes only if TMK_ZIP_RATIO times the cells written allows as many.
  repeated += copies;
  if (repeated <= std::max(REPEATED_FLOOR, TMK_ZIP_RATIO * written)) return true;
  fault = "its repeated rows and cells stand for more than " +
          std::to_string(std::max(REPEATED_FLOOR, TMK_ZIP_RATIO * written)) +
          " cells beyond the " + std::to_string(written) + " written (repeats may give " +
          std::to_string(TMK_ZIP_RATIO) + " times as many, or " + std::to_string(REPEATED_FLOOR) +
          "): " + TMK_ZIP_BOMB;
  return false;
}

bool SheetParse::cell_end() {
  in_cell = false;
  tmk_book_cut(&cell.text);
  const bool empty = cell.kind == TmkBookCell::Kind::empty ||
                     (cell.kind == TmkBookCell::Kind::text && cell.text.empty());
  // Empty cells only move the column on, so a long repeated blank tail is no fault and costs
  // nothing. A cell with content must fit with all its copies: column 16380 repeated 10 times
  // would end at 16390, past 16384.
  if (!empty) {
    if (column + columns_repeated > TMK_BOOK_MAX_COLUMNS) {
      fault = "cell " + tmk_book_cell_name(row, column) + " lies beyond the sheet's " +
              std::to_string(TMK_BOOK_MAX_COLUMNS) + " columns";
      return false;
    }
    ++written;
    if (!count_repeats(columns_repeated - 1)) return false;
    for (int64_t k = 0; k < columns_repeated; ++k) {
      held.push_back(cell);
      held.back().column = column + k;
    }
  }
  // The clamp lies one past the bound: column cannot grow without limit, yet a later cell with
  // content still fails the check above.
  column = std::min(column + columns_repeated, TMK_BOOK_MAX_COLUMNS + 1);
  return fault.empty();
}

bool SheetParse::row_end() {
  // A row without content only moves row on, however often it repeats; the bound on rows is
  // checked only where there are cells to give.
  if (!held.empty()) {
    if (row + rows_repeated > TMK_BOOK_MAX_ROWS) {
      fault = "row " + std::to_string(row + rows_repeated) + " lies beyond the sheet's " +
              std::to_string(TMK_BOOK_MAX_ROWS) + " rows";
      return false;
    }
    if (!count_repeats((rows_repeated - 1) * int64_t(held.size()))) return false;
    // Each copy of the row is given whole before the next begins, which keeps the rows ascending
    // as the sink expects; this is why cells wait in held until the row ends.
    for (int64_t r = 0; r < rows_repeated; ++r)
      for (const Held& h : held) {
        TmkBookCell c;
        c.kind = h.kind;
        c.number = h.number;
        c.time = h.time;
        // A view into held, which stays unchanged until the next row begins.
        c.text = h.text;
        if (!(*sink)(row + r, h.column, c)) return false;
      }
  }
  row = std::min(row + rows_repeated, TMK_BOOK_MAX_ROWS + 1);
  return true;
}

bool SheetParse::end(std::string_view name) {
  // depth falls for every table, wanted or not, so the decrement must come before the test of
  // active. Returning false at the wanted table's end stops the parse there.
  if (is(name, TABLE, "table") && --depth == 0 && active) return active = false, done = true, false;
  if (!active || depth > 1) return true;
  // Paragraphs are counted down under the same condition as they were counted up, so those of a
  // note touch neither count.
  if (is(name, OFFICE, "annotation")) --annotation;
  else if (is(name, TEXT, "p") && in_cell && annotation == 0) --paragraph;
  else if (is(name, TABLE, "table-cell") || is(name, TABLE, "covered-table-cell")) return cell_end();
  else if (is(name, TABLE, "table-row")) return row_end();
  return true;
}

std::string read_cells(const OdsBook& book, size_t sheet, const TmkBookCellSink& sink) {
  SheetParse p;
  p.wanted = sheet;
  p.sink = &sink;
  TmkXmlEvents events;
  events.start = [&p](std::string_view name, const char** a) { return p.start(name, a); };
  events.end = [&p](std::string_view name) { return p.end(name); };
  events.text = [&p](std::string_view text) { return p.text(text), true; };
  const std::string why = tmk_zip_parse(book.zip, CONTENT, events);
  // A fault found in the cells is reported ahead of the parser's own message, as it names the cell
  // or row.
  if (!p.fault.empty()) return tmk_book_damaged(CONTENT + (": " + p.fault));
  return why.empty() ? "" : tmk_book_damaged(why);
}

// Whether the manifest says that a part is encrypted (a password-protected
// document): "" or what is wrong with it.
std::string read_encrypted(const TmkZip& zip, bool* encrypted) {
  *encrypted = false;
  const std::string manifest = "META-INF/manifest.xml";
  if (!tmk_zip_has(zip, manifest)) return "";
  TmkXmlEvents events;
  events.start = [encrypted](std::string_view name, const char**) {
    if (tmk_xml_local(name) == "encryption-data") *encrypted = true;
    // One encrypted part is enough, so the parse stops at the first; a file without a manifest
    // passes as not encrypted.
    return !*encrypted;
  };
  return tmk_zip_parse(zip, manifest, events);
}

}  // namespace

std::string tmk_ods_open(const std::string& path, TmkBookReader* reader) {
  // Shared, because the cells function below keeps the archive for as long as the reader or a copy
  // of it lives.
  auto book = std::make_shared<OdsBook>();
  std::string why = tmk_zip_open(path, &book->zip);
  if (!why.empty()) return tmk_book_damaged("it is no zip archive, as an .ods is (" + why + ")");
  std::string mimetype;
  if (tmk_zip_has(book->zip, "mimetype")) {
    why = tmk_zip_head(book->zip, "mimetype", 200, &mimetype);
    if (why.empty() && mimetype != MIMETYPE)
      return "it is an OpenDocument file of another kind (" + mimetype +
             "), not a spreadsheet";
  }
  bool encrypted = false;
  if (why.empty()) why = read_encrypted(book->zip, &encrypted);
  // Encryption is settled before content.xml is touched, whose bytes would then not parse as XML
  // and look like damage.
  if (encrypted) return tmk_book_encrypted();
  if (why.empty() && !tmk_zip_has(book->zip, CONTENT)) why = "it holds no content.xml";
  if (why.empty()) why = read_sheets(book->zip, &reader->sheets);
  if (why.empty() && reader->sheets.empty()) why = "its content holds no sheets";
  if (!why.empty()) return tmk_book_damaged(why);
  reader->cells = [book](size_t sheet, const TmkBookCellSink& sink) {
    return read_cells(*book, sheet, sink);
  };
  return "";
}
