// test_tmk_sqlite.cpp - tmk import and export with SQLite database files that
// the tests make.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/data_files.h"

namespace {

class TmkSqlite : public TmkFolderTest {
 protected:
  // tmk, given a minute at most: a tmk that hangs fails the test
  RunResult bounded_tmk(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/timeout", "-s", "KILL", "60", bin_path("tmk")});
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

// sqlite3's .import makes every column TEXT: a column whose texts all read
// as numbers (blanks and NA missing) is numbers, as a CSV column is, with its
// rounded digits said; --type chooses otherwise, and a text that is no number
// is refused with its observation.
TEST_F(TmkSqlite, NumbersStoredAsTextAreNumbers) {
  write_file(dir + "/t.csv",
             "name,Freq,x,big,code,blank\n"
             "a,1,1.5,9007199254740993,01,\n"
             "b, 2 ,NA,7,x,\n"
             "c,3,,-2.5e3,2,\n");
  RunResult made = run_program({"/usr/bin/sqlite3", "t.db", ".import --csv t.csv t"}, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(sql("t.db", "SELECT group_concat(type, ' ') FROM pragma_table_info('t')"),
            "TEXT TEXT TEXT TEXT TEXT TEXT\n");
  RunResult r = tmk({"import", "sqlite:t.db", "T", "--table", "t"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tmk import: note: big: 1 value with more digits than a double holds stored as the "
            "nearest double (the first: observation 1, 9007199254740993 as 9007199254740992)\n");
  EXPECT_EQ(tmk({"export", "T"}).out,
            "name,Freq,x,big,code,blank\n"
            "a,1,1.5,9007199254740992,01,\n"
            "b,2,,7,x,\n"
            "c,3,,-2500,2,\n");
  RunResult info = tmk({"info", "T"});
  for (const char* line : {"name (type S1)", "Freq (type 8)", "x (type 8)", "big (type 8)",
                           "code (type S2)", "blank (type S1)"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  sql("t.db", "CREATE TABLE inf (v TEXT); INSERT INTO inf VALUES ('1'), ('-Infinity')");
  const std::vector<ImportCase> cases = {
      {{"--table", "t", "--type", "Freq=S"}, 0, "a,1,1.5,9007199254740992,01,\nb, 2,,7,x,"},
      {{"--table", "t", "--type", "Freq=A"}, 0, "a,1,1.5,9007199254740992,01,\nb, 2,,7,x,"},
      {{"--table", "t", "--type", "Freq=A3"}, 0, "Freq (type S3)"},
      {{"--table", "t", "--type", "Freq=2", "--narrow"}, 0, "Freq (type 2)"},
      {{"--table", "t", "--type", "code=8"}, 1,
       "observation 2, variable code: the value \"x\" is not a number (the variable holds "
       "texts; --type code=S keeps them)"},
      {{"--table", "t", "--type", "blank=8"}, 0, "blank (type 8)"},
      {{"--table", "t", "--type", "x=1"}, 1,
       "observation 1, variable x: the value 1.5 does not fit type 1"},
      {{"--table", "t", "--codes"}, 0, "Freq (type 8)"},
      {{"--table", "t", "--codes", "Freq"}, 0, "CODES Freq"},
      {{"--table", "inf"}, 0, "v (type S9)"},
      {{"--table", "inf", "--type", "v=8"}, 1,
       "observation 2, variable v: the value -inf is infinite; tmk imports finite numbers only"},
  };
  expect_import_cases(
      cases, dir, [&](std::vector<std::string> args) { return tmk(std::move(args)); },
      [](const ImportCase& c) {
        std::vector<std::string> args = {"import", "sqlite:t.db", "U"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        return args;
      });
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
  // the codes in natural order, as for CSV, or as the texts first come
  sql("t.db",
      "CREATE TABLE g (alc TEXT); INSERT INTO g VALUES ('120+'), ('0-39g/day'), ('80-119'),"
      "('40-79'), ('120+')");
  for (const auto& [order, texts] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"natural", {"0-39g/day", "40-79", "80-119", "120+"}},
           {"first", {"120+", "0-39g/day", "80-119", "40-79"}},
           {"bytes", {"0-39g/day", "120+", "40-79", "80-119"}}}) {
    ASSERT_EQ(tmk({"import", "sqlite:t.db", "G", "--table", "g", "--codes", "--codes-order", order})
                  .status,
              0);
    const std::string out = tmk({"info", "G"}).out;
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string line = "VALUE alc " + std::to_string(k + 1) + " " + texts[k] + "\n";
      EXPECT_NE(out.find(line), std::string::npos) << order << " " << line << out;
    }
    EXPECT_EQ(tmk({"export", "G"}).out, "alc\n120+\n0-39g/day\n80-119\n40-79\n120+\n") << order;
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

// What cannot be an SQLite database file is refused at once, status 2,
// saying what it is: a FIFO (which would block the open), a directory, a
// link to a device, no name, a database in memory, an SQLite URI.
TEST_F(TmkSqlite, WhatIsNoDatabaseFileIsRefusedAtOnce) {
  sql("t.db", "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)");
  ASSERT_EQ(tmk({"import", "sqlite:t.db", "IN", "--table", "t"}).status, 0);  // for the exports
  ASSERT_EQ(::mkfifo((dir + "/fifo.db").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "/folder.db");
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.db");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sqlite:fifo.db", "fifo.db is a pipe, not an SQLite database file"},
      {"sqlite:folder.db", "folder.db is a directory, not an SQLite database file"},
      {"sqlite:zero.db", "zero.db is a link to a character device, not an SQLite database file"},
      {"sqlite:", "no file is named (write sqlite:FILE.db)"},
      {"sqlite::memory:", "a database in memory keeps nothing; name a file"},
      {"sqlite:file:t.db?mode=ro", "not as a URI (file:...); write sqlite:./file:t.db?mode=ro"},
  };
  for (const auto& [where, said] : cases) {
    for (const char* command : {"import", "export"}) {
      SCOPED_TRACE(std::string(command) + " " + where);
      RunResult r = command == std::string("import")
                        ? bounded_tmk({"import", where, "OUT", "--table", "t"})
                        : bounded_tmk({"export", "IN", "--to", where, "--table", "t"});
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(exists("OUT.TMK"));
  EXPECT_EQ(files_in(dir),
            (std::vector<std::string>{"IN.TMK", "fifo.db", "folder.db", "t.db", "zero.db"}));
  // a name that begins with file: is reached by its path
  ASSERT_EQ(tmk({"export", "IN", "--to", "sqlite:./file:u.db", "--table", "t"}).status, 0);
  EXPECT_EQ(sql("file:u.db", "SELECT a FROM t"), "1.0\n");
}

// A file cut short (by a byte to a page and more) is refused: its header
// counts more pages than it holds.  With 100 bytes cut it once imported
// with rows all missing.
TEST_F(TmkSqlite, ACutFileIsRefused) {
  sql("t.db",
      "PRAGMA page_size = 4096; CREATE TABLE t (id INTEGER, x REAL, s TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO t SELECT i, i * 0.5, 'row ' || i FROM n");
  const std::string whole = read_file(dir + "/t.db");
  ASSERT_EQ(whole.size() % 4096, 0u);
  ASSERT_EQ(tmk({"import", "sqlite:t.db", "OK", "--table", "t"}).status, 0);
  for (size_t cut :
       {size_t(1), size_t(50), size_t(100), size_t(4096), size_t(5000), whole.size() - 60}) {
    SCOPED_TRACE(cut);
    write_file(dir + "/cut.db", whole.substr(0, whole.size() - cut));
    RunResult r = tmk({"import", "sqlite:cut.db", "CUT", "--table", "t"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cut.db is cut off: it holds " + std::to_string(whole.size() - cut) +
                         " bytes"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(exists("CUT.TMK"));
  }
}

// A writer of the file that dies within its transaction, its pages spilt
// into the file: its journal is left hot.
void cut_off_a_change(const std::string& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN; UPDATE t SET s = 'after the change'",
                 nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
}

// A journal left by a change that was cut off (the process ended in its
// transaction) is rolled back, as SQLite's writers do, and said; the import
// then reads the rows as they were before the change.
TEST_F(TmkSqlite, AHotJournalIsRolledBackAndSaid) {
  sql("t.db",
      "CREATE TABLE t (id INTEGER, s TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO t SELECT i, 'before' FROM n");
  cut_off_a_change(dir + "/t.db");
  ASSERT_TRUE(exists("t.db-journal"));
  RunResult r = tmk({"import", "sqlite:t.db", "R", "--table", "t"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("t.db-journal held a change that was cut off; rolled back"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists("t.db-journal"));
  RunResult info = tmk({"info", "R"});
  EXPECT_NE(info.out.find("s (type S6): 20000 values, 0 missing; 1 distinct"), std::string::npos)
      << info.out;
}

// Where tmk may not write the file (a file system mounted read-only), the
// journal cannot be rolled back: the message says what to do.  Skipped
// without the right to mount a file system.
TEST_F(TmkSqlite, AHotJournalThatCannotBeRolledBackSaysWhatToDo) {
  const std::string small = dir + "/small";
  ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  sql("small/t.db",
      "CREATE TABLE t (id INTEGER, s TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO t SELECT i, 'before' FROM n");
  cut_off_a_change(small + "/t.db");
  const bool read_only =
      ::mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
  RunResult r = tmk({"import", "sqlite:small/t.db", "R", "--table", "t"});
  ::umount(small.c_str());
  ASSERT_TRUE(read_only);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("small/t.db-journal holds a change that was cut off, which must be rolled "
                       "back before the file can be read"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("open it once (sqlite3 small/t.db \"PRAGMA schema_version\")"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists("R.TMK"));
}

// NAME_labels is tmk's when it is a table of the text columns variable,
// value and label: it goes with NAME.  A table of the user's of that name
// is never dropped, and stands in the way only of value labels.
TEST_F(TmkSqlite, AUsersOwnLabelsTableIsLeftAlone) {
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}, {"2"}}, dir + "/PLAIN.TMK", {}).message, "");
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}, {"2"}}, dir + "/LABELLED.TMK",
                            {"VALUE a 1 one"})
                .message,
            "");
  sql("t.db",
      "CREATE TABLE people_labels (who TEXT, what TEXT); "
      "INSERT INTO people_labels VALUES ('mine', 'keep')");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "PLAIN", "--to", "sqlite:t.db", "--table", "people"},
        {"export", "PLAIN", "--to", "sqlite:t.db", "--table", "people", "--replace"}}) {
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(sql("t.db", "SELECT count(*) FROM people"), "2\n");
  RunResult r =
      tmk({"export", "LABELLED", "--to", "sqlite:t.db", "--table", "People", "--replace"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the table people_labels is one of your own, not a table of value labels"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("t.db", "SELECT * FROM people_labels"), "mine|keep\n");
  EXPECT_EQ(sql("t.db", "SELECT count(*) FROM people"), "2\n");
  // under another name, the labels are written and replaced with their table
  ASSERT_EQ(tmk({"export", "LABELLED", "--to", "sqlite:t.db", "--table", "other"}).status, 0);
  EXPECT_EQ(tmk({"export", "PLAIN", "--to", "sqlite:t.db", "--table", "other"}).status, 1);
  ASSERT_EQ(tmk({"export", "PLAIN", "--to", "sqlite:t.db", "--table", "other", "--replace"}).status,
            0);
  EXPECT_EQ(sql("t.db", "SELECT count(*) FROM sqlite_master WHERE name = 'other_labels'"), "0\n");
}

}  // namespace
