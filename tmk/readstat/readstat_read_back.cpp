// readstat_read_back.cpp - a file just written read back through the
// reading side, each value checked against the one the export gave (see
// tmk_foreign_write, tmk_readstat.h).
#include <string>
#include <string_view>
#include <vector>

#include "tmk/readstat/readstat_parts.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/readstat/tmk_readstat.h"

// Checks a written file by reading it again through tmk_foreign_read and comparing each value, as
// it arrives, with the cell that fill gives for the same place. The value callback holds one
// observation of expected cells and the first mismatch's message, and returning false ends the
// reading there.
std::string tmk_readstat_read_back(const std::string& path, TmkForeignKind kind,
                                   const std::vector<TmkForeignColumn>& columns, int64_t rows,
                                   const TmkCellFill& fill, TmkUnheld* unheld) {
  std::vector<TmkForeignCell> cells(columns.size());
  int64_t current = -1;
  std::string changed;
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  };
  TmkForeignSink check;
  check.value = [&](int64_t obs, int var, const TmkForeignValue& v) {
    // Surplus observations are passed over here; the count compared after the reading reports
    // them.
    if (var < 0 || size_t(var) >= columns.size() || obs >= rows) return true;
    if (obs != current) {
      // Cells are emptied first so that nothing of the previous observation remains where fill
      // sets nothing.
      for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
      fill(obs, &cells);
      current = obs;
    }
    const TmkForeignColumn& c = columns[size_t(var)];
    const TmkForeignCell& want = cells[size_t(var)];
    if (c.is_text) {
      // A missing text and an empty one count as equal, as do "ab" and "ab  ".
      const std::string got = v.kind == TmkForeignValue::Kind::text ? trimmed(v.text) : "";
      const std::string wanted = want.missing ? "" : trimmed(want.text);
      if (got != wanted)
        changed = tmk_readstat_where(c, obs) + ": the text \"" + wanted +
                  "\" would read back as \"" + got + "\"";
    } else if (!want.missing &&
               !(v.kind == TmkForeignValue::Kind::number && v.number == want.number) && unheld) {
      (*unheld)[size_t(var)].push_back(obs);
    } else if (want.missing != (v.kind != TmkForeignValue::Kind::number) ||
               (!want.missing && !(v.number == want.number))) {
      changed =
          tmk_readstat_where(c, obs) + ": " + tmk_readstat_a_kind(kind) +
          " cannot hold the value " + tmk_number_text(want.number) + " (it would read back as " +
          (v.kind == TmkForeignValue::Kind::number ? tmk_number_text(v.number) : "missing") + ")";
    }
    return changed.empty();
  };
  const TmkForeignResult back = tmk_foreign_read(path, kind, check);
  // Tested before the count, because a reading stopped at a mismatch has seen too few
  // observations.
  if (!changed.empty()) return changed;
  if (!back.damage.empty()) return "the file written does not read back: " + back.damage;
  // Without columns no value arrives, so back.rows stays 0 whatever rows is.
  if (back.rows != rows && !columns.empty())
    return "the file written reads back " + std::to_string(back.rows) + " observations, not " +
           std::to_string(rows);
  return "";
}
