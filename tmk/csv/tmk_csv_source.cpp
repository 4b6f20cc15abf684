// tmk_csv_source.cpp - a CSV file as an import source (tmk_csv_source.h).
#include "tmk/csv/tmk_csv_source.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/latin1.h"
#include "tmk/csv/csv.h"
#include "tmk/csv/csv_import.h"

namespace {

// The file, read from its start at each reader's call.
struct CsvFile {
  std::string path;
  TmkCsvOptions options;
  // Null outside a read: each read opens the file anew and closes it when done.
  std::unique_ptr<FILE, int (*)(FILE*)> in{nullptr, &std::fclose};
  bool failed = false;  // a read failed

  CsvReader reader() {
    // Both passes share this one FILE, so a new reader takes the position away from any earlier
    // one; finish with one before asking for the next. The reader's callback also holds this
    // CsvFile by address and must not outlive it.
    std::rewind(in.get());
    CsvReader r = csv_reader([this](char* to, size_t n) {
      // Once a read has failed, the callback gives 0 bytes, which looks to the reader like the end
      // of the file. The records may then seem to end normally, and only the failed flag tells the
      // difference.
      const size_t got = failed ? 0 : std::fread(to, 1, n, in.get());
      if (got < n && std::ferror(in.get())) failed = true;
      return got;
    });
    r.separator = options.dialect.separator;
    return r;
  }
};

// A cell that is a missing value: empty, blanks only, or a missing text.
bool missing_cell(const std::string& cell, const TmkCsvOptions& options) {
  // Only spaces count as blank here; a cell holding a tab goes on to the missing texts, which must
  // match the whole cell exactly.
  if (cell.find_first_not_of(' ') == std::string::npos) return true;
  for (const std::string& text : options.missing_texts)
    if (cell == text) return true;
  return false;
}

// A text as the interface hands it over: UTF-8.
std::string utf8_of(const std::string& text, const TmkCsvOptions& options) {
  return options.from_utf8 ? text : latin1_to_utf8(text);
}

// The damage of a record of the wrong length, row counted as the CSV counts.
std::string length_damage(size_t row, size_t fields, size_t names) {
  return "row " + std::to_string(row) + " has " + std::to_string(fields) +
         " fields, the names row " + std::to_string(names);
}

// The first pass: the names and whether each column is numeric; "" or the
// damage.
std::string learn_columns(CsvFile* file, CsvRecord* names, std::vector<bool>* numeric) {
  CsvReader reader = file->reader();
  std::string why;
  // An empty why means that the input simply ended, so the file holds no record at all.
  if (!csv_next(&reader, names, &why)) return why.empty() ? "there is no row of names" : why;
  csv_column_names(file->options.dialect, names);
  numeric->assign(names->size(), true);
  if (file->options.dialect.row_names) (*numeric)[0] = false;  // row names are texts
  CsvRecord record;
  for (size_t row = 2; csv_next(&reader, &record, &why); ++row) {
    // The names row is row 1, so the first record after it is reported as row 2.
    if (record.size() != names->size()) return length_damage(row, record.size(), names->size());
    for (size_t k = 0; k < record.size(); ++k) {
      double x;
      // One cell that is no number makes the column text for good, and later cells are not tried.
      // A column whose cells are all missing stays numeric.
      if ((*numeric)[k] && !missing_cell(record[k], file->options) &&
          !csv_number(record[k], &x, file->options.dialect.decimal))
        (*numeric)[k] = false;
    }
  }
  return why;
}

// The second pass: every value to the sink.
void hand_values(CsvFile* file, const std::vector<bool>& numeric, const TmkForeignSink& sink,
                 TmkForeignResult* result) {
  CsvReader reader = file->reader();
  CsvRecord record;
  std::string why, text;
  csv_next(&reader, &record, &why);  // the names
  for (; csv_next(&reader, &record, &why); ++result->rows) {
    // The first pass found every record this long, so another length now means that the file's
    // contents are no longer the same. The check also keeps numeric[k] within its bounds.
    if (record.size() != numeric.size()) {
      result->damage = "the CSV changed while it was read";
      return;
    }
    for (size_t k = 0; k < record.size(); ++k) {
      TmkForeignValue v;
      if (!missing_cell(record[k], file->options) && numeric[k]) {
        v.kind = TmkForeignValue::Kind::number;
        csv_number(record[k], &v.number, file->options.dialect.decimal);
        // Where the double cannot keep every digit of the cell, the cell's own text goes along
        // with the number.
        if (!csv_number_held(record[k], v.number)) v.exact = record[k];
      } else if (!missing_cell(record[k], file->options)) {
        v.kind = TmkForeignValue::Kind::text;
        text = utf8_of(record[k], file->options);
        v.text = text;
      }
      // Without a value callback the records are still read, checked and counted. A row counts
      // only once all its cells are handed over: a stop within the third row leaves rows at 2.
      if (sink.value && !sink.value(result->rows, int(k), v)) {
        result->stopped = true;
        return;
      }
    }
  }
  result->damage = why;
}

TmkForeignResult read_csv(CsvFile* file, const TmkForeignSink& sink) {
  TmkForeignResult result;
  CsvRecord names;
  std::vector<bool> numeric;
  result.damage = learn_columns(file, &names, &numeric);
  if (result.damage.empty()) {
    for (size_t k = 0; k < names.size() && !result.stopped; ++k) {
      TmkForeignVariable v;
      v.name = utf8_of(names[k], file->options);
      v.is_text = !numeric[k];
      result.stopped = sink.variable && !sink.variable(v);
    }
    if (!result.stopped) hand_values(file, numeric, sink, &result);
  }
  // This comes last so that it replaces any other damage: a failed read cuts the text short, which
  // can pass for an unclosed quote, a short record or even a good end.
  if (file->failed) result.damage = "cannot read " + file->path;
  return result;
}

}  // namespace

TmkSource tmk_csv_source(const std::string& path, const TmkCsvOptions& options) {
  auto file = std::make_shared<CsvFile>();
  file->path = path;
  file->options = options;
  TmkSource source;
  source.name = "CSV file";
  source.damaged = "bad CSV: ";
  // The lambda shares ownership of the CsvFile, so the source can be read after this function
  // returns, and again later. Copies of the lambda use the same CsvFile, so two reads must not
  // overlap.
  source.read = [file](const TmkForeignSink& sink) {
    file->failed = false;
    file->in.reset(std::fopen(file->path.c_str(), "rb"));
    if (!file->in) {
      TmkForeignResult result;
      result.damage = "cannot read " + file->path;
      return result;
    }
    TmkForeignResult result = read_csv(file.get(), sink);
    file->in.reset();
    return result;
  };
  // The file is opened here just for its size. If that fails, bytes keeps its initial value and
  // the fault is reported when the source is read.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) source.bytes = std::ftell(f);
    std::fclose(f);
  }
  return source;
}
