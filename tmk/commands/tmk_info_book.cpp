// tmk_info_book.cpp - "tmk info FILE.xlsx" (or .xlsm, .ods, .xls): the kind
// of workbook and its sheets, numbered as "tmk import --sheet" takes them.
#include <cstdio>
#include <string>
#include <vector>

#include "tmk/commands/tmk.h"
#include "tmk/book/tmk_book.h"

int tmk_info_book(const std::string& path, TmkBookKind kind) {
  std::vector<TmkBookSheet> sheets;
  if (const int status = tmk_report("info", tmk_book_sheets(path, kind, &sheets))) return status;
  std::printf("file: %s\nkind: %s\nsheets:\n", path.c_str(), tmk_book_kind_name(kind));
  for (size_t k = 0; k < sheets.size(); ++k)
    std::printf("  %zu  %s%s%s\n", k + 1, sheets[k].name.c_str(),
                sheets[k].hidden ? "  (hidden)" : "",
                sheets[k].worksheet ? "" : "  (a chart sheet, no cells)");
  std::printf("tmk import reads the first worksheet, or --sheet NAME|NUMBER\n");
  return tmk_report("info", tmk_output_written());
}
