// tmk_xls.cpp - Excel 97-2003 workbooks (.xls) as cells (tmk_book_cells.h).
#include "tmk/tmk_book_cells.h"

std::string tmk_xls_open(const std::string&, TmkBookReader*) {
  return "Excel 97-2003 workbooks are not read yet";
}
