// test_tmk_read_once.cpp - a statistics file read once for the two readings
// of an import: the second reading gives what the first gave, in the same
// order (variables, values with the cells they came in, value labels that
// came after the values), stops where a handler asks, and a first reading
// that failed or was stopped is read again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmk/readstat/readstat_parts.h"

namespace {

// Every call a sink gets, as a line.
struct Recorder {
  std::vector<std::string> calls;
  int stop_after = -1;  // the value handler says stop at this value (from 0)
  int values = 0;
  TmkForeignSink sink() {
    TmkForeignSink s;
    s.variable = [this](const TmkForeignVariable& v) {
      calls.push_back("variable " + v.name + (v.is_text ? " text" : ""));
      return true;
    };
    s.value_label = [this](const std::string& set, const TmkValueLabel& l) {
      calls.push_back("label " + set + " " + std::to_string(l.number) + " " + l.label);
    };
    s.value = [this](int64_t obs, int var, const TmkForeignValue& v) {
      calls.push_back("value " + std::to_string(obs) + " " + std::to_string(var) + " " +
                      std::to_string(int(v.kind)) + " " + std::to_string(v.number) + " [" +
                      std::string(v.text) + "] " + (v.tag ? std::string(1, v.tag) : "-") +
                      (v.declared ? " declared" : ""));
      return values++ != stop_after;
    };
    return s;
  }
};

TmkForeignValue number(double x) {
  TmkForeignValue v;
  v.kind = TmkForeignValue::Kind::number;
  v.number = x;
  return v;
}

TmkForeignValue text(std::string_view t) {
  TmkForeignValue v;
  v.kind = TmkForeignValue::Kind::text;
  v.text = t;
  return v;
}

// A source of two variables: rows with gaps (a skipped observation, a
// skipped cell), every kind of missing value, a text longer than the
// scratch file's blocks, and a value label after the values, as a Stata
// file gives them.  reads counts the readings of the file itself.
TmkReading source(int* reads, std::string damage = "") {
  return [reads, damage](const TmkForeignSink& sink) {
    ++*reads;
    TmkForeignResult result;
    result.declared_rows = 6;
    TmkForeignVariable a, b;
    a.name = "A";
    b.name = "B";
    b.is_text = true;
    if (!sink.variable(a) || !sink.variable(b)) return result;
    static const std::string long_text(3 << 20, 'x');
    TmkForeignValue tagged, declared, missing;
    tagged.tag = 'b';
    declared.declared = true;
    const struct {
      int64_t obs;
      int var;
      TmkForeignValue v;
    } cells[] = {{0, 0, number(1.5)}, {0, 1, text("one")},  {1, 0, tagged},
                 {1, 1, text("")},    {3, 0, number(-0.0)}, {3, 1, text(long_text)},
                 {4, 1, missing},     {5, 0, declared},     {5, 1, text("last")}};
    for (const auto& c : cells) {
      result.rows = std::max(result.rows, c.obs + 1);
      if (!sink.value(c.obs, c.var, c.v)) {
        result.stopped = true;
        return result;
      }
    }
    TmkValueLabel l;
    l.number = 1.5;
    l.label = "one and a half";
    sink.value_label("LA", l);
    result.damage = damage;
    return result;
  };
}

TEST(TmkReadOnce, TheSecondReadingGivesWhatTheFirstGaveWithoutReadingTheFile) {
  int reads = 0;
  TmkReading read = tmk_readstat_read_once(source(&reads));
  Recorder first, second, third;
  const TmkForeignResult a = read(first.sink());
  const TmkForeignResult b = read(second.sink());
  const TmkForeignResult c = read(third.sink());
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(first.calls.size(), 2u + 9u + 1u);
  EXPECT_EQ(second.calls, first.calls);
  EXPECT_EQ(third.calls, first.calls);
  for (const TmkForeignResult* r : {&b, &c}) {
    EXPECT_EQ(r->rows, a.rows);
    EXPECT_EQ(r->declared_rows, a.declared_rows);
    EXPECT_EQ(r->stopped, a.stopped);
    EXPECT_EQ(r->damage, a.damage);
  }
}

TEST(TmkReadOnce, AHandlerStopsTheSecondReadingWhereItAsks) {
  int reads = 0;
  TmkReading read = tmk_readstat_read_once(source(&reads));
  Recorder first, second;
  read(first.sink());
  second.stop_after = 4;  // the value of observation 3, variable 0
  const TmkForeignResult r = read(second.sink());
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.rows, 4);
  EXPECT_EQ(std::vector<std::string>(first.calls.begin(), first.calls.begin() + 2 + 5),
            second.calls);
}

TEST(TmkReadOnce, AFirstReadingThatFailedOrStoppedIsReadAgain) {
  int reads = 0;
  TmkReading damaged = tmk_readstat_read_once(source(&reads, "it is cut off"));
  Recorder a, b;
  damaged(a.sink());
  damaged(b.sink());
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(a.calls, b.calls);
  reads = 0;
  TmkReading stopped = tmk_readstat_read_once(source(&reads));
  Recorder c, d;
  c.stop_after = 0;
  EXPECT_TRUE(stopped(c.sink()).stopped);
  stopped(d.sink());
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(d.calls.size(), 2u + 9u + 1u);
}

}  // namespace
