// tmk_xls.cpp - Excel 97-2003 workbooks (.xls, BIFF2 to BIFF8) as cells
// (tmk_book_cells.h): the one file that knows libfreexl, which reads the
// whole workbook and holds the chosen sheet's cells (an .xls holds at most
// 65536 rows of 256 columns).
#include <freexl.h>

#include <memory>
#include <string>

#include "tmk/tmk_book_cells.h"

namespace {

// An open workbook, closed when it goes.
struct XlsBook {
  // The one XlsBook is made by make_shared and shared by pointer. A copy of the struct itself
  // would hold the same handle and close it twice.
  const void* handle = nullptr;
  ~XlsBook() {
    if (handle) freexl_close(handle);
  }
};

// Each text is a clause about the workbook, so that read_cells can also put it after a cell's
// name.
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
      // A null text counts as an empty one, and an empty text as no cell.
      cell->text = v.value.text_value ? v.value.text_value : "";
      return !cell->text.empty();
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      cell->kind = TmkBookCell::Kind::number;
      // A date arrives as text and leaves as a number. One that does not parse gives false, so
      // read_cells skips the cell without a fault.
      return v.value.text_value &&
             tmk_book_iso_days(v.value.text_value, &cell->number, &cell->time);
    default: return false;
  }
}

std::string read_cells(const XlsBook& book, size_t sheet, const TmkBookCellSink& sink) {
  // The chosen sheet is state of the handle, and the calls below read from it, so reads of two
  // sheets of one book must not interleave.
  int rc = freexl_select_active_worksheet(book.handle, static_cast<unsigned short>(sheet));
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(book.handle, &rows, &columns);
  if (rc != FREEXL_OK) return tmk_book_damaged(fault_text(rc));
  // The sink gets the cells row by row, left to right. A fault midway is returned after the
  // earlier cells have already been handed over.
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue v;
      rc = freexl_get_cell_value(book.handle, r, c, &v);
      if (rc != FREEXL_OK)
        return tmk_book_damaged("cell " + tmk_book_cell_name(r, c) + ": " + fault_text(rc));
      TmkBookCell cell;
      // Declared outside the if below, so that the cut text lives until the sink has returned.
      std::string text;
      if (!cell_of(v, &cell)) continue;
      if (cell.kind == TmkBookCell::Kind::text && cell.text.size() > TMK_BOOK_TEXT_BYTES) {
        text = cell.text;
        tmk_book_cut(&text);
        cell.text = text;
      }
      // A sink that returns false ends the read early, which is no fault: the result is empty, as
      // after a full read.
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
  // A failed query here is not taken for a fault; opening just goes on to the sheets.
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
    // Pushed in the order of k, so a sheet's place in the list is the index that read_cells
    // selects.
    reader->sheets.push_back({name ? name : "", false, true});
  }
  if (reader->sheets.empty()) return tmk_book_damaged("its workbook lists no sheets");
  // The lambda holds its own share of the book, which keeps the workbook open after this function
  // returns, until the last copy of the lambda goes.
  reader->cells = [book](size_t sheet, const TmkBookCellSink& sink) {
    return read_cells(*book, sheet, sink);
  };
  return "";
}
