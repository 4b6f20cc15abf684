// tmk_ods.cpp - OpenDocument spreadsheets (.ods) as cells (tmk_book_cells.h).
#include "tmk/tmk_book_cells.h"

std::string tmk_ods_open(const std::string&, TmkBookReader*) {
  return "OpenDocument spreadsheets are not read yet";
}
