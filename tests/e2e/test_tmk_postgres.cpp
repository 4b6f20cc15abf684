// test_tmk_postgres.cpp - tmk import and export with a real PostgreSQL server
// that the tests start for themselves (tests/support/postgres_server.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/postgres_server.h"
#include "tests/support/test_support.h"
#include "tests/support/data_files.h"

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

// A text or varchar column whose values all read as numbers (blanks and NA
// missing) is numbers, as a CSV column is; a char(n), a query's own texts
// that hold other values, and --type NAME=S stay texts; --type NAME=8 of a
// text that is no number is refused with its observation.
TEST_F(TmkPostgres, NumbersStoredAsTextAreNumbers) {
  sql("CREATE TABLE tn (t text, v varchar(20), c char(2), m text, e text, big text);"
      "INSERT INTO tn VALUES ('1', ' 2.5 ', '3', 'a', NULL, '9007199254740993'),"
      "('NA', '', '4', '5', '', '1'), (NULL, '-1e3', '5', 'Infinity', ' ', '2')");
  RunResult r = tmk({"import", uri(), "T", "--table", "tn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tmk import: note: big: 1 value with more digits than a double holds stored as the "
            "nearest double (the first: observation 1, 9007199254740993 as 9007199254740992)\n");
  EXPECT_EQ(tmk({"export", "T"}).out,
            "t,v,c,m,e,big\n1,2.5,3,a,,9007199254740992\n,,4,5,,1\n,-1000,5,Infinity,,2\n");
  RunResult info = tmk({"info", "T"});
  for (const char* line : {"t (type 8)", "v (type 8)", "c (type S1)", "m (type S8)",
                           "e (type S1)", "big (type 8)"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  const std::vector<ImportCase> cases = {
      {{"--type", "v=S"}, 0, "t,v,c,m,e,big\n1, 2.5,3,a,,"},
      {{"--type", "c=1"}, 0, "c (type 1)"},
      {{"--type", "m=8"}, 1,
       "observation 1, variable m: the value \"a\" is not a number (the variable holds texts; "
       "--type m=S keeps them)"},
      {{"--query", "SELECT m FROM tn WHERE m <> 'a'", "--type", "m=8"}, 1,
       "observation 2, variable m: the value inf is infinite; tmk imports finite numbers only"},
      {{"--query", "SELECT '7'::text AS seven, 'x' AS x", "--narrow"}, 0, "seven (type 1)"},
      {{"--codes"}, 0, "t (type 8)"},
  };
  expect_import_cases(
      cases, dir, [&](std::vector<std::string> args) { return tmk(std::move(args)); },
      [&](const ImportCase& c) {
        std::vector<std::string> args = {"import", uri(), "U"};
        if (c.options[0] != "--query") args.insert(args.end(), {"--table", "tn"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        return args;
      });
}

// Every type the import takes, with its edge values (the least and greatest
// integers, NaN, the infinities of dates and times, years BC, a numeric of
// more digits than a double holds, texts with tabs and backslashes), through
// the one COPY of the rows: the values as the server's own texts of them read.
TEST_F(TmkPostgres, EveryTypeAndItsEdgesReadAsTheServerWritesThem) {
  sql("CREATE TYPE feel AS ENUM ('sad', 'happy'); CREATE DOMAIN posint AS int CHECK (VALUE > 0);"
      "CREATE DOMAIN word AS text;"
      "CREATE TABLE edges (i2 int2, i4 int4, i8 int8, o oid, f4 float4, f8 float8, n numeric, "
      "n2 numeric(40,20), b boolean, t text, v varchar(10), c char(3), nm name, ch \"char\", "
      "d date, tm time, ts timestamp, tz timestamptz, e feel, u uuid, j json, jb jsonb, x xml, "
      "dp posint, dw word);"
      "INSERT INTO edges VALUES (1, 2, 5000000000, 7, 1.5, 0.1, 12.345, 1.50, true, 'José', "
      "'ab', 'ab', 'nm', 'a', '1970-01-02', '01:00:00.5', '1970-01-01 00:01:00', "
      "'1970-01-01 01:00:00+01', 'happy', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\":1}', "
      "'{\"a\": 1}', '<a>b</a>', 5, 'w'),"
      "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      "(-32768, -2147483648, -9223372036854775808, 4294967295, 'NaN', 'NaN', 'NaN', "
      "-0.00000000000000000001, false, '', '', '', '', '', '0001-01-01 BC', '23:59:59.999999', "
      "'2024-02-29 12:00:00.25', '2024-02-29 12:00:00-02:30', 'sad', NULL, '[1,2]', 'null', "
      "'<x/>', 1, ''),"
      "(32767, 2147483647, 9223372036854775807, 0, 3.4028235e38, 1.7976931348623157e308, 0, "
      "12345678901234567890.12345678901234567890, NULL, 'Zoë  ', 'x ', 'xyz', 'x', 'z', "
      "'infinity', '24:00:00', '-infinity', 'infinity', NULL, NULL, '\"s\"', '\"s\"', NULL, "
      "2147483647, ' 12 '),"
      "(0, 0, 9007199254740993, 1, 1e-45, 5e-324, 0.000100, -123456789.987654321, true, "
      "'a\\tb\\\\c', 'l', 'q', 'q', 'q', '4713-01-01 BC', '00:00:00', "
      "'1900-01-01 00:00:00.000001', '1969-12-31 23:59:59.999999+00', 'sad', NULL, NULL, NULL, "
      "NULL, 3, '-7'),"
      "(1, 1, -9007199254740995, 2, 0.1, -0.0, 1e30, 99999999999999999999.99999999999999999999, "
      "false, 'x', 'y', 'z', 'w', 'w', '294276-12-31', '12:34:56.789', "
      "'294276-12-31 23:59:59.999999', '4713-01-01 00:00:00 BC', 'happy', NULL, NULL, NULL, "
      "NULL, 4, 'NA'),"
      "(2, 3, 4, 5, 16777217, 123456789.123456789, 0.1234567890123456789, 0.5, true, '1', '2', "
      "'3', '4', '5', '2000-01-01', '00:00:00.000001', '2000-01-01 00:00:00', "
      "'2000-01-01 00:00:00+14', 'sad', NULL, '3', '4', '<y>5</y>', 6, '7')");
  RunResult r = tmk({"import", uri(), "E", "--table", "edges"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      tmk({"export", "E"}).out,
      "i2,i4,i8,o,f4,f8,n,n2,b,t,v,c,nm,ch,d,tm,ts,tz,e,u,j,jb,x,dp,dw\n"
      "1,2,5e+09,7,1.5,0.1,12.345,1.5,1,José,ab,ab,nm,a,1,3600.5,60,0,happy,"
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11,\"{\"\"a\"\":1}\",\"{\"\"a\"\": 1}\",<a>b</a>,5,w\n"
      ",,,,,,,,,,,,,,,,,,,,,,,,\n"
      "-32768,-2147483648,-9223372036854775808,4294967295,,,,-1e-20,0,,,,,,-719528,86399.999999,"
      "1709208000.25,1709217000,sad,,\"[1,2]\",null,<x/>,1,\n"
      "32767,2147483647,9223372036854775808,0,3.4028235e+38,1.7976931348623157e+308,0,"
      "12345678901234567168,,Zoë,x,xyz,x,z,,86400,,,,,\"\"\"s\"\"\",\"\"\"s\"\"\",,2147483647, 12\n"
      "0,0,9007199254740992,1,1e-45,5e-324,1e-04,-123456789.98765433,1,a\\tb\\\\c,l,q,q,q,"
      "-2440550,0,-2208988799.999999,-9.999930625781417e-07,sad,,,,,3,-7\n"
      "1,1,-9007199254740996,2,0.1,0,1e+30,1e+20,0,x,y,z,w,w,106762939,45296.789,9224318016000,"
      "-210863520000,happy,,,,,4,NA\n"
      "2,3,4,5,16777216,123456789.12345679,0.12345678901234568,0.5,1,1,2,3,4,5,10957,1e-06,"
      "946684800,946634400,sad,,3,4,<y>5</y>,6,7\n");
  EXPECT_EQ(r.err,
            "tmk import: note: i8: 3 values with more digits than a double holds stored as the "
            "nearest double (the first: observation 4, 9223372036854775807 as "
            "9223372036854775808)\n"
            "tmk import: note: n: 1 value with more digits than a double holds stored as the "
            "nearest double (the first: observation 7, 0.1234567890123456789 as "
            "0.12345678901234568)\n"
            "tmk import: note: n2: 3 values with more digits than a double holds stored as the "
            "nearest double (the first: observation 4, 12345678901234567890.12345678901234567890 "
            "as 12345678901234567168)\n");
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

// A server that stops sending in mid-query (here a view whose rows stop
// coming at row 15000 for a while) is given up once it has sent nothing for
// TMK_STALL_TIMEOUT seconds, saying so, and leaves no data file; a pause
// shorter than the bound is waited out.  (Each run is given a minute.)
TEST_F(TmkPostgres, AServerSilentInMidQueryIsGivenUp) {
  sql("CREATE FUNCTION pause_at(i int, seconds float8) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
      "IF i = 15000 THEN PERFORM pg_sleep(seconds); END IF; RETURN i; END $$;"
      "CREATE VIEW stalling AS SELECT pause_at(i, 60) AS i FROM generate_series(1, 30000) i;"
      "CREATE VIEW pausing AS SELECT pause_at(i, 1) AS i FROM generate_series(1, 30000) i");
  struct Case {
    std::string view, bound;
    int status;
  };
  for (const Case& c : {Case{"stalling", "2", 2}, Case{"pausing", "5", 0}}) {
    SCOPED_TRACE(c.view);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = run_program({"/usr/bin/timeout", "-s", "KILL", "60", "/usr/bin/env",
                               "TMK_STALL_TIMEOUT=" + c.bound, bin_path("tmk"), "import",
                               uri() + "&application_name=tmk_stall", "OUT", "--table", c.view},
                              dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_NE(tmk({"info", "OUT"}).out.find("obs_count: 30000\n"), std::string::npos);
      continue;
    }
    EXPECT_NE(r.err.find("the server sent nothing for 2 seconds in mid-query and is given up "
                         "(TMK_STALL_TIMEOUT=N in the environment sets another bound, 0 none)"),
              std::string::npos)
        << r.err;
    EXPECT_LT(seconds, 50) << "given up by the bound, not by the server";
    EXPECT_FALSE(exists("OUT.TMK"));
    sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
        "'tmk_stall'");
  }
}

// A query that waits on a lock before its first row (another session holds
// the table locked) is given up by the same bound, saying so.
TEST_F(TmkPostgres, AQueryWaitingOnALockIsGivenUp) {
  sql("CREATE TABLE locked (a int); INSERT INTO locked VALUES (1)");
  std::thread holder(
      [] { postgres_sql("BEGIN; LOCK TABLE locked; SELECT pg_sleep(8); COMMIT"); });
  // the lock is held once the holder sleeps
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sql("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE "
             "c.relname = 'locked' AND l.mode = 'AccessExclusiveLock' AND l.granted") != "1\n" &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RunResult r = run_program({"/usr/bin/timeout", "-s", "KILL", "60", "/usr/bin/env",
                             "TMK_STALL_TIMEOUT=2", bin_path("tmk"), "import", uri(), "OUT",
                             "--table", "locked"},
                            dir);
  holder.join();
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("the server sent nothing for 2 seconds in mid-query and is given up"),
            std::string::npos)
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
  // (a type of the user's is not tmk's labels table, and is not dropped)
  sql("DROP TABLE people_labels; CREATE TYPE people_labels AS (a int)");
  sql("UPDATE people SET name = 'old'");
  r = tmk({"export", "L", "--to", uri(), "--table", "people", "--replace"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(": relation \"people_labels\" already exists"), std::string::npos) << r.err;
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

// A loopback port that takes connections and never says a word: the
// kernel completes them in the listen queue, nobody reads.
struct SilentPort {
  int fd = -1;
  int port = 0;
  SilentPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 16) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      port = ntohs(at.sin_port);
  }
  ~SilentPort() { ::close(fd); }
};

// A server that accepts and never answers is given up after the connect
// timeout: tmk's own of 10 seconds, or the URI's connect_timeout, or
// PGCONNECT_TIMEOUT; the message says which bound ended the wait.  (Each
// run is given two minutes; all run at once.)
TEST(PostgresTimeout, AServerThatNeverAnswersIsGivenUp) {
  SilentPort silent;
  ASSERT_GT(silent.port, 0);
  const std::string dir = make_temp_dir();
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}}, dir + "/IN.TMK", {}).message, "");
  const std::string uri =
      "postgresql://tmk:s3cret@127.0.0.1:" + std::to_string(silent.port) + "/postgres";
  const std::string tmk = bin_path("tmk");
  struct Case {
    std::vector<std::string> args;
    std::string seconds;
  };
  const std::vector<std::string> bound = {"/usr/bin/timeout", "-s", "KILL", "120", "/usr/bin/env"};
  const std::vector<Case> cases = {
      {{tmk, "import", uri, "OUT", "--table", "t"}, "10"},
      {{tmk, "export", "IN", "--to", uri, "--table", "t"}, "10"},
      {{tmk, "import", uri + "?connect_timeout=2", "OUT", "--table", "t"}, "2"},
      {{"PGCONNECT_TIMEOUT=3", tmk, "export", "IN", "--to", uri, "--table", "t"}, "3"},
      {{"PGCONNECT_TIMEOUT=3", tmk, "import", uri + "?connect_timeout=2", "OUT", "--table", "t"},
       "2"},
  };
  std::vector<RunResult> results(cases.size());
  std::vector<std::thread> runs;
  for (size_t k = 0; k < cases.size(); ++k)
    runs.emplace_back([&, k] {
      std::vector<std::string> argv = bound;
      argv.insert(argv.end(), cases[k].args.begin(), cases[k].args.end());
      results[k] = run_program(argv, dir);
    });
  for (std::thread& t : runs) t.join();
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].args[1] + " " + cases[k].args[2]);
    EXPECT_EQ(results[k].status, 2) << results[k].err;
    EXPECT_NE(results[k].err.find("timeout expired (no answer within " + cases[k].seconds +
                                  " seconds, the connect_timeout"),
              std::string::npos)
        << results[k].err;
    EXPECT_EQ(results[k].err.find("s3cret"), std::string::npos) << results[k].err;
  }
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"IN.TMK"});
  run_program({"/bin/rm", "-rf", dir});
}

// Every secret of a connection is kept out of the data file, tmk info and
// the messages: sslpassword, a key that libpq decodes to password
// (pass%77ord), the user information's password of any scheme.
TEST_F(TmkPostgres, EverySecretOfAConnectionIsLeftOut) {
  sql("CREATE TABLE small (a int); INSERT INTO small VALUES (1)");
  const std::string base = postgres_server().tcp_uri("");
  const std::string secret_uri =
      base + "?sslpassword=Ssl-Secret&pass%77ord=" + POSTGRES_PASSWORD + "&sslmode=disable";
  RunResult r = tmk({"import", secret_uri, "P", "--table", "small"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = tmk({"info", "P"});
  EXPECT_NE(info.out.find("SOURCE " + base + "?sslmode=disable\n"), std::string::npos) << info.out;
  RunResult wrong = tmk({"import", base + "?pass%77ord=Wrong-Secret", "Q", "--table", "small"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
  RunResult wrong_export =
      tmk({"export", "P", "--to", base + "?pass%77ord=Wrong-Secret", "--table", "x"});
  EXPECT_EQ(wrong_export.status, 2);
  // a file made before the secrets were left out is shown without them
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}}, dir + "/OLD.TMK",
                            {"SOURCE postgresql://u:Old-Secret@h/db?sslpassword=Ssl-Secret&x=1",
                             "SOURCE mysql://u:Old-Secret@h/db"})
                .message,
            "");
  RunResult old = tmk({"info", "OLD"});
  EXPECT_NE(old.out.find("SOURCE postgresql://u@h/db?x=1\n"), std::string::npos) << old.out;
  EXPECT_NE(old.out.find("SOURCE mysql://u@h/db\n"), std::string::npos) << old.out;
  // another scheme: refused, the password left out
  RunResult other = tmk({"import", "mysql://user:My-Secret@db.example/x", "M", "--table", "t"});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("mysql://user@db.example/x: not a database tmk reads"),
            std::string::npos)
      << other.err;
  RunResult other_export = tmk({"export", "P", "--to", "mysql://user:My-Secret@db.example/x"});
  EXPECT_EQ(other_export.status, 2);
  EXPECT_NE(other_export.err.find("mysql://user@db.example/x: not a database tmk writes"),
            std::string::npos)
      << other_export.err;
  for (const RunResult* run : {&r, &info, &wrong, &wrong_export, &old, &other, &other_export})
    for (const char* secret :
         {"Ssl-Secret", "Wrong-Secret", "Old-Secret", "My-Secret", POSTGRES_PASSWORD})
      EXPECT_EQ(run->out.find(secret) + run->err.find(secret), 2 * std::string::npos)
          << secret << "\n"
          << run->out << run->err;
  const std::string file = read_file(dir + "/P.TMK");
  for (const char* secret : {"Ssl-Secret", POSTGRES_PASSWORD})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

// An export to a database without --table says so.
TEST(PostgresUsage, AnExportWithoutATableSaysSo) {
  const std::string dir = make_temp_dir();
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}}, dir + "/IN.TMK", {}).message, "");
  for (const std::string& to :
       {std::string("postgresql://u:Pw-Secret@h/db"), std::string("sqlite:out.db")}) {
    RunResult r = run_program({bin_path("tmk"), "export", "IN", "--to", to}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(": give --table NAME, the table to write"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Pw-Secret"), std::string::npos) << r.err;
  }
  run_program({"/bin/rm", "-rf", dir});
}

// NAME_labels is tmk's when it is a table of the text columns variable,
// value and label; a table of the user's of that name is never dropped,
// and stands in the way only of value labels.
TEST_F(TmkPostgres, AUsersOwnLabelsTableIsLeftAlone) {
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}, {"2"}}, dir + "/PLAIN.TMK", {}).message, "");
  ASSERT_EQ(tmk_write_table({{"a", '1', 1}}, {{"1"}, {"2"}}, dir + "/LABELLED.TMK",
                            {"VALUE a 1 one"})
                .message,
            "");
  sql("CREATE TABLE mine_labels (who text, what text); INSERT INTO mine_labels VALUES ('me', "
      "'keep')");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "PLAIN", "--to", uri(), "--table", "mine"},
        {"export", "PLAIN", "--to", uri(), "--table", "mine", "--replace"}}) {
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  RunResult r = tmk({"export", "LABELLED", "--to", uri(), "--table", "mine", "--replace"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the table mine_labels is one of your own, not a table of value labels"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT * FROM mine_labels"), "me|keep\n");
  EXPECT_EQ(sql("SELECT count(*) FROM mine"), "2\n");
  ASSERT_EQ(tmk({"export", "LABELLED", "--to", uri(), "--table", "theirs"}).status, 0);
  ASSERT_EQ(tmk({"export", "PLAIN", "--to", uri(), "--table", "theirs", "--replace"}).status, 0);
  EXPECT_EQ(sql("SELECT to_regclass('theirs_labels') IS NULL"), "t\n");
}

// PostgreSQL keeps 63 bytes of a name: long column names are cut and made
// unique, said per column; a long table's labels table gets a name of its
// own that the import finds; a table name too long is refused.
TEST_F(TmkPostgres, LongNamesAreMadeUniqueAndSaid) {
  const std::string a(70, 'a');
  std::vector<std::string> lines = {"VALUE b 3 three"};
  for (const auto& [short_name, long_name] :
       {std::pair{"a_1", a + "_one"}, std::pair{"a_2", a + "_two"}}) {
    const std::string fact = "NAME " + std::string(short_name) + " " + long_name;
    lines.push_back(fact.substr(0, 60));  // a fact longer than a line goes on, after "+ "
    lines.push_back("+ " + fact.substr(60));
  }
  ASSERT_EQ(tmk_write_table({{"a_1", '1', 1}, {"a_2", '1', 1}, {"b", '1', 1}}, {{"1", "2", "3"}},
                            dir + "/LONG.TMK", lines)
                .message,
            "");
  const std::string table(60, 't');
  RunResult r = tmk({"export", "LONG", "--to", uri(), "--table", table});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cut = a.substr(0, 63);
  EXPECT_NE(r.err.find("note: " + a + "_one: written under the name " + cut +
                       " (PostgreSQL keeps 63 bytes of a name)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("note: " + a + "_two: written under the name " + a.substr(0, 61) + "_2"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the value labels are in the table " + std::string(47, 't') + "_"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT \"" + cut + "\", \"" + a.substr(0, 61) + "_2\", b FROM \"" + table + "\""),
            "1|2|3\n");
  RunResult back = tmk({"import", uri(), "BACK", "--table", table});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_NE(tmk({"info", "BACK"}).out.find("VALUE b 3 three"), std::string::npos);
  r = tmk({"export", "LONG", "--to", uri(), "--table", std::string(64, 'x')});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is longer than the 63 bytes PostgreSQL keeps of a name"), std::string::npos)
      << r.err;
}

}  // namespace
