// test_tmk_postgres.cpp - tmk import and export with a real PostgreSQL server
// that the tests start for themselves (tests/support/postgres_server.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/postgres_server.h"
#include "tests/support/test_support.h"
#include "tmk/tmk_write.h"

namespace {

class TmkPostgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { postgres_server(); }
  static void TearDownTestSuite() { postgres_server_stop(); }
  void SetUp() override {
    ASSERT_TRUE(postgres_server().running) << postgres_server().problem;
    dir = make_temp_dir();
  }
  // the files made are large (a million rows): none stays behind
  void TearDown() override {
    if (!dir.empty()) run_program({"/bin/rm", "-rf", dir});
  }
  RunResult tmk(std::vector<std::string> args) const {
    args.insert(args.begin(), bin_path("tmk"));
    return run_program(args, dir);
  }
  static std::string sql(const std::string& text) {
    RunResult r = postgres_sql(text);
    EXPECT_EQ(r.status, 0) << text << "\n" << r.err;
    return r.out;
  }
  bool exists(const std::string& name) const {
    return access((dir + "/" + name).c_str(), F_OK) == 0;
  }
  std::string uri() const { return postgres_server().socket_uri(); }
  std::string dir;
};

// A million rows through import, export and import again: every value the
// same, in the data files and in the table written back.
TEST_F(TmkPostgres, AMillionRowsRoundTripWithEveryValueEqual) {
  sql("CREATE TABLE big AS SELECT i AS id, i * 0.25 AS x, (i % 1000)::int2 AS small, "
      "CASE WHEN i % 7 = 0 THEN NULL ELSE 'text ' || i END AS t, "
      "CASE WHEN i % 100000 = 1 THEN repeat('a', 300) WHEN i % 2 = 0 THEN 'Müller' "
      "ELSE 'José' END AS u, (i % 3 = 0) AS flag, DATE '2000-01-01' + i % 10000 AS day, "
      "CASE WHEN i % 11 = 0 THEN NULL ELSE sqrt(i) END AS r, i % 5 AS a_rather_long_name "
      "FROM generate_series(1, 1000000) i");
  RunResult first = tmk({"import", uri(), "BIG", "--table", "big"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("u: 10 texts longer than 255 bytes were cut to 255"), std::string::npos)
      << first.out;
  RunResult back = tmk({"export", "BIG", "--to", uri(), "--table", "back"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(sql("SELECT count(*) FROM back"), "1000000\n");
  EXPECT_EQ(sql("SELECT count(*) FROM big b JOIN back k USING (id) WHERE "
                "b.x::float8 IS DISTINCT FROM k.x OR b.small IS DISTINCT FROM k.small OR "
                "b.t IS DISTINCT FROM k.t OR b.flag::int IS DISTINCT FROM k.flag OR "
                "b.day - DATE '1970-01-01' IS DISTINCT FROM k.day OR "
                "b.r IS DISTINCT FROM k.r OR b.a_rather_long_name IS DISTINCT FROM "
                "k.a_rather_long_name OR left(b.u, 255) IS DISTINCT FROM k.u"),
            "0\n");
  RunResult again = tmk({"import", uri(), "AGAIN", "--table", "back"});
  ASSERT_EQ(again.status, 0) << again.err;
  // the same header, descriptors and records (the text lines name other tables)
  const std::string a = read_file(dir + "/BIG.TMK"), b = read_file(dir + "/AGAIN.TMK");
  ASSERT_GT(a.size(), 1000000u * 300);
  auto from_descriptors = [](const std::string& file) {
    uint32_t var_offset = 0;  // the header's int32 at 38, little-endian
    for (int k = 3; k >= 0; --k) var_offset = var_offset << 8 | uint8_t(file[size_t(38 + k)]);
    return file.substr(std::min<size_t>(var_offset, file.size()));
  };
  EXPECT_EQ(a.substr(0, 30), b.substr(0, 30));
  EXPECT_TRUE(from_descriptors(a) == from_descriptors(b)) << "the data files differ";
}

TEST_F(TmkPostgres, TypesBecomeNumbersAndTextsAndDatesCountDays) {
  sql("CREATE TYPE mood AS ENUM ('sad', 'happy');"
      "CREATE TABLE kinds (i2 int2, i8 int8, f4 float4, f8 float8, n numeric, b boolean, "
      "t text, c char(3), d date, tm time, ts timestamp, tz timestamptz, e mood);"
      "INSERT INTO kinds VALUES (1, 5000000000, 1.5, 0.1, 12.345, true, 'José', 'ab', "
      "'1970-01-02', '01:00:00.5', '1970-01-01 00:01:00', '1970-01-01 01:00:00+01', 'happy'),"
      "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      "(-3, -1, -2.25, 1e300, 'NaN', false, 'Zoë', 'xyz', '0001-01-01 BC', '23:59:59', "
      "'2024-02-29 12:00:00.25', '2024-02-29 12:00:00-02:30', 'sad')");
  RunResult r = tmk({"import", uri(), "KINDS", "--table", "kinds"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult csv = tmk({"export", "KINDS"});
  EXPECT_EQ(csv.out,
            "i2,i8,f4,f8,n,b,t,c,d,tm,ts,tz,e\n"
            "1,5e+09,1.5,0.1,12.345,1,José,ab,1,3600.5,60,0,happy\n"
            ",,,,,,,,,,,,\n"
            "-3,-1,-2.25,1e+300,,0,Zoë,xyz,-719528,86399,1709208000.25,1709217000,sad\n");
  RunResult info = tmk({"info", "KINDS"});
  for (const char* line : {"text 1: SOURCE postgresql://tmk@/postgres?host=", "TABLE kinds",
                           "FORMAT d days since 1970-01-01", "FORMAT tm seconds since midnight",
                           "FORMAT ts seconds since 1970-01-01 00:00:00",
                           "FORMAT tz seconds since 1970-01-01 00:00:00 UTC"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  // the narrowest exact types, and a query's own columns
  r = tmk({"import", uri(), "NARROW", "--narrow", "--query",
           "SELECT i2, b, abs(i2) AS positive FROM kinds;"});
  ASSERT_EQ(r.status, 0) << r.err;
  info = tmk({"info", "NARROW"});
  EXPECT_NE(info.out.find("i2 (type 2)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("b (type 1)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("positive (type 1)"), std::string::npos) << info.out;
}

// A text outside Latin-1 is stored with "?" and said on standard error with
// its variable (and how many values); the map is UTF-8.
TEST_F(TmkPostgres, TextsOutsideLatin1AreSaidPerVariable) {
  sql("CREATE TABLE cities (\"größe\" int, \"日本\" text, name text);"
      "INSERT INTO cities VALUES (1, 'a', '東京'), (2, '€', 'Zürich'), (3, 'b', '大阪')");
  RunResult r = tmk({"import", uri(), "C", "--table", "cities", "--type", "größe=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tmk import: note: 日本: the name and 1 value held characters outside Latin-1, "
            "stored as \"?\" (the name as \"??\"; the variable is V2)\n"
            "tmk import: note: name: 2 values held characters outside Latin-1, stored as \"?\"\n");
  EXPECT_EQ(r.out, "V2       ??\n");
  EXPECT_EQ(tmk({"export", "C"}).out, "größe,??,name\n1,a,??\n2,?,Zürich\n3,b,??\n");
  EXPECT_NE(tmk({"info", "C"}).out.find("größe (type 2)"), std::string::npos);
}

TEST_F(TmkPostgres, AHostileTableNameIsOneIdentifier) {
  const std::string hostile = "x\"; DROP TABLE y; --";
  sql("CREATE TABLE y (a int); INSERT INTO y VALUES (7);"
      "CREATE TABLE \"x\"\"; DROP TABLE y; --\" (a int); INSERT INTO \"x\"\"; DROP TABLE y; --\" "
      "VALUES (42)");
  RunResult r = tmk({"import", uri(), "H", "--table", hostile});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmk({"export", "H"}).out, "a\n42\n");
  r = tmk({"export", "H", "--to", uri(), "--table", hostile, "--replace"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT a FROM y"), "7\n");
  EXPECT_EQ(sql("SELECT a FROM \"x\"\"; DROP TABLE y; --\""), "42\n");
}

struct Failure {
  const char* name;
  std::vector<std::string> args;  // after "import URI OUT"; the URI "TCP:pw" uses the port
  const char* said;
};

TEST_F(TmkPostgres, FailuresEndWithTheServersMessageAndLeaveNothing) {
  sql("CREATE TABLE small (a int); INSERT INTO small VALUES (1)");
  const int closed_port = postgres_server().port + 1;  // nothing listens there
  const std::vector<Failure> cases = {
      {"refused connection",
       {"postgresql://tmk@127.0.0.1:" + std::to_string(closed_port) + "/postgres", "--table",
        "small"},
       "Connection refused"},
      {"wrong password",
       {postgres_server().tcp_uri("wrong-Pw"), "--table", "small"},
       "password authentication failed for user \"tmk\""},
      {"unknown table", {uri(), "--table", "nosuch"}, "relation \"nosuch\" does not exist"},
      {"failing query", {uri(), "--query", "SELECT 1 / 0 AS a"}, "division by zero"},
      {"a query that writes",
       {uri(), "--query", "SELECT a FROM small; DROP TABLE small"},
       "cannot insert multiple commands"},
      {"unsupported type",
       {uri(), "--query", "SELECT point(1, 2) AS p"},
       "column p has the type point, which tmk cannot import"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"import", c.args[0], "OUT"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong-Pw"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("OUT.TMK"));
  }
  EXPECT_EQ(sql("SELECT a FROM small"), "1\n");
}

TEST_F(TmkPostgres, AConnectionDroppedMidImportLeavesNoDataFile) {
  sql("CREATE FUNCTION slow(i int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
      "IF i = 15000 THEN PERFORM pg_sleep(60); END IF; RETURN i; END $$");
  RunResult r;
  std::thread import([&] {
    r = tmk({"import", uri() + "&application_name=tmk_dropped", "OUT", "--query",
             "SELECT slow(i) AS i FROM generate_series(1, 30000) i"});
  });
  // the import waits in its second batch of rows: end its connection there
  std::string pid;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pid.empty() && std::chrono::steady_clock::now() < give_up) {
    pid =
        sql("SELECT pid FROM pg_stat_activity WHERE application_name = 'tmk_dropped' "
            "AND wait_event = 'PgSleep'");
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(pid.empty()) << "the import never reached the slow row";
  if (!pid.empty()) sql("SELECT pg_terminate_backend(" + pid.substr(0, pid.find('\n')) + ")");
  import.join();
  EXPECT_EQ(r.status, 2) << r.err;
  // the server's last word, or libpq's when the server's came too late
  EXPECT_TRUE(r.err.find("terminating connection due to administrator command") !=
                  std::string::npos ||
              r.err.find("server closed the connection unexpectedly") != std::string::npos)
      << r.err;
  EXPECT_FALSE(exists("OUT.TMK"));
}

TEST_F(TmkPostgres, APasswordIsNeverShownOrKept) {
  sql("CREATE TABLE small (a int); INSERT INTO small VALUES (1)");
  RunResult r =
      tmk({"import", postgres_server().tcp_uri(POSTGRES_PASSWORD), "P", "--table", "small"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = tmk({"info", "P"});
  EXPECT_NE(info.out.find("SOURCE postgresql://tmk@127.0.0.1:" +
                          std::to_string(postgres_server().port) + "/postgres"),
            std::string::npos)
      << info.out;
  for (const std::string& text : {r.out, r.err, info.out, read_file(dir + "/P.TMK")})
    EXPECT_EQ(text.find(POSTGRES_PASSWORD), std::string::npos);
  // the same through libpq's password file, as psql takes it
  write_file(dir + "/pgpass", "127.0.0.1:" + std::to_string(postgres_server().port) +
                                  ":*:tmk:" + POSTGRES_PASSWORD + "\n");
  ASSERT_EQ(chmod((dir + "/pgpass").c_str(), 0600), 0);
  setenv("PGPASSFILE", (dir + "/pgpass").c_str(), 1);
  r = tmk({"import", postgres_server().tcp_uri(""), "Q", "--table", "small"});
  unsetenv("PGPASSFILE");
  EXPECT_EQ(r.status, 0) << r.err;
}

// Export: a new table (an existing one only with --replace), its value
// labels beside it, all in one transaction.
TEST_F(TmkPostgres, ExportWritesOneTransactionWithItsValueLabels) {
  ASSERT_EQ(tmk_write_table({{"sex", '1', 1}, {"name", 'S', 6}},
                            {{"1", "Ann"}, {"2", ""}, {"", "Bob"}}, dir + "/L.TMK",
                            {"VALUE sex 1 female", "VALUE sex 2 male"})
                .message,
            "");
  RunResult r = tmk({"export", "L", "--to", uri(), "--table", "people"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT sex, coalesce(name, 'NULL') FROM people ORDER BY 1"),
            "1|Ann\n2|NULL\n|Bob\n");
  EXPECT_EQ(sql("SELECT variable, value, label FROM people_labels ORDER BY 2"),
            "sex|1|female\nsex|2|male\n");
  r = tmk({"export", "L", "--to", uri(), "--table", "people"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the table people exists (--replace replaces it)"), std::string::npos);
  // read back, labels and all
  r = tmk({"import", uri(), "BACK", "--table", "people"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = tmk({"info", "BACK"});
  EXPECT_NE(info.out.find("VALUE sex 2 male"), std::string::npos) << info.out;
  // a failure after the table was replaced: the old table stays as it was
  sql("DROP TABLE people_labels; CREATE TYPE people_labels AS (a int)");
  sql("UPDATE people SET name = 'old'");
  r = tmk({"export", "L", "--to", uri(), "--table", "people", "--replace"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(": \"people_labels\" is not a table"), std::string::npos) << r.err;
  EXPECT_EQ(sql("SELECT count(*), min(name) FROM people"), "3|old\n");
}

// A bigint beyond 2^53 and a numeric of more digits than a double holds are
// stored as the nearest double and said per variable; trailing zeros and the
// digits a double gives back are not.  Infinity is refused, whatever its sign.
TEST_F(TmkPostgres, NumbersNoDoubleHoldsAreSaidAndInfinitiesRefused) {
  sql("CREATE TABLE digits (i8 bigint, n numeric(40,20), f float8);"
      "INSERT INTO digits VALUES (9007199254740993, 1.5, 0.1),"
      "(9007199254740992, 12345678901234567890.12345678901234567890, 1e300),"
      "(-9007199254740995, 1.23456789012345678901, 2);"
      "CREATE TABLE minus (x float8); INSERT INTO minus VALUES (1), ('-Infinity');"
      "CREATE TABLE plus (x float8); INSERT INTO plus VALUES ('Infinity');");
  RunResult r = tmk({"import", uri(), "D", "--table", "digits"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tmk import: note: i8: 2 values with more digits than a double holds stored as the "
            "nearest double (the first: observation 1, 9007199254740993 as 9007199254740992)\n"
            "tmk import: note: n: 2 values with more digits than a double holds stored as the "
            "nearest double (the first: observation 2, 12345678901234567890.12345678901234567890 "
            "as 12345678901234567168)\n");
  EXPECT_EQ(tmk({"export", "D"}).out,
            "i8,n,f\n9007199254740992,1.5,0.1\n9007199254740992,12345678901234567168,1e+300\n"
            "-9007199254740996,1.2345678901234567,2\n");
  for (const auto& [table, value] : {std::pair{"minus", "-inf"}, std::pair{"plus", "inf"}}) {
    r = tmk({"import", uri(), "I", "--table", table});
    EXPECT_EQ(r.status, 1) << table;
    EXPECT_NE(r.err.find(std::string("observation ") + (value[0] == '-' ? "2" : "1") +
                         ", variable x: the value " + value +
                         " is infinite; tmk imports finite numbers only"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(exists("I.TMK")) << table;
  }
}

}  // namespace
