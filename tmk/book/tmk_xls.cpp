// tmk_xls.cpp - Excel 97-2003 workbooks (.xls, BIFF2 to BIFF8) as cells
// (tmk_book_cells.h): the one file that knows libfreexl, which reads the
// whole workbook and holds the chosen sheet's cells (an .xls holds at most
// 65536 rows of 256 columns).  libfreexl leaves formulas out; their saved
// values are read here from the workbook's FORMULA records.
#include <freexl.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tmk/book/tmk_book_cells.h"

namespace {

// The values saved with formulas, which libfreexl does not read: the
// workbook stream taken from the compound file, and each sheet's FORMULA
// records (with the STRING record that follows a text result).

// The bytes of a little-endian number at at (0 beyond the end).
uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = (v << 8) | (at + size_t(k) < b.size() ? static_cast<unsigned char>(b[at + size_t(k)]) : 0);
  return v;
}

// A compound file's stream by its name ("Workbook", or "Book" for BIFF5),
// following the FAT (or the mini FAT for a short one): "" when it is not
// there or the file is not sound.
std::string ole_stream(const std::string& f) {
  const unsigned shift = le(f, 0x1E, 2), mini_shift = le(f, 0x20, 2);
  if (f.size() < 512 || (shift != 9 && shift != 12) || mini_shift != 6) return "";
  const size_t sector = size_t{1} << shift, per = sector / 4;
  auto at = [&](uint32_t s) { return (size_t(s) + 1) * sector; };
  std::vector<uint32_t> fat_sectors;
  for (size_t k = 0; k < 109 && k < le(f, 0x2C, 4); ++k) fat_sectors.push_back(le(f, 0x4C + 4 * k, 4));
  const size_t sectors = f.size() / sector;
  for (uint32_t d = le(f, 0x44, 4), n = 0;
       d < 0xFFFFFFFA && n < le(f, 0x48, 4) && n < sectors && at(d) + sector <= f.size(); ++n) {
    for (size_t k = 0; k + 1 < per; ++k) fat_sectors.push_back(le(f, at(d) + 4 * k, 4));
    d = le(f, at(d) + 4 * (per - 1), 4);
  }
  std::vector<uint32_t> fat;
  for (uint32_t s : fat_sectors)
    for (size_t k = 0; k < per && s < 0xFFFFFFFA && at(s) + sector <= f.size(); ++k)
      fat.push_back(le(f, at(s) + 4 * k, 4));
  // the bytes of a chain of sectors of size unit within data (at(s) for the file)
  auto chain = [&](const std::vector<uint32_t>& table, uint32_t s, size_t unit, size_t size,
                   const std::function<size_t(uint32_t)>& where, const std::string& data) {
    std::string out;
    for (size_t n = 0; s < table.size() && out.size() < size && n <= table.size(); ++n, s = table[s])
      out += data.substr(std::min(where(s), data.size()), unit);
    out.resize(std::min(out.size(), size));
    return out;
  };
  const std::string dir = chain(fat, le(f, 0x30, 4), sector, f.size(), at, f);
  std::string root;
  for (size_t e = 0; e + 128 <= dir.size(); e += 128) {
    std::string name;
    for (size_t k = 0; k + 2 < std::min<size_t>(le(dir, e + 0x40, 2), 64); k += 2)
      name += dir[e + k];
    const uint32_t start = le(dir, e + 0x74, 4);
    const size_t size = le(dir, e + 0x78, 4);
    if (le(dir, e + 0x42, 1) == 5) root = chain(fat, start, sector, size, at, f);
    if (name != "Workbook" && name != "Book") continue;
    if (size >= le(f, 0x38, 4)) return chain(fat, start, sector, size, at, f);
    const std::string minifat_bytes = chain(fat, le(f, 0x3C, 4), sector, f.size(), at, f);
    std::vector<uint32_t> minifat;
    for (size_t k = 0; k + 4 <= minifat_bytes.size(); k += 4) minifat.push_back(le(minifat_bytes, k, 4));
    return chain(minifat, start, 64, size, [](uint32_t s) { return size_t(s) * 64; }, root);
  }
  return "";
}

// What a cell shows for an error code.
std::string error_text(uint32_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERROR";
  }
}

// A formula's saved value as a cell.
struct Saved {
  TmkBookCell::Kind kind = TmkBookCell::Kind::empty;
  double number = 0;
  std::string text;
};
using SavedCells = std::map<std::pair<uint32_t, uint32_t>, Saved>;

// The text of a STRING record (BIFF8: count, flags, 8- or 16-bit characters;
// BIFF5: count, 8-bit characters), in UTF-8.
std::string string_record(const std::string& r, bool biff8) {
  const size_t n = le(r, 0, 2);
  const bool wide = biff8 && (le(r, 2, 1) & 1);
  std::string out;
  for (size_t k = 0, at = biff8 ? 3 : 2; k < n && at < r.size(); ++k, at += wide ? 2 : 1) {
    const uint32_t c = wide ? le(r, at, 2) : le(r, at, 1);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)),
          out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The saved values of the formulas of each worksheet, in the order of the
// workbook's sheets.
std::vector<SavedCells> saved_values(const std::string& stream) {
  std::vector<size_t> starts;
  bool biff8 = le(stream, 4, 2) == 0x0600;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint32_t type = le(stream, at, 2), length = le(stream, at + 2, 2);
    if (type == 0x0085 && le(stream, at + 4 + 5, 1) == 0) starts.push_back(le(stream, at + 4, 4));
    if (type == 0x000A) break;  // the end of the globals
    at += 4 + length;
  }
  std::vector<SavedCells> sheets;
  if (starts.size() > 65535) return sheets;  // no workbook has so many
  for (size_t start : starts) {
    SavedCells cells;
    std::pair<uint32_t, uint32_t> text_of{0, 0};
    bool pending = false;
    for (size_t at = start; at + 4 <= stream.size();) {
      const uint32_t type = le(stream, at, 2), length = le(stream, at + 2, 2);
      const std::string r = stream.substr(at + 4, length);
      at += 4 + length;
      if (type == 0x000A) break;
      if (type == 0x0207 && pending) cells[text_of].text = string_record(r, biff8);
      pending = false;
      if (type != 0x0006 || r.size() < 14) continue;
      const std::pair<uint32_t, uint32_t> where{le(r, 0, 2), le(r, 2, 2)};
      Saved s;
      if (le(r, 12, 2) != 0xFFFF) {
        s.kind = TmkBookCell::Kind::number;
        std::memcpy(&s.number, r.data() + 6, 8);
      } else if (le(r, 6, 1) == 0) {
        s.kind = TmkBookCell::Kind::text;
        pending = true;
        text_of = where;
      } else if (le(r, 6, 1) == 1) {
        s.kind = TmkBookCell::Kind::boolean;
        s.number = le(r, 8, 1) != 0;
      } else if (le(r, 6, 1) == 2) {
        s.kind = TmkBookCell::Kind::error;
        s.text = error_text(le(r, 8, 1));
      }
      cells[where] = s;
    }
    sheets.push_back(cells);
  }
  return sheets;
}

// An open workbook, closed when it goes.
struct XlsBook {
  const void* handle = nullptr;
  std::vector<SavedCells> saved;  // per worksheet, when the stream could be read
  ~XlsBook() {
    if (handle) freexl_close(handle);
  }
};

std::string fault_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "it cannot be read";
    case FREEXL_INSUFFICIENT_MEMORY: return "it needs more memory than there is";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "it has no OLE compound file header, as an .xls has (a file that a web page saved "
             "as .xls is often HTML or text: import it as CSV)";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "its compound file holds no workbook stream (another Office document?)";
    case FREEXL_UNSUPPORTED_CHARSET: return "its texts are in a character set the reader lacks";
    case FREEXL_CRAFTED_FILE: return "it is severely damaged (perhaps made so on purpose)";
    default: return "it cannot be read (libfreexl's fault " + std::to_string(code) + ")";
  }
}

// One cell of freexl's as a workbook cell: false when it holds none.
bool cell_of(const FreeXL_CellValue& v, TmkBookCell* cell) {
  switch (v.type) {
    case FREEXL_CELL_INT:
      cell->kind = TmkBookCell::Kind::number;
      cell->number = v.value.int_value;
      return true;
    case FREEXL_CELL_DOUBLE:
      cell->kind = TmkBookCell::Kind::number;
      cell->number = v.value.double_value;
      return true;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      cell->kind = TmkBookCell::Kind::text;
      cell->text = v.value.text_value ? v.value.text_value : "";
      return !cell->text.empty();
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      cell->kind = TmkBookCell::Kind::number;
      return v.value.text_value &&
             tmk_book_iso_days(v.value.text_value, &cell->number, &cell->time);
    default: return false;
  }
}

std::string read_cells(const XlsBook& book, size_t sheet, const TmkBookCellSink& sink) {
  int rc = freexl_select_active_worksheet(book.handle, static_cast<unsigned short>(sheet));
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(book.handle, &rows, &columns);
  if (rc != FREEXL_OK) return tmk_book_damaged(fault_text(rc));
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue v;
      rc = freexl_get_cell_value(book.handle, r, c, &v);
      if (rc != FREEXL_OK)
        return tmk_book_damaged("cell " + tmk_book_cell_name(r, c) + ": " + fault_text(rc));
      TmkBookCell cell;
      std::string text;
      const auto saved = sheet < book.saved.size() ? book.saved[sheet].find({r, c})
                                                   : SavedCells::const_iterator{};
      if (v.type == FREEXL_CELL_NULL && sheet < book.saved.size() &&
          saved != book.saved[sheet].end()) {
        cell.kind = saved->second.kind;
        cell.number = saved->second.number;
        cell.text = saved->second.text;
      } else if (!cell_of(v, &cell)) {
        continue;
      }
      if (cell.kind == TmkBookCell::Kind::text && cell.text.size() > TMK_BOOK_TEXT_BYTES) {
        text = cell.text;
        tmk_book_cut(&text);
        cell.text = text;
      }
      if (!sink(r, c, cell)) return "";
    }
  return "";
}

}  // namespace

std::string tmk_xls_open(const std::string& path, TmkBookReader* reader) {
  auto book = std::make_shared<XlsBook>();
  int rc = freexl_open(path.c_str(), &book->handle);
  if (rc != FREEXL_OK) return tmk_book_damaged(fault_text(rc));
  unsigned int info = 0;
  if (freexl_get_info(book->handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED)
    return tmk_book_encrypted();
  unsigned int count = 0;
  rc = freexl_get_info(book->handle, FREEXL_BIFF_SHEET_COUNT, &count);
  if (rc != FREEXL_OK) return tmk_book_damaged(fault_text(rc));
  for (unsigned int k = 0; k < count; ++k) {
    const char* name = nullptr;
    rc = freexl_get_worksheet_name(book->handle, static_cast<unsigned short>(k), &name);
    if (rc != FREEXL_OK) return tmk_book_damaged(fault_text(rc));
    reader->sheets.push_back({name ? name : "", false, true});
  }
  if (reader->sheets.empty()) return tmk_book_damaged("its workbook lists no sheets");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  book->saved = saved_values(ole_stream(whole.str()));
  if (book->saved.size() != reader->sheets.size()) book->saved.clear();
  reader->cells = [book](size_t sheet, const TmkBookCellSink& sink) {
    return read_cells(*book, sheet, sink);
  };
  return "";
}
