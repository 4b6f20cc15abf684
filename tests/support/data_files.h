// data_files.h - how tests and benches make small data files: from CSV text
// through the CSV import itself, or from a table of cells through the data
// file's writer parts (tmk_write.h).  Built as its own library (datafiles),
// free of the test framework, so that benches link it too.
#pragma once
#include <string>
#include <vector>

#include "toolkit/tool.h"
#include "tmk/import/tmk_write.h"

// tmk_import_csv_from of a CSV text, with the default options and the type
// options given: "" on success, otherwise the reason.
std::string tmk_write_csv(const std::string& csv_text, const std::vector<std::string>& type_options,
                          const std::string& out_path);

// Writes a data file of these columns and records (cells as texts, "" for
// missing), checking every value as the CSV import does, with these text
// lines; a failure (TOOL_FAILED) says why the file was not written.
ToolResult tmk_write_table(const std::vector<TmkColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::string& out_path,
                           const std::vector<std::string>& text_lines = {});
