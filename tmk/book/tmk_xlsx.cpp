// tmk_xlsx.cpp - Office Open XML workbooks (.xlsx, .xlsm) as cells
// (tmk_book_cells.h): the workbook's parts found through its relationships,
// the shared strings and the cell formats read once, each sheet parsed as
// it inflates.
#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/book/tmk_book_cells.h"
#include "tmk/book/tmk_zipxml.h"

namespace {

// Days from 1899-12-30 to 1904-01-01, where a workbook of the 1904 date
// system counts from.
constexpr double DAYS_TO_1904 = 1462;

// A cell format made ready once: time is worked out from format when the styles are read, so a
// cell only looks it up by its index.
struct Style {
  TmkBookTime time = TmkBookTime::none;
  std::string format;
};

struct XlsxBook {
  TmkZip zip;
  // Runs parallel to the reader's sheets: both get an entry for each sheet element, so that one
  // index serves both.
  std::vector<std::string> sheet_parts;  // per sheet, its part ("" for no worksheet)
  std::string strings_part, styles_part;
  bool date1904 = false;
  bool loaded = false;       // the shared strings and the styles are read
  // String k is the bytes from starts[k] up to starts[k + 1], so n strings need n + 1 starts:
  // "ab", "" and "c" give the pool "abc" and the starts 0, 2, 2, 3. Cells hand out views into the
  // pool, so it must not change while a sheet is read.
  std::string pool;          // the shared strings, one after the other
  std::vector<size_t> starts;  // where each begins in pool, and the end
  std::vector<Style> styles;   // per cell format (cellXfs)
};

// The namespace is left out of account, as the transitional and the strict form of the format use
// different URIs for the same elements.
bool is_local(std::string_view name, std::string_view local) {
  return tmk_xml_local(name) == local;
}

// A part's name from a relationship's target, seen from the directory dir
// ("xl/"): "/xl/x.xml" is taken from the root, "../" steps up.
std::string resolve(const std::string& dir, std::string_view target) {
  // From "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", "/xl/styles.xml"
  // becomes "xl/styles.xml" and "../a.xml" becomes "a.xml".
  std::string whole = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                          : dir + std::string(target);
  std::vector<std::string> parts;
  size_t at = 0;
  // The last part ends at whole.size(), which puts at one past it and ends the loop.
  while (at <= whole.size()) {
    size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string part = whole.substr(at, slash - at);
    if (part == "..") {
      // A step above the root is ignored, so the name cannot leave the archive's root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string name;
  for (const std::string& part : parts) name += (name.empty() ? "" : "/") + part;
  return name;
}

// The slash is kept, so that directory and file name can simply be joined; a part at the root
// gives "".
std::string dir_of(const std::string& part) {
  const size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

struct Relation {
  std::string type, target;  // target resolved to a part's name
};

// The relationships of a part (by their ids): "" or what is wrong.
std::string read_relations(const TmkZip& zip, const std::string& part,
                           std::map<std::string, Relation>* out) {
  const std::string dir = dir_of(part);
  // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels"; for the package itself, given as
  // "", it is "_rels/.rels".
  const std::string rels = dir + "_rels/" + part.substr(dir.size()) + ".rels";
  // A part without a relationships file simply has none; that is not a fault.
  if (!tmk_zip_has(zip, rels)) return "";
  TmkXmlEvents events;
  events.start = [&](std::string_view name, const char** a) {
    // An external target is an address outside the archive, which resolve would turn into a
    // meaningless part name.
    if (is_local(name, "Relationship") && tmk_xml_attribute(a, "TargetMode") != "External")
      (*out)[std::string(tmk_xml_attribute(a, "Id"))] = {
          std::string(tmk_xml_attribute(a, "Type")), resolve(dir, tmk_xml_attribute(a, "Target"))};
    return true;
  };
  return tmk_zip_parse(zip, rels, events);
}

// Only the type's end is compared, because the transitional and strict forms begin their type URIs
// differently and end them alike.
bool type_is(const Relation& r, std::string_view kind) {
  return r.type.size() >= kind.size() && r.type.compare(r.type.size() - kind.size(), kind.size(),
                                                        kind) == 0;
}

// The workbook part that the package's relationships name.
std::string workbook_part(const TmkZip& zip, std::string* why) {
  std::map<std::string, Relation> root;
  *why = read_relations(zip, "", &root);
  for (const auto& [id, r] : root)
    if (type_is(r, "/officeDocument")) return r.target;
  // The usual place, tried when no relationship names the part; tmk_xlsx_open checks that it is
  // there.
  return "xl/workbook.xml";
}

// The sheets of workbook.xml and the date system: "" or what is wrong.
std::string read_workbook(const std::string& part, XlsxBook* book,
                          std::vector<TmkBookSheet>* sheets) {
  std::map<std::string, Relation> relations;
  // The relationships come first, because each sheet element looks up its part by id while the
  // workbook is parsed.
  std::string why = read_relations(book->zip, part, &relations);
  if (!why.empty()) return why;
  TmkXmlEvents events;
  events.start = [&](std::string_view name, const char** a) {
    if (is_local(name, "workbookPr")) {
      const std::string_view v = tmk_xml_attribute(a, "date1904");
      book->date1904 = v == "1" || v == "true";
    } else if (is_local(name, "sheet")) {
      TmkBookSheet sheet;
      sheet.name = tmk_xml_attribute(a, "name");
      // A state that is given and is not "visible" hides the sheet, so "veryHidden" counts as well
      // as "hidden".
      sheet.hidden = !tmk_xml_attribute(a, "state").empty() &&
                     tmk_xml_attribute(a, "state") != "visible";
      const auto r = relations.find(std::string(tmk_xml_attribute(a, "id", "relationships")));
      // A chart sheet, or one whose id leads nowhere, keeps its place in the list with an empty
      // part, so the sheets after it keep their indexes.
      sheet.worksheet = r != relations.end() && type_is(r->second, "/worksheet");
      book->sheet_parts.push_back(sheet.worksheet ? r->second.target : "");
      sheets->push_back(sheet);
    }
    return true;
  };
  why = tmk_zip_parse(book->zip, part, events);
  for (const auto& [id, r] : relations) {
    if (type_is(r, "/sharedStrings")) book->strings_part = r.target;
    if (type_is(r, "/styles")) book->styles_part = r.target;
  }
  return why;
}

// The text of a string as a workbook escapes it: "_x000D_" is the
// character U+000D ("_x005F_" a "_").
std::string unescaped(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    unsigned code = 0;
    // An escape takes 7 bytes: "_x", four hexadecimal digits and "_". from_chars must stop exactly
    // at the closing "_", so "_x00G1_" is copied as it stands.
    if (text.compare(k, 2, "_x") == 0 && k + 7 <= text.size() && text[k + 6] == '_' &&
        std::from_chars(text.data() + k + 2, text.data() + k + 6, code, 16).ptr ==
            text.data() + k + 6) {
      // The code is written as UTF-8 in one, two or three bytes; four hexadecimal digits reach no
      // further than U+FFFF.
      if (code < 0x80) {
        out += char(code);
      } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
      } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
      }
      // With the loop's own step this passes the 7 bytes. What was decoded is not looked at again,
      // so "_x005F_x000D_" gives the plain text "_x000D_" and not a carriage return.
      k += 6;
    } else {
      out += text[k];
    }
  }
  return out;
}

// The text of a rich or plain string (<si>, <is>): its <t> elements, not
// those of its phonetic runs (<rPh>).
struct StringText {
  // The open phonetic runs; their text tells how the string is read aloud and would otherwise be
  // mixed into the string.
  int phonetic = 0;
  bool in_t = false;
  std::string text;
  void start(std::string_view name) {
    if (is_local(name, "rPh")) ++phonetic;
    if (is_local(name, "t") && phonetic == 0) in_t = true;
  }
  void end(std::string_view name) {
    if (is_local(name, "rPh")) --phonetic;
    if (is_local(name, "t")) in_t = false;
  }
  void add(std::string_view piece) {
    // Gathering goes a little past the bound, so that take() can still tell that a text is too
    // long and cut it at a character's start.
    if (in_t && text.size() < TMK_BOOK_TEXT_BYTES + 4) text += piece;
  }
  std::string take() {
    // Escapes are resolved before the cut, since the bound is meant for the bytes kept and an
    // escape shrinks from 7 bytes to at most 3.
    std::string t = unescaped(text);
    tmk_book_cut(&t);
    text.clear();
    return t;
  }
};

std::string read_strings(XlsxBook* book) {
  // The first start stands even when there are no strings, so starts.size() - 1 is their number
  // and cell_end's range check needs no special case.
  book->starts.assign(1, 0);
  if (book->strings_part.empty() || !tmk_zip_has(book->zip, book->strings_part)) return "";
  StringText s;
  TmkXmlEvents events;
  events.start = [&](std::string_view name, const char**) { return s.start(name), true; };
  events.text = [&](std::string_view text) { return s.add(text), true; };
  events.end = [&](std::string_view name) {
    s.end(name);
    // An entry without text still adds a start, because cells name strings by their place in the
    // list.
    if (is_local(name, "si")) {
      book->pool += s.take();
      book->starts.push_back(book->pool.size());
    }
    return true;
  };
  return tmk_zip_parse(book->zip, book->strings_part, events);
}

// What a number format shows: a date, a time, both or neither.  Its first
// section counts; quoted texts, escaped characters and [colours] are
// skipped; "m" is minutes after an hour or before a second, else a month.
TmkBookTime format_time(std::string_view code) {
  bool date = false, time = false;
  std::string letters;  // its y, d, h, s and m, each run as one
  for (size_t k = 0; k < code.size(); ++k) {
    const char c = char(std::tolower(static_cast<unsigned char>(code[k])));
    // The sections after a ";" are for negative numbers, zero and text, and do not decide what the
    // format shows.
    if (c == ';') break;
    if (c == '"') {
      k = code.find('"', k + 1);
      if (k == std::string_view::npos) break;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after each of these is a literal, a width or a filler, so a "d" or "m" there
      // is no part of a date.
      ++k;
    } else if (c == '[') {
      const char first = k + 1 < code.size() ? char(std::tolower(code[k + 1])) : 0;
      time = time || first == 'h' || first == 'm' || first == 's';  // elapsed: [h]:mm
      k = code.find(']', k);
      if (k == std::string_view::npos) break;
    } else if (code.substr(k, 5) == "AM/PM" || code.substr(k, 5) == "am/pm" ||
               code.substr(k, 3) == "A/P" || code.substr(k, 3) == "a/p") {
      // Caught before the letters below, because the "M" of "AM/PM" would otherwise be taken for a
      // month. The step of 2 or 4 and the loop's own pass 3 or 5 characters.
      time = true;
      k += code[k + 1] == '/' ? 2 : 4;
    } else if ((c == 'y' || c == 'd' || c == 'h' || c == 's' || c == 'm') &&
               (letters.empty() || letters.back() != c)) {
      // "yyyy-mm-dd" leaves "ymd", and "m/d/yy h:mm" leaves "mdyhm", so a letter's neighbours here
      // are the nearest other fields.
      letters += c;
    }
  }
  // In "mdyhm" the first "m" stands before "d" and is a month, the last follows "h" and is
  // minutes, so the format shows a date and a time. In "ms", from "mm:ss", the "m" is minutes
  // because "s" follows.
  for (size_t k = 0; k < letters.size(); ++k) {
    const char c = letters[k];
    const bool minutes =
        c == 'm' && ((k > 0 && letters[k - 1] == 'h') || (k + 1 < letters.size() && letters[k + 1] == 's'));
    if (c == 'h' || c == 's' || minutes) time = true;
    else date = true;
  }
  return date && time ? TmkBookTime::datetime : date ? TmkBookTime::date
                                              : time ? TmkBookTime::time
                                                     : TmkBookTime::none;
}

// The formats that a workbook need not write out.
std::string builtin_format(int id) {
  static const std::map<int, const char*> formats = {
      {14, "mm-dd-yy"},    {15, "d-mmm-yy"},    {16, "d-mmm"},       {17, "mmm-yy"},
      {18, "h:mm AM/PM"},  {19, "h:mm:ss AM/PM"}, {20, "h:mm"},      {21, "h:mm:ss"},
      {22, "m/d/yy h:mm"}, {45, "mm:ss"},       {46, "[h]:mm:ss"},   {47, "mmss.0"}};
  const auto f = formats.find(id);
  if (f != formats.end()) return f->second;
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return "yyyy-mm-dd";  // East Asian dates
  // An id that is in neither table gets no format, and its numbers stay plain numbers.
  return "";
}

std::string read_styles(XlsxBook* book) {
  if (book->styles_part.empty() || !tmk_zip_has(book->zip, book->styles_part)) return "";
  std::map<int, std::string> custom;
  std::vector<int> xf_formats;
  // xf elements also stand in cellStyleXfs, which cells do not point into; counting those would
  // shift the index of each cell format.
  bool in_xfs = false;
  TmkXmlEvents events;
  events.start = [&](std::string_view name, const char** a) {
    // A missing or unreadable id stays 0, which no built-in format above claims, so the cell
    // format means a plain number.
    int id = 0;
    const std::string_view v = tmk_xml_attribute(a, "numFmtId");
    std::from_chars(v.data(), v.data() + v.size(), id);
    if (is_local(name, "numFmt")) custom[id] = tmk_xml_attribute(a, "formatCode");
    else if (is_local(name, "cellXfs")) in_xfs = true;
    else if (is_local(name, "xf") && in_xfs) xf_formats.push_back(id);
    return true;
  };
  events.end = [&](std::string_view name) {
    if (is_local(name, "cellXfs")) in_xfs = false;
    return true;
  };
  const std::string why = tmk_zip_parse(book->zip, book->styles_part, events);
  // Resolved after the parse, when the workbook's own formats are all known; one of those goes
  // before a built-in one with the same id. The order of cellXfs is kept, since a cell's "s"
  // attribute is an index into it.
  for (int id : xf_formats) {
    Style s;
    const auto c = custom.find(id);
    s.format = c != custom.end() ? c->second : builtin_format(id);
    s.time = format_time(s.format);
    book->styles.push_back(s);
  }
  return why;
}

// The column (from 0) and row (from 1, or 0 when none) of a reference "B12".
bool read_reference(std::string_view ref, int64_t* column, int64_t* row) {
  // Letters count in base 26 without a zero: "AB12" gives 1 * 26 + 2 = 28, so column 27 from 0,
  // and row 12. Both loops stop soon after the sheet's bounds, so a long reference cannot
  // overflow.
  size_t k = 0;
  int64_t c = 0;
  for (; k < ref.size() && ref[k] >= 'A' && ref[k] <= 'Z' && c <= TMK_BOOK_MAX_COLUMNS; ++k)
    c = c * 26 + (ref[k] - 'A' + 1);
  int64_t r = 0;
  for (; k < ref.size() && ref[k] >= '0' && ref[k] <= '9' && r <= TMK_BOOK_MAX_ROWS; ++k)
    r = r * 10 + (ref[k] - '0');
  *column = c - 1;
  *row = r;
  // Anything left over, such as a small letter or a "$", makes the reference unreadable, as does
  // one without a column; a missing row does not.
  return c > 0 && k == ref.size();
}

// One sheet's parse: the cells as they end.
struct SheetParse {
  const XlsxBook& book;
  const TmkBookCellSink& sink;
  bool in_data = false;
  // The row and cell last begun, from 0; -1 means none yet, so the first of either passes the
  // check that they ascend.
  int64_t row = -1, column = -1;
  std::string type;
  size_t style = 0;
  bool formula = false, has_value = false, in_value = false, in_inline = false;
  std::string value;
  StringText inline_text;
  std::string fault;

  bool start(std::string_view name, const char** a);
  bool end(std::string_view name);
  bool cell_end();
};

bool SheetParse::start(std::string_view name, const char** a) {
  const std::string_view local = tmk_xml_local(name);
  if (local == "sheetData") in_data = true;
  if (!in_data) return true;
  if (local == "row") {
    // Without an "r" the row follows the last one. row counts from 0 and the file from 1, so the
    // next number is row + 2: 1 at the start, where row is -1.
    int64_t r = row + 2, ignored = 0;
    const std::string_view given = tmk_xml_attribute(a, "r");
    // The "A" makes a bare row number a reference that read_reference can check; one it cannot
    // read becomes 0, which the next test turns into a fault.
    if (!given.empty() && !read_reference("A" + std::string(given), &ignored, &r)) r = 0;
    if (r - 1 <= row || r > TMK_BOOK_MAX_ROWS)
      fault = "row " + std::string(given) + " is out of order or beyond the sheet's rows";
    row = r - 1;
    column = -1;
  } else if (local == "c") {
    // A cell without a reference takes the next column. From a reference only the column is used;
    // the row is the one its row element gave.
    int64_t c = column + 1, r = 0;
    const std::string_view ref = tmk_xml_attribute(a, "r");
    // The -1 is never above the last column, so an unreadable reference ends in the fault below.
    if (!ref.empty() && !read_reference(ref, &c, &r)) c = -1;
    if (c <= column || c >= TMK_BOOK_MAX_COLUMNS)
      fault = "cell " + std::string(ref) + " is out of order or beyond the sheet's columns";
    column = c;
    type = tmk_xml_attribute(a, "t");
    const std::string_view s = tmk_xml_attribute(a, "s");
    // A cell without an "s" uses cell format 0.
    style = 0;
    std::from_chars(s.data(), s.data() + s.size(), style);
    // One SheetParse serves the whole sheet, so what the last cell left behind must go before this
    // one is filled.
    formula = has_value = false;
    value.clear();
  } else if (local == "v") {
    in_value = has_value = true;
  } else if (local == "f") {
    formula = true;
  } else if (local == "is") {
    in_inline = true;
  }
  if (in_inline) inline_text.start(name);
  return fault.empty();
}

bool SheetParse::end(std::string_view name) {
  const std::string_view local = tmk_xml_local(name);
  // Passed on before in_inline is cleared, so that inline_text sees each end that belongs to the
  // string.
  if (in_inline) inline_text.end(name);
  // Returning false ends the parse early, so that merged ranges, links and the like need not be
  // inflated.
  if (local == "sheetData") return false;  // the rest holds no cells
  if (local == "v") in_value = false;
  else if (local == "is") in_inline = false;
  else if (local == "c" && in_data) return cell_end();
  return true;
}

bool SheetParse::cell_end() {
  TmkBookCell cell;
  std::string text;
  // An inline string has its text in <is> and not in <v>, so a missing <v> says nothing about it.
  const bool none = (!has_value || value.empty()) && type != "inlineStr";  // <v></v> is none
  if (none) {
    // A formula without a saved result is passed on as no_value; a cell that has only a format
    // becomes empty and is dropped below.
    cell.kind = formula ? TmkBookCell::Kind::no_value : TmkBookCell::Kind::empty;
  } else if (type == "s") {
    size_t k = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), k);
    // The whole value must be a number, and with n strings, and so n + 1 starts, the largest index
    // allowed is n - 1.
    if (ec != std::errc() || end != value.data() + value.size() || k + 1 >= book.starts.size()) {
      fault = "cell " + tmk_book_cell_name(row, column) + " names a shared string that is not there";
      return false;
    }
    cell.kind = TmkBookCell::Kind::text;
    cell.text = std::string_view(book.pool).substr(book.starts[k], book.starts[k + 1] - book.starts[k]);
  } else if (type == "inlineStr" || type == "str") {
    // text is declared outside the branches so that the view in cell.text stays good until the
    // sink returns.
    text = type == "str" ? unescaped(value) : inline_text.take();
    cell.kind = TmkBookCell::Kind::text;
    cell.text = text;
  } else if (type == "b") {
    cell.kind = TmkBookCell::Kind::boolean;
    cell.number = value == "1" || value == "true";
  } else if (type == "e") {
    cell.kind = TmkBookCell::Kind::error;
    cell.text = value;
  } else if (type == "d" || type == "n" || type.empty()) {
    cell.kind = TmkBookCell::Kind::number;
    const bool read = type == "d" ? tmk_book_iso_days(value, &cell.number, &cell.time)
                                  : tmk_book_number(value, &cell.number);
    if (!read) {
      fault = "cell " + tmk_book_cell_name(row, column) + " holds \"" + value + "\", which is no " +
              (type == "d" ? "date" : "number");
      return false;
    }
    // A date of type "d" says itself whether it has a time. For other numbers only the cell format
    // tells, and a style index out of range leaves a plain number.
    if (type != "d" && style < book.styles.size()) {
      cell.time = book.styles[style].time;
      cell.format = book.styles[style].format;
    }
    // Day 0 of the 1904 system is day 1462 here, so a saved 1.5 becomes 1463.5. A time alone is a
    // share of a day and has no starting date, and a date of type "d" is written out in full;
    // neither is shifted.
    if (book.date1904 && type != "d" && cell.time != TmkBookTime::none &&
        cell.time != TmkBookTime::time)
      cell.number += DAYS_TO_1904;
  } else {
    fault = "cell " + tmk_book_cell_name(row, column) + " is of an unknown type \"" + type + "\"";
    return false;
  }
  if (cell.kind == TmkBookCell::Kind::empty) return true;
  return sink(row, column, cell);
}

std::string read_sheet(XlsxBook* book, size_t sheet, const TmkBookCellSink& sink) {
  // Read at the first sheet asked for and kept for later ones; cells refer to strings and cell
  // formats by number, so both must be there before the sheet is parsed.
  if (!book->loaded) {
    std::string why = read_strings(book);
    if (why.empty()) why = read_styles(book);
    if (!why.empty()) return tmk_book_damaged(why);
    book->loaded = true;
  }
  // The index is not checked here: it must be below the number of sheets, and belong to one marked
  // as a worksheet, as others have an empty part name.
  const std::string& part = book->sheet_parts[sheet];
  // The values follow the order in which SheetParse declares its fields, so a field added there
  // needs its place here too.
  SheetParse p{*book, sink, false, -1, -1, {}, 0, false, false, false, false, {}, {}, {}};
  TmkXmlEvents events;
  events.start = [&p](std::string_view name, const char** a) { return p.start(name, a); };
  events.end = [&p](std::string_view name) { return p.end(name); };
  events.text = [&p](std::string_view text) {
    // The bound is tested before a piece is added, so the value may pass it by part of one piece.
    if (p.in_value && p.value.size() < TMK_BOOK_TEXT_BYTES) p.value += text;
    if (p.in_inline) p.inline_text.add(text);
    return true;
  };
  const std::string why = tmk_zip_parse(book->zip, part, events);
  if (!p.fault.empty()) return tmk_book_damaged(part + ": " + p.fault);
  return why.empty() ? "" : tmk_book_damaged(why);
}

}  // namespace

std::string tmk_xlsx_open(const std::string& path, TmkBookReader* reader) {
  auto book = std::make_shared<XlsxBook>();
  std::string why = tmk_zip_open(path, &book->zip);
  if (!why.empty()) return tmk_book_damaged("it is no zip archive, as an .xlsx is (" + why + ")");
  // A binary workbook is also a zip archive, so it is told apart before the search for an XML
  // workbook part, which would end in a less helpful message.
  if (tmk_zip_has(book->zip, "xl/workbook.bin"))
    return "it is an Excel binary workbook (.xlsb), which tmk does not read: save it as .xlsx";
  const std::string part = workbook_part(book->zip, &why);
  if (why.empty() && !tmk_zip_has(book->zip, part))
    why = "it holds no workbook part (" + part + ")";
  if (why.empty()) why = read_workbook(part, book.get(), &reader->sheets);
  if (why.empty() && reader->sheets.empty()) why = "its workbook lists no sheets";
  // Missing parts are found when the file is opened and not when a sheet is read; sheets that are
  // no worksheets have no part to look for.
  for (size_t k = 0; why.empty() && k < reader->sheets.size(); ++k)
    if (reader->sheets[k].worksheet && !tmk_zip_has(book->zip, book->sheet_parts[k]))
      why = "the sheet " + reader->sheets[k].name + " has no part (" + book->sheet_parts[k] + ")";
  if (!why.empty()) return tmk_book_damaged(why);
  // The reader keeps the book alive through this copy of the pointer. The first call also fills
  // the book with strings and styles, so calls on one reader, or on copies of it, must not
  // overlap.
  reader->cells = [book](size_t sheet, const TmkBookCellSink& sink) {
    return read_sheet(book.get(), sheet, sink);
  };
  return "";
}
