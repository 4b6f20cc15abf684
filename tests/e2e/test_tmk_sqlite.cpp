// test_tmk_sqlite.cpp - tmk import and export with SQLite database files that
// the tests make.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tmk/tmk_write.h"

namespace {

class TmkSqlite : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_temp_dir(); }
  // the files made are large (a million rows): none stays behind
  void TearDown() override {
    if (!dir.empty()) run_program({"/bin/rm", "-rf", dir});
  }
  RunResult tmk(std::vector<std::string> args) const {
    args.insert(args.begin(), bin_path("tmk"));
    return run_program(args, dir);
  }
  // Runs SQL on the database file db of the folder; the rows it gives as
  // lines of "|"-separated values (NULL as "NULL").
  std::string sql(const std::string& db, const std::string& text) const {
    sqlite3* handle = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open((dir + "/" + db).c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    auto row = [](void* to, int n, char** values, char**) {
      std::string& lines = *static_cast<std::string*>(to);
      for (int k = 0; k < n; ++k)
        lines += (k ? "|" : "") + std::string(values[k] ? values[k] : "NULL");
      lines += "\n";
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(handle, text.c_str(), row, &out, &error), SQLITE_OK)
        << (error ? error : "") << "\n"
        << text;
    sqlite3_free(error);
    sqlite3_close(handle);
    return out;
  }
  bool exists(const std::string& name) const {
    return access((dir + "/" + name).c_str(), F_OK) == 0;
  }
  std::string dir;
};

TEST_F(TmkSqlite, ValuesBecomeNumbersTextsAndDays) {
  sql("t.db",
      "CREATE TABLE people (id INTEGER, name TEXT, income REAL, born DATE, seen TIMESTAMP, "
      "ok BOOLEAN, mixed, education_level INTEGER, education_years INTEGER);"
      "INSERT INTO people VALUES (1, 'José', 1.5, '1970-01-02', '1970-01-01 00:00:01.5', 1, 2, 3, "
      "4),"
      "(2, NULL, NULL, NULL, NULL, 0, 'two', NULL, NULL),"
      "(3, '" +
          std::string(300, 'a') +
          "', 2.25, '2024-02-29', '2024-02-29T12:00:00Z', NULL, NULL, 5, 6)");
  RunResult r = tmk({"import", "sqlite:t.db", "P", "--table", "people"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("educat_1 education_level"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("name: 1 text longer than 255 bytes was cut to 255"), std::string::npos)
      << r.out;
  RunResult csv = tmk({"export", "P"});
  EXPECT_EQ(csv.out,
            "id,name,income,born,seen,ok,mixed,education_level,education_years\n"
            "1,José,1.5,1,1.5,1,2,3,4\n"
            "2,,,,,0,two,,\n"
            "3," +
                std::string(255, 'a') + ",2.25,19782,1709208000,,,5,6\n");
  RunResult info = tmk({"info", "P"});
  for (const char* line :
       {"text 1: SOURCE sqlite:t.db", "text 2: TABLE people", "FORMAT born days since 1970-01-01",
        "FORMAT seen seconds since 1970-01-01 00:00:00", "mixed (type S3)"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  // a query, with the narrowest exact types
  r = tmk({"import", "sqlite:t.db", "Q", "--narrow", "--query",
           "SELECT id, ok, income * 2 AS twice FROM people"});
  ASSERT_EQ(r.status, 0) << r.err;
  info = tmk({"info", "Q"});
  for (const char* line : {"id (type 1)", "ok (type 1)", "twice (type 4)", "QUERY SELECT id"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

TEST_F(TmkSqlite, CodesStoreTextsAsNumbersLabelledWithTheirTexts) {
  sql("t.db",
      "CREATE TABLE r (id INTEGER, region TEXT, note TEXT);"
      "INSERT INTO r VALUES (1, 'South', '12+ yrs'), (2, 'North', 'a/b'), (3, NULL, 'a/b'),"
      "(4, 'South', NULL)");
  RunResult r = tmk({"import", "sqlite:t.db", "C", "--table", "r", "--codes", "region"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = tmk({"info", "C"});
  for (const char* line : {"CODES region", "VALUE region 1 North", "VALUE region 2 South",
                           "region (type 1)", "note (type S7)"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  EXPECT_EQ(tmk({"export", "C"}).out,
            "id,region,note\n1,South,12+ yrs\n2,North,a/b\n3,,a/b\n4,South,\n");
  // every text column, without a name
  ASSERT_EQ(tmk({"import", "sqlite:t.db", "D", "--table", "r", "--codes"}).status, 0);
  EXPECT_NE(tmk({"info", "D"}).out.find("note (type 1)"), std::string::npos);
  for (const auto& [option, said] :
       std::vector<std::pair<std::string, std::string>>{{"nosuch", "no variable is named nosuch"},
                                                        {"id", "the variable holds numbers"}}) {
    r = tmk({"import", "sqlite:t.db", "E", "--table", "r", "--codes", option});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_FALSE(exists("E.TMK"));
  }
}

// A text outside Latin-1 is stored with "?" for each such character and said
// on standard error with its variable; options name variables as the
// database does (in UTF-8), and what is printed is UTF-8.
TEST_F(TmkSqlite, TextsOutsideLatin1AreSaidAndOptionsTakeTheDatabasesNames) {
  sql("t.db",
      "CREATE TABLE t (größe REAL, \"日本\" TEXT, ort TEXT);"
      "INSERT INTO t VALUES (1, 'a', '東'), (2, 'b', 'Zürich'), (3, 'a', "
      "'€')");
  RunResult r = tmk({"import", "sqlite:t.db", "T", "--query", "SELECT *, '€' AS e FROM t", "--type",
                     "größe=4", "--codes", "日本"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tmk import: note: 日本: the name held characters outside Latin-1, "
            "stored as \"?\" (the name as \"??\"; the variable is V2)\n"
            "tmk import: note: ort: 2 values held characters outside Latin-1, stored as \"?\"\n"
            "tmk import: note: e: 3 values held characters outside Latin-1, stored as \"?\"\n"
            "tmk import: note: the text lines that say where the data came from held characters "
            "outside Latin-1, stored as \"?\"\n");
  EXPECT_EQ(r.out, "V2       ??\n");
  RunResult info = tmk({"info", "T"});
  for (const char* line : {"größe (type 4)", "CODES V2", "text 2: QUERY SELECT *, '?' AS e"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  EXPECT_EQ(tmk({"export", "T"}).out, "größe,??,ort,e\n1,a,?,?\n2,b,Zürich,?\n3,a,?,?\n");
}

TEST_F(TmkSqlite, AHostileTableNameIsOneIdentifier) {
  sql("t.db",
      "CREATE TABLE y (a INTEGER); INSERT INTO y VALUES (7);"
      "CREATE TABLE \"x\"\"; DROP TABLE y; --\" (a INTEGER);"
      "INSERT INTO \"x\"\"; DROP TABLE y; --\" VALUES (42)");
  const std::string hostile = "x\"; DROP TABLE y; --";
  RunResult r = tmk({"import", "sqlite:t.db", "H", "--table", hostile});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmk({"export", "H"}).out, "a\n42\n");
  r = tmk({"export", "H", "--to", "sqlite:t.db", "--table", hostile, "--replace"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("t.db", "SELECT a FROM y"), "7\n");
  EXPECT_EQ(sql("t.db", "SELECT a FROM \"x\"\"; DROP TABLE y; --\""), "42.0\n");
}

struct Failure {
  const char* name;
  std::vector<std::string> args;  // after "import"
  const char* said;
};

TEST_F(TmkSqlite, FailuresEndWithSqlitesMessageAndLeaveNothing) {
  sql("t.db", "CREATE TABLE small (a INTEGER, b BLOB); INSERT INTO small VALUES (1, x'00ff')");
  write_file(dir + "/not.db", std::string(200, 'x'));
  const std::vector<Failure> cases = {
      {"no file", {"sqlite:none.db", "OUT", "--table", "small"}, "unable to open database file"},
      {"not a database", {"sqlite:not.db", "OUT", "--table", "small"}, "file is not a database"},
      {"unknown table", {"sqlite:t.db", "OUT", "--table", "nosuch"}, "no such table: nosuch"},
      {"failing query",
       {"sqlite:t.db", "OUT", "--query", "SELECT a FROM small WHERE"},
       "incomplete input"},
      {"a query that writes",
       {"sqlite:t.db", "OUT", "--query", "DELETE FROM small"},
       "the query would change the database"},
      {"two statements",
       {"sqlite:t.db", "OUT", "--query", "SELECT a FROM small; DELETE FROM small"},
       "the query holds more than one statement"},
      {"a BLOB",
       {"sqlite:t.db", "OUT", "--table", "small"},
       "column b holds BLOB values, which tmk cannot import"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(exists("OUT.TMK"));
    EXPECT_FALSE(exists("none.db"));
  }
  EXPECT_EQ(sql("t.db", "SELECT count(*) FROM small"), "1\n");
}

TEST_F(TmkSqlite, ExportWritesOneTransactionWithItsValueLabels) {
  ASSERT_EQ(tmk_write_table({{"sex", '1', 1}, {"name", 'S', 6}},
                            {{"1", "Ann"}, {"2", ""}, {"", "Bob"}}, dir + "/L.TMK",
                            {"VALUE sex 1 female", "VALUE sex 2 male"})
                .message,
            "");
  RunResult r = tmk({"export", "L", "--to", "sqlite:out.db", "--table", "people"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("out.db", "SELECT sex, name FROM people"), "1|Ann\n2|NULL\nNULL|Bob\n");
  EXPECT_EQ(sql("out.db", "SELECT * FROM people_labels"), "sex|1|female\nsex|2|male\n");
  r = tmk({"export", "L", "--to", "sqlite:out.db", "--table", "PEOPLE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the table PEOPLE exists (--replace replaces it)"), std::string::npos);
  r = tmk({"import", "sqlite:out.db", "BACK", "--table", "people"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(tmk({"info", "BACK"}).out.find("VALUE sex 2 male"), std::string::npos);
  // a failure after the old table went: it is there again, as it was
  sql("out.db",
      "DROP TABLE people_labels; CREATE TABLE other (a); CREATE INDEX people_labels ON other (a);"
      "UPDATE people SET name = 'old'");
  r = tmk({"export", "L", "--to", "sqlite:out.db", "--table", "people", "--replace"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(sql("out.db", "SELECT count(*), min(name) FROM people"), "3|old\n");
  // a table that cannot be made leaves no new file behind
  r = tmk({"export", "L", "--to", "sqlite:new.db", "--table", "sqlite_x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("reserved for internal use"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("new.db"));
}

// Import, export and import again: the same values, NULLs, long and
// non-ASCII texts included.
TEST_F(TmkSqlite, ARoundTripKeepsEveryValue) {
  sql("t.db",
      "CREATE TABLE big (id INTEGER, x REAL, t TEXT, u TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
      "INSERT INTO big SELECT i, CASE WHEN i % 11 = 0 THEN NULL ELSE i * 0.1 END, "
      "CASE WHEN i % 7 = 0 THEN NULL ELSE 'text ' || i END, "
      "CASE WHEN i % 10000 = 1 THEN printf('%.300c', 'a') WHEN i % 2 = 0 THEN 'Müller' "
      "ELSE 'Zoë' END FROM n");
  ASSERT_EQ(tmk({"import", "sqlite:t.db", "A", "--table", "big"}).status, 0);
  RunResult r = tmk({"export", "A", "--to", "sqlite:t.db", "--table", "back"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      sql("t.db",
          "SELECT count(*) FROM big JOIN back USING (id) WHERE "
          "big.x IS NOT back.x OR big.t IS NOT back.t OR substr(big.u, 1, 255) IS NOT back.u"),
      "0\n");
  ASSERT_EQ(tmk({"import", "sqlite:t.db", "B", "--table", "back"}).status, 0);
  RunResult a = tmk({"export", "A"}), b = tmk({"export", "B"});
  EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), 100001);
  EXPECT_TRUE(a.out == b.out) << "the data files differ";
}

// A whole number that no double holds (beyond 2^53) is stored as the nearest
// double and said per variable, with how many and the first; one that a
// double holds (2^53 + 2, -2^63) is not; a column typed as texts keeps the
// digits.  An infinite number is refused, whatever its sign.
TEST_F(TmkSqlite, NumbersNoDoubleHoldsAreSaidAndInfinitiesRefused) {
  sql("t.db",
      "CREATE TABLE big (id INTEGER, x REAL, n INTEGER);"
      "INSERT INTO big VALUES (9007199254740993, 1.5, 1), (9007199254740994, 2.5, 2),"
      "(-9007199254740995, 0.1, 9223372036854775807), (4, 4, -9223372036854775808);"
      "CREATE TABLE minus (x REAL); INSERT INTO minus VALUES (1), (-1e999);"
      "CREATE TABLE plus (x REAL); INSERT INTO plus VALUES (1e999);");
  RunResult r = tmk({"import", "sqlite:t.db", "B", "--table", "big"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tmk import: note: id: 2 values with more digits than a double holds stored as the "
            "nearest double (the first: observation 1, 9007199254740993 as 9007199254740992)\n"
            "tmk import: note: n: 1 value with more digits than a double holds stored as the "
            "nearest double (the first: observation 3, 9223372036854775807 as "
            "9223372036854775808)\n");
  EXPECT_EQ(tmk({"export", "B"}).out,
            "id,x,n\n9007199254740992,1.5,1\n9007199254740994,2.5,2\n"
            "-9007199254740996,0.1,9223372036854775808\n4,4,-9223372036854775808\n");
  r = tmk({"import", "sqlite:t.db", "T", "--table", "big", "--type", "id=S"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("id:"), std::string::npos) << r.err;
  EXPECT_NE(tmk({"export", "T"}).out.find("\n9007199254740993,1.5,1\n"), std::string::npos);
  for (const auto& [table, value] : {std::pair{"minus", "-inf"}, std::pair{"plus", "inf"}}) {
    r = tmk({"import", "sqlite:t.db", "I", "--table", table});
    EXPECT_EQ(r.status, 1) << table;
    EXPECT_NE(r.err.find(std::string("variable x: the value ") + value +
                         " is infinite; tmk imports finite numbers only"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(exists("I.TMK")) << table;
  }
}

}  // namespace
