// fuzz_entry_tmk_import.cpp - fuzz entry for tmk's import of other programs'
// files: the input is written to a file and imported as its first bytes
// show it (or, when they show no kind, as the kind its first byte picks);
// a data file that results is described again from its text lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entries.h"
#include "tmk/import/tmk_foreign.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/readstat/tmk_readstat.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string d = "/tmp/fuzz_tmk_import.XXXXXX";
    return mkdtemp(d.data()) ? d : std::string("/tmp");
  }();
  return dir;
}

}  // namespace

int fuzz_tmk_import(const uint8_t* data, size_t size) {
  const std::string source = work_dir() + "/source", out = work_dir() + "/OUT.TMK";
  FILE* f = std::fopen(source.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TmkForeignKind kind = tmk_foreign_sniff(source);
  if (kind == TmkForeignKind::none) {
    static const TmkForeignKind KINDS[] = {TmkForeignKind::sav, TmkForeignKind::por,
                                           TmkForeignKind::dta, TmkForeignKind::sas7bdat,
                                           TmkForeignKind::xport};
    kind = KINDS[size > 0 ? data[0] % 5 : 0];
  }
  TmkImportOptions options;
  options.narrow = size > 1 && (data[1] & 1);
  TmkImportOutcome done = tmk_import_source(tmk_readstat_source(source, kind), out, options);
  if (done.status == 0 && access(out.c_str(), R_OK) != 0) __builtin_trap();  // told written, is not
  if (done.status != 0 && access(out.c_str(), F_OK) == 0) __builtin_trap();  // refused, left behind
  std::remove(out.c_str());
  std::remove(source.c_str());
  return 0;
}
