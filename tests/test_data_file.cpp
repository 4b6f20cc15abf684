// test_data_file.cpp - data files: path building, the open and its reports,
// refusal of headers and descriptors that cannot be true, every storage
// type's reading and writing with its missing value, reads past the end, the
// position cache, reopening, and the file-name match without regard to case.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/data_file_format.h"
#include "data/data_layer.h"
#include "tests/support/data_files.h"
#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// The three bytes that open a coded report. After them come the code, the title and the text, each
// set off by "@".
const std::string CODED = "\xFE\xFE\xFE";

// Copies the bytes as they lie in memory, with no change of order. f32 and f64 rely on this, and
// the tests that spoil byte 3 of a float or byte 7 of a double take it for the top byte, as on a
// little-endian machine.
std::string bytes_of(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string le16(int v) {
  std::string s(2, '\0');
  le_put16(s.data(), v);
  return s;
}
std::string f32(float f) { return bytes_of(&f, 4); }
std::string f64(double d) { return bytes_of(&d, 8); }

// A data file assembled byte by byte: header fields (any of which a test may
// spoil), descriptors, records.
struct RawVar {
  // The offset of the field within a record and its width, both in bytes.
  int position, length;
  std::string type;  // descriptor_head - 4 characters
  std::string name;  // name_width characters
};
// Far from any count a test writes on purpose, so that small negative counts such as -1 and -3
// reach the header as they are.
constexpr int AUTO = -100000;  // the count of vars
// Nothing here is checked: the header fields are written as set, even where they disagree with the
// variables and records that follow. That is what lets a test spoil one of them alone.
struct RawFile {
  int record_length = 0, slot_count = AUTO, var_count = AUTO;
  int64_t obs_count = 0;
  int name_width = 8, descriptor_head = 8, text_count = 0, text_width = 0;
  // A negative data_offset asks bytes() to work out the place behind the descriptors. Any other
  // value goes into the header as it is, and the records are then left out.
  int64_t text_offset = 64, var_offset = 64, data_offset = -1;
  std::vector<RawVar> vars;
  std::string records;
  std::string magic = std::string(DATA_FILE_MAGIC);

  // Lays out header, descriptors and records in that order. The file of one_of_each has 64 bytes
  // of header, 5 descriptors of 8 + 8 bytes and one record of 20: 64 + 80 + 20 = 164 bytes, the
  // size that later tests count on.
  std::string bytes() const {
    // The slot count follows the variable count unless it is set. A test that spoils only
    // var_count would spoil both, which is why the case of the negative variable count also sets
    // slot_count.
    const int vc = var_count == AUTO ? int(vars.size()) : var_count;
    const int sc = slot_count == AUTO ? vc : slot_count;
    const int64_t descriptor = descriptor_head + name_width;
    // Counts the variables really present, not the count in the header, so the offset stays true
    // when var_count is spoilt.
    const int64_t data = data_offset >= 0 ? data_offset : 64 + int64_t(vars.size()) * descriptor;
    // The narrowing to 32 bits is used by a test: a data_offset of 0x80000000 is positive here, so
    // it is not taken as "work it out", but lands in the header as a negative number.
    const DataFileHeader h{record_length, sc, vc, int32_t(obs_count), name_width, descriptor_head,
                           text_count, text_width, int32_t(text_offset), int32_t(var_offset),
                           int32_t(data)};
    std::string s(DATA_FILE_HEADER_BYTES, '\0');
    data_file_header_encode(h, s.data());
    // Laid over the encoded header, so it has to come after the encoding.
    s.replace(0, magic.size(), magic);
    for (const RawVar& v : vars) {  // by hand: the widths may be spoilt
      // At least 16 bytes, so that position, length and type have room even when spoilt widths
      // make the descriptor shorter or negative. The resize below brings it to the stated width.
      std::string d(size_t(std::max<int64_t>(descriptor, 4 + 4 + 8)), ' ');
      le_put16(d.data() + data_file_at::FIELD_POSITION, v.position);
      le_put16(d.data() + data_file_at::FIELD_LENGTH, v.length);
      d.replace(data_file_at::TYPE_TEXT,
                std::min<size_t>(v.type.size(), std::max(descriptor_head - 4, 0)), v.type);
      // Without this test a negative width would become a huge size_t in the min below.
      if (name_width > 0)
        d.replace(size_t(descriptor_head), std::min<size_t>(v.name.size(), name_width), v.name);
      // Cuts or lengthens to exactly the width the header tells, so that the next descriptor
      // starts where a reader will look for it. A negative width leaves nothing.
      d.resize(size_t(std::max<int64_t>(descriptor, 0)));
      s += d;
    }
    if (data_offset < 0) s += records;
    return s;
  }
};

// A host with its data directory in a fresh temporary directory.
struct Host {
  // Ends in "/", so that tests can append a file name directly. It must stay declared before host:
  // members are initialised in this order, and the start of the host uses it.
  std::string dir = make_temp_dir() + "/";
  std::unique_ptr<InProcessHost> host;
  // In mode 2 the tests find a report as the coded text of message(); in mode 0 they find it on
  // the screen, in shown(). The second argument is the active data name that "*" opens.
  explicit Host(int mode = 2, const std::string& active = "")
      : host(start_data_host({" TAB X,20"}, dir, mode, active)) {}
  void file(const std::string& name, const std::string& bytes) const { write_file(dir + name, bytes); }
  std::string message() const { return host->host_message(); }
  std::string shown() const { return host->transcript(); }
};

// One variable of each storage type and its field bytes in one record.
RawFile one_of_each(const std::string& b1, const std::string& b2, const std::string& b4,
                    const std::string& b8, const std::string& bs) {
  // The positions are the running sums of the lengths: 0, 1, 3, 7, 15, and 20 for the whole
  // record. Each argument must therefore have exactly 1, 2, 4, 8 and 5 bytes, or the fields behind
  // it shift.
  RawFile f;
  f.vars = {{0, 1, "1A  ", "B"}, {1, 2, "2A  ", "I"}, {3, 4, "4A  ", "F"},
            {7, 8, "8A  ", "D"}, {15, 5, "SA  ", "S"}};
  f.record_length = 20;
  f.obs_count = 1;
  f.records = b1 + b2 + b4 + b8 + bs;
  return f;
}

// Closes the file at the end of the scope if the open succeeded. A test that closes by hand must
// set open to false, or the file would be closed a second time.
struct Opened {
  DATA_FILE df{};
  bool open = false;
  // Passes on the result, 1 for success and -1 for a refusal in these tests. The flags are off by
  // default except update, so a plain call opens for reading and writing.
  int open_file(const char* name, int reserve = 0, int full = 0, int text = 0, int update = 1) {
    int r = data_file_open(name, &df, reserve, full, text, update);
    open = r > 0;
    return r;
  }
  ~Opened() {
    if (open) data_file_close(&df);
  }
  double value(int32_t obs, int var) {
    // A value that no test file holds, so that a read which leaves the variable alone can be told
    // from one that stores something.
    double v = -12345;
    data_file_read_value(&df, obs, var, &v);
    return v;
  }
};

// None of these files exists, so each call returns -1, but the path is built all the same. A name
// with a drive gets no data directory. An extension of three characters is kept, while "X.ABCD"
// has four and gets ".TMK" behind it.
TEST(DataFilePath, DataPathNameAndExtension) {
  Host h;
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"SALES", h.dir + "SALES.TMK"},   {"A:SALES", "A:SALES.TMK"},
      {"SALES.DAT", h.dir + "SALES.DAT"}, {"X.ABCD", h.dir + "X.ABCD.TMK"},
      {"X.ABC", h.dir + "X.ABC"},       {"AB", h.dir + "AB.TMK"},
      // the rule looks at the file-name part only, after "/", "\\" or ":"
      {"D.D/X", h.dir + "D.D/X.TMK"},   {"D.D\\X", h.dir + "D.D\\X.TMK"},
      {"A:D.D\\X", "A:D.D\\X.TMK"},   {"D.D/X.DAT", h.dir + "D.D/X.DAT"},
  };
  for (const Case& c : cases) {
    DATA_FILE df{};
    char path[256] = "";
    EXPECT_EQ(data_file_path(c.name, &df, path, 0), -1) << c.name;
    EXPECT_EQ(std::string(path), c.path) << c.name;
    EXPECT_EQ(df.stream, nullptr);
  }
}

TEST(DataFilePath, AnOverlongPathIsNotOpened) {
  Host h;
  // With the directory before it and ".TMK" behind it the path exceeds the 255 characters that fit
  // the buffer with its closing zero. The length check shows that the text left there still ends
  // inside the buffer.
  std::string name(250, 'N');
  DATA_FILE df{};
  char path[256];
  EXPECT_EQ(data_file_path(name.c_str(), &df, path, 0), -1);
  EXPECT_LE(std::strlen(path), 255u);
}

TEST(DataFileOpen, MissingFileIsReportedWithCodeOne) {
  Host h;
  Opened o;
  EXPECT_EQ(o.open_file("NOPE"), -1);
  EXPECT_EQ(h.message(), CODED + "@1@FILE OPEN@Cannot open Tamik data file " + h.dir + "NOPE.TMK!@");
}

TEST(DataFileOpen, WrongMagicIsCodeTwoAndStillSetsTheActiveName) {
  Host h;
  RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
  f.magic = "TAMIK 61B DATX";
  h.file("BAD.TMK", f.bytes());
  Opened o;
  EXPECT_EQ(o.open_file("BAD"), -1);
  EXPECT_EQ(h.message(), CODED + "@2@FILE OPEN@" + h.dir + "BAD.TMK is not a Tamik data file!@");
  EXPECT_EQ(h.host->active_data_name(), "BAD");
}

TEST(DataFileOpen, ShownReportsSetShade55) {
  Host h(0);
  Opened o;
  // Set to another value first, so that the 55 can only come from the report. The shade is a
  // global and keeps its value between tests.
  message_shade = 3;
  EXPECT_EQ(o.open_file("NOPE"), -1);
  EXPECT_EQ(message_shade, 55);
  EXPECT_NE(h.shown().find("Cannot open Tamik data file " + h.dir + "NOPE.TMK!"), std::string::npos);
  EXPECT_NE(h.shown().find("Press any key!"), std::string::npos);
}

TEST(DataFileOpen, StarOpensTheActiveDataName) {
  Host h(2, "EACH");
  h.file("EACH.TMK", one_of_each("\x07", le16(2), f32(3), f64(4), "abc  ").bytes());
  Opened o;
  ASSERT_EQ(o.open_file("*"), 1);
  EXPECT_EQ(o.value(1, 0), 7);
  EXPECT_EQ(h.host->active_data_name(), "EACH");
}

// The superuser writes a read-only file by CAP_DAC_OVERRIDE: this thread
// leaves it out of its effective set while the object lives (it stays
// permitted, and is taken back at the end).
struct WithoutOverride {
  // Process id 0 means the calling thread. Version 3 of the interface takes two data structs, each
  // with 32 bits of every set; CAP_DAC_OVERRIDE is in the first.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  bool dropped = false;    // it was effective, and is not now
  bool overrides = false;  // it is effective still
  WithoutOverride() {
    if (::syscall(SYS_capget, &header, caps) != 0) return;
    const unsigned bit = 1u << CAP_DAC_OVERRIDE;
    // Not effective, so there is nothing to drop and nothing to give back: both flags stay false.
    if ((caps[0].effective & bit) == 0) return;
    caps[0].effective &= ~bit;
    dropped = ::syscall(SYS_capset, &header, caps) == 0;
    // True only if the capability was effective and could not be dropped. The file's permissions
    // would then not hold for this process, and the test skips itself.
    overrides = !dropped;
  }
  ~WithoutOverride() {
    // Gives back only what the constructor took, so a thread that never had the capability is left
    // as it was.
    if (!dropped) return;
    caps[0].effective |= 1u << CAP_DAC_OVERRIDE;
    ::syscall(SYS_capset, &header, caps);
  }
};

TEST(DataFileOpen, ReadOnlyFileIsRefusedForUpdateOnly) {
  // Declared first so that it outlives both opens; the destructor restores the capability when the
  // test ends.
  const WithoutOverride no_override;
  if (no_override.overrides) GTEST_SKIP() << "this process may write any file";
  Host h;
  h.file("RO.TMK", one_of_each("\x07", le16(2), f32(3), f64(4), "abc  ").bytes());
  // Leaves the owner the right to read and nobody the right to write, so the first open fails on
  // its update flag alone and the second, with update 0, succeeds.
  std::filesystem::permissions(h.dir + "RO.TMK", std::filesystem::perms::owner_read);
  Opened a;
  EXPECT_EQ(a.open_file("RO", 0, 0, 0, 1), -1);
  EXPECT_NE(h.message().find("@1@FILE OPEN@Cannot open Tamik data file"), std::string::npos);
  Opened b;
  EXPECT_EQ(b.open_file("RO", 0, 0, 0, 0), 1);
}

TEST(DataFileOpen, FixtureFlags) {
  Host h;
  std::filesystem::copy_file(fixture_path("shared/ALLTYPES.TMK"), h.dir + "ALLTYPES.TMK");
  std::filesystem::copy_file(fixture_path("shared/SCRAMBLE.TMK"), h.dir + "SCRAMBLE.TMK");
  {
    Opened o;
    // Reserve, full names and text lines are all asked for. The text lines are loaded only on
    // request: the plain open of SCRAMBLE below leaves text_lines null.
    ASSERT_EQ(o.open_file("ALLTYPES", 1, 1, 1), 1);
    EXPECT_EQ(o.df.var_count, 8);
    EXPECT_EQ(o.df.slot_count, 10);
    EXPECT_EQ(std::string(o.df.var_names[0]), "ID              ");  // 16 bytes, untrimmed
    EXPECT_EQ(std::string(o.df.var_types[7]), "8-      ");
    ASSERT_NE(o.df.text_lines, nullptr);
    EXPECT_EQ(std::string(o.df.text_lines[1]).substr(0, 16), "Second text line");
    EXPECT_EQ(std::strlen(o.df.text_lines[1]), 72u);
  }
  Opened s;
  ASSERT_EQ(s.open_file("SCRAMBLE"), 1);
  EXPECT_EQ(s.df.text_lines, nullptr);
  // Without the full flag a name is cut to 8 characters. The same variable opened with it reads on
  // to "INCOME  TOTAL".
  EXPECT_EQ(std::string(s.df.var_names[0]), "INCOME  ");
  Opened full;
  ASSERT_EQ(full.open_file("SCRAMBLE", 0, 1), 1);
  EXPECT_EQ(std::string(full.df.var_names[0]), "INCOME  TOTAL");
}

// Headers and descriptors that cannot be true are refused like a wrong magic.
TEST(DataFileOpen, ImpossibleHeadersAreRefusedWithCodeTwo) {
  // Each change spoils one thing and mends what would otherwise fail with it. The field of 256
  // bytes gets a record of 300, so that 15 + 256 fits and only the length is at fault. The limits
  // are met closely: position 16 plus length 5 is 21 in a record of 20, and 200,000,000 records of
  // 20 bytes are 4,000,000,000 bytes, above 2 GiB.
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(RawFile&);
  } cases[] = {
      {"negative record length", [](RawFile& f) { f.record_length = -20; }},
      {"zero record length with observations", [](RawFile& f) { f.record_length = 0; }},
      {"negative slot count", [](RawFile& f) { f.slot_count = -3; }},
      {"fewer slots than variables", [](RawFile& f) { f.slot_count = 2; }},
      {"negative variable count", [](RawFile& f) { f.var_count = -1; f.slot_count = 5; }},
      {"negative observation count", [](RawFile& f) { f.obs_count = -5; }},
      {"negative name width", [](RawFile& f) { f.name_width = -8; }},
      {"descriptor head below 4", [](RawFile& f) { f.descriptor_head = 3; }},
      {"negative text count", [](RawFile& f) { f.text_count = -1; }},
      {"negative text width", [](RawFile& f) { f.text_width = -72; }},
      {"negative text offset", [](RawFile& f) { f.text_offset = -1; }},
      {"negative descriptor offset", [](RawFile& f) { f.var_offset = -64; }},
      {"negative data offset", [](RawFile& f) { f.data_offset = 0x80000000LL; }},
      {"records beyond 2 GiB", [](RawFile& f) { f.obs_count = 200000000; }},
      {"field length 0", [](RawFile& f) { f.vars[4].length = 0; }},
      {"field length 256", [](RawFile& f) { f.vars[4].length = 256; f.record_length = 300; }},
      {"negative field position", [](RawFile& f) { f.vars[0].position = -1; }},
      {"field past the record", [](RawFile& f) { f.vars[4].position = 16; }},
      {"double in 4 bytes", [](RawFile& f) { f.vars[3].length = 4; }},
      {"huge type table", [](RawFile& f) { f.descriptor_head = 20000; }},
  };
  for (const Case& c : cases) {
    Host h;
    RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
    c.change(f);
    h.file("C.TMK", f.bytes());
    Opened o;
    // All flags are on, so that the tables for full names and text lines are asked for as well.
    EXPECT_EQ(o.open_file("C", 1, 1, 1), -1) << c.what;
    EXPECT_EQ(h.message(), CODED + "@2@FILE OPEN@" + h.dir + "C.TMK is not a Tamik data file!@")
        << c.what;
  }
}

TEST(DataFileOpen, ATextTableTooLargeIsRefusedOnlyWhenTextIsAsked) {
  Host h;
  RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
  // Each line takes 300 characters, a closing zero and 4 bytes more: 300 x 305 = 91,500, above the
  // limit of 65,536.
  f.text_count = 300;  // 91,500 bytes of table
  f.text_width = 300;
  // The lines begin at byte 64 and need 90,000 bytes, to 90,064. The file has 164 + 90,000, so it
  // is not cut off, and the size of the table is the only ground for the refusal.
  h.file("T.TMK", f.bytes() + std::string(90000, ' '));  // holding the lines
  Opened without;
  EXPECT_EQ(without.open_file("T"), 1);
  Opened with;
  EXPECT_EQ(with.open_file("T", 0, 0, 1), -1);
  EXPECT_NE(h.message().find("@2@FILE OPEN@"), std::string::npos);
}

// n variables of one byte each in descriptors with the given head.
RawFile many_variables(int n, int descriptor_head) {
  // obs_count stays 0, so the file ends behind its descriptors. The type text is filled with
  // blanks to descriptor_head - 4 characters, the room it has behind position and length.
  RawFile f;
  f.descriptor_head = descriptor_head;
  f.record_length = n;
  for (int i = 0; i < n; ++i)
    f.vars.push_back({i, 1, "1A" + std::string(size_t(descriptor_head - 6), ' '),
                      "V" + std::to_string(i)});
  return f;
}

// Variable tables above 64 KiB are the memory failure, shown on the screen
// in every run mode, never a coded report.
TEST(DataFileOpen, VariableTablesAbove64KAreTheMemoryFailure) {
  // A table takes the width of its entry, a closing zero and 4 bytes for each variable. 6000 names
  // of 8 characters make 6000 x 13 = 78,000 bytes. With 4000 variables the names need 52,000 and
  // fit, but types of 12 characters need 4000 x 17 = 68,000 and do not.
  struct Case {
    const char* what;
    RawFile file;
    int full_names;
  };
  RawFile wide_names = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
  wide_names.name_width = 16000;  // 5 x 16001 + 20 bytes
  const Case cases[] = {
      {"name table of wide names", wide_names, 1},
      {"6000 variables, names and types 78,000 bytes", many_variables(6000, 12), 0},
      {"4000 variables, types 68,000 bytes", many_variables(4000, 16), 0},
  };
  for (const Case& c : cases) {
    for (int mode : {0, 2}) {
      Host h(mode);
      h.file("N.TMK", c.file.bytes());
      Opened o;
      EXPECT_EQ(o.open_file("N", 0, c.full_names), -1) << c.what;
      EXPECT_NE(h.shown().find("Not enough memory!"), std::string::npos) << c.what << mode;
      // In mode 2 a refusal of the file would leave a coded message; here there must be none, so a
      // caller that waits for one learns of this failure only from the screen.
      EXPECT_EQ(h.message(), "") << c.what << mode;
    }
  }
  Host h;
  h.file("N.TMK", wide_names.bytes());
  Opened short_names;
  // The same file opens when full names are not asked for, as the short names need little room.
  EXPECT_EQ(short_names.open_file("N", 0, 0), 1);
}

TEST(DataFileOpen, ADescriptorRegionPastTheEndIsRefusedNotRead) {
  Host h;
  RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
  std::string bytes = f.bytes().substr(0, 64 + 16 * 2);  // descriptors 2 to 4 missing
  h.file("S.TMK", bytes);
  Opened o;
  EXPECT_EQ(o.open_file("S"), -1);  // their lengths read as 0xFFFF
  EXPECT_NE(h.message().find("@2@FILE OPEN@"), std::string::npos);
}

// Damaged copies of a fixture: whatever the header and descriptors say, the
// open either succeeds and every value can be read and written, or it fails
// with one of its reports.
TEST(DataFileOpen, DamagedHeadersNeverReachOutsideTheBuffers) {
  const std::string good = read_file(fixture_path("shared/ALLTYPES.TMK"));
  // A fixed seed gives the same damage in every run, so the round printed by a failure can be
  // repeated.
  uint32_t seed = 12345;
  // A linear congruential generator that wraps at 32 bits. The lowest 8 bits are shifted out
  // because they repeat after few steps; the result lies in 0 to 65535.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  Host h;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    for (int k = 0, n = 1 + int(next() % 4); k < n; ++k) {
      // Takes bytes 16 to 487. The first 16 stay whole, so that the open is not stopped at once by
      // the start of the file.
      size_t at = 16 + next() % (488 - 16);  // header fields and descriptors
      bytes[at] = char(next() & 0xFF);
    }
    h.file("M.TMK", bytes);
    Opened o;
    // Eight rounds go through every combination of the three flags. They are passed as 1, 2 and 4,
    // so any value other than zero must count as set.
    const int flags = round % 8;
    int r = o.open_file("M", flags & 1, flags & 2, flags & 4, 1);
    if (r < 0) {
      // The damage overwrites bytes and never changes the length, so a cut-off report must always
      // name the 704 bytes of the fixture.
      EXPECT_TRUE(h.message().find("is not a Tamik data file!") != std::string::npos ||
                  h.message().find("is cut off: it holds 704 bytes") != std::string::npos ||
                  h.shown().find("Not enough memory!") != std::string::npos)
          << round;
      continue;
    }
    // Starts at 0 and goes one past the last observation on purpose, as both lie outside the
    // records. The cap of 50 keeps a damaged count from making the loop endless.
    for (int32_t obs = 0; obs <= o.df.obs_count + 1 && obs < 50; ++obs)
      for (int var = 0; var < o.df.var_count; ++var) {
        // Enough for the longest field, 255 bytes, and its closing zero, since the open refuses a
        // length of 256.
        char text[256];
        o.value(obs, var);
        data_file_read_field(&o.df, obs, var, text);
        if (obs == 1) data_file_write_field(&o.df, obs, var, text);
      }
  }
}

TEST(DataFileRead, EveryStorageTypeAndItsMissingValue) {
  float big = 2e37f;
  // Only the top byte is changed: a float with 255 there is missing, whatever its other bytes
  // hold.
  std::string high255 = f32(1.5f);
  high255[3] = char(0xFF);
  // The two sides of a limit: with 0xFF in the top byte, 0xE0 in the next reads as missing, while
  // 0xDF is still a number, a very large negative one.
  std::string d_missing = f64(1.0);
  d_missing[6] = char(0xE0);
  d_missing[7] = char(0xFF);
  std::string d_not_missing = f64(1.0);
  d_not_missing[6] = char(0xDF);
  d_not_missing[7] = char(0xFF);
  double d_not_missing_value;
  // Gets the expected number from the same bytes. memcpy is the defined way to do this; a cast of
  // the pointer would break the aliasing rules.
  std::memcpy(&d_not_missing_value, d_not_missing.data(), 8);
  struct Case {
    int var;
    std::string field;
    // For 1e37f the expected value is worked out with the comparison itself, because the nearest
    // float may lie on either side of 1e37. A text of blanks is missing, but one that starts with
    // no decimal number is 0: "ABC" and "inf" give 0, and "0x1A" gives the 0 before its x.
    double expected;
  } cases[] = {
      {0, "\xFF", MISSING_VALUE},          {0, "\xFE", 254},
      {0, std::string(1, '\0'), 0},        {1, le16(32767), MISSING_VALUE},
      {1, le16(-32768), -32768},           {1, le16(32766), 32766},
      {2, high255, MISSING_VALUE},         {2, f32(big), MISSING_VALUE},
      {2, f32(-2.5f), -2.5},               {2, f32(0.1f), double(0.1f)},
      {2, f32(1e37f), double(1e37f) > 1e37 ? MISSING_VALUE : double(1e37f)},
      {3, d_missing, MISSING_VALUE},       {3, d_not_missing, d_not_missing_value},
      {3, f64(-1e-300), -1e-300},          {4, "     ", MISSING_VALUE},
      {4, "12.5 ", 12.5},                  {4, "ABC  ", 0},
      {4, " -3e2", -300},                  {4, "0x1A ", 0},
      {4, "inf  ", 0},                     {4, "7.5e ", 7.5},
  };
  for (const Case& c : cases) {
    // Sound values are set anew for each case and one is then replaced, so that a failure belongs
    // to the type under test.
    std::string f1 = "\x01", f2 = le16(2), f4 = f32(3), f8 = f64(4), fs = "abc  ";
    std::string* fields[] = {&f1, &f2, &f4, &f8, &fs};
    *fields[c.var] = c.field;
    Host h;
    h.file("V.TMK", one_of_each(f1, f2, f4, f8, fs).bytes());
    Opened o;
    ASSERT_EQ(o.open_file("V"), 1);
    EXPECT_EQ(o.value(1, c.var), c.expected) << "var " << c.var;
  }
}

// Texts read as the longest decimal prefix, the same double as strtod gives
// for it, whether converted directly or through strtod.
TEST(DataFileRead, TextFieldsReadAsTheirDecimalPrefix) {
  // Chosen around the limits of a direct conversion: 15 and 16 digits, 15 decimals, and
  // 9007199254740993, which is 2^53 + 1 and has no double of its own.
  const std::vector<std::string> texts = {
      "0.1",       "-0.125",          "123456789012345", "1234567890123456", "0.000000000000001",
      "-.5",       "5.",              "+3",              "   42",            "9007199254740993",
      "1e300",     "2.5E-3x",         "12abc",           "-0",               "3.14159265358979",
      "0.3333333333333333333333",     "99999999999999999999"};
  std::string csv = "T\n";
  for (const std::string& t : texts) csv += "\"" + t + "\"\n";
  Host h;
  // The column is asked for as S30 so that the numbers are stored as texts; the longest has 24
  // characters.
  ASSERT_EQ(tmk_write_csv(csv, {"T=S30"}, h.dir + "T.TMK"), "");
  Opened o;
  ASSERT_EQ(o.open_file("T"), 1);
  for (size_t k = 0; k < texts.size(); ++k) {
    double v = o.value(int32_t(k + 1), 0);
    double expected = std::strtod(texts[k].c_str(), nullptr);
    EXPECT_EQ(v, expected) << texts[k];
    // -0 and 0 compare equal, so the check above would not notice a lost sign.
    EXPECT_EQ(std::signbit(v), std::signbit(expected)) << texts[k];
  }
}

TEST(DataFileRead, UnknownTypeLeavesTheValueAndFieldsAreRaw) {
  Host h;
  RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "ab   ");
  // Only the type is made unknown. The length of 5 stays, so the raw read still knows how many
  // bytes to give.
  f.vars[4].type = "XA  ";
  h.file("U.TMK", f.bytes());
  Opened o;
  ASSERT_EQ(o.open_file("U"), 1);
  EXPECT_EQ(o.value(1, 4), -12345);
  char buffer[256];
  data_file_read_field(&o.df, 1, 4, buffer);
  EXPECT_EQ(std::string(buffer), "ab   ");
}

// Past the last observation of a sound file the bytes read are 255: a file
// whose header claims records it does not hold is refused at the open.
TEST(DataFileRead, PastTheEndGivesBytesOf255) {
  Host h;
  RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
  h.file("E.TMK", f.bytes());
  Opened o;
  ASSERT_EQ(o.open_file("E"), 1);
  EXPECT_EQ(o.value(1, 0), 1);
  // Bytes of 255 are the missing pattern of the types of 1, 4 and 8 bytes. The type of two bytes
  // has 32767 for its missing value, so there they read as the number -1.
  for (int var : {0, 2, 3}) EXPECT_EQ(o.value(2, var), MISSING_VALUE) << var;
  EXPECT_EQ(o.value(3, 1), -1);  // 0xFFFF
  char buffer[256];
  data_file_read_field(&o.df, 3, 4, buffer);
  EXPECT_EQ(std::string(buffer), std::string(5, '\xFF'));
}

// A file shorter than its header, text lines, descriptors and records need
// is refused with a report that names it, under the code of a file that is
// not a data file, whatever the flags of the open; nothing of it is read.
TEST(DataFileOpen, AFileShorterThanItsHeaderSaysIsRefused) {
  // The need is the end of the farthest region. Two records: 144 + 2 x 20 = 184. The spoilt count
  // of 16,777,217: 144 + 335,544,340 = 335,544,484. The text lines: 150 + 2 x 40 = 230, beyond the
  // records, which end at 164.
  struct Case {
    const char* what;
    void (*change)(RawFile&);
    size_t cut;  // the file ends here (npos: where the bytes end)
    const char* report;
  };
  const size_t all = std::string::npos;
  const Case cases[] = {
      {"one record short", [](RawFile& f) { f.obs_count = 2; }, all,
       "holds 164 bytes, its header needs 184!"},
      {"the last record cut", [](RawFile&) {}, 160, "holds 160 bytes, its header needs 164!"},
      {"a descriptor cut", [](RawFile&) {}, 100, "holds 100 bytes, its header needs 164!"},
      {"the header alone", [](RawFile&) {}, 64, "holds 64 bytes, its header needs 164!"},
      {"obs_count spoilt by one byte", [](RawFile& f) { f.obs_count = 0x01000001; }, all,
       "holds 164 bytes, its header needs 335544484!"},
      {"text lines beyond the end",
       [](RawFile& f) {
         f.text_count = 2;
         f.text_width = 40;
         f.text_offset = 150;
       },
       all, "holds 164 bytes, its header needs 230!"},
  };
  for (const Case& c : cases) {
    // The report must be the same for all eight combinations of flags, so text lines that lie
    // beyond the end count even when the open does not ask for them.
    for (int flags = 0; flags < 8; ++flags) {
      Host h;
      RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
      c.change(f);
      h.file("C.TMK", f.bytes().substr(0, c.cut));
      Opened o;
      EXPECT_EQ(o.open_file("C", flags & 1, flags & 2, flags & 4), -1) << c.what;
      EXPECT_EQ(h.message(),
                CODED + "@2@FILE OPEN@" + h.dir + "C.TMK is cut off: it " + c.report + "@")
          << c.what;
    }
  }
}

// Nothing of a region that holds nothing is needed, wherever it is said to
// lie; a file longer than its header says is sound.
TEST(DataFileOpen, EmptyRegionsNeedNoBytesAndMoreBytesAreSound) {
  Host h;
  RawFile f = one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ");
  // With no lines the width of 30000 and the offset of 1 GiB must not enter into the length
  // needed, even though the open below asks for the text.
  f.text_count = 0;
  f.text_width = 30000;
  f.text_offset = 1 << 30;
  h.file("Z.TMK", f.bytes() + "trailing bytes");
  Opened o;
  EXPECT_EQ(o.open_file("Z", 1, 1, 1), 1) << h.message();
  EXPECT_EQ(o.value(1, 1), 2);
}

TEST(DataFileWrite, EveryStorageTypeAndItsRange) {
  const double nan = std::nan("");
  // A number is cut towards zero: 254.9 is stored as 254 and -12.7 as -12. The range comes first,
  // though: -0.5 would be cut to 0 but is below it and becomes missing. 255 and 32767 are the
  // missing values themselves, so they read back as missing. A float keeps 0.1 only to its own
  // precision.
  struct Case {
    int var;
    double x;
    double read_back;
  } cases[] = {
      {0, 254.9, 254},      {0, -0.5, MISSING_VALUE}, {0, 300, MISSING_VALUE},
      {0, 255, MISSING_VALUE}, {0, nan, MISSING_VALUE}, {0, 0.99, 0},
      {1, -32768, -32768},  {1, 32767, MISSING_VALUE}, {1, 40000, MISSING_VALUE},
      {1, -12.7, -12},      {1, nan, MISSING_VALUE},
      {2, MISSING_VALUE, MISSING_VALUE}, {2, 0.1, double(0.1f)}, {2, -1e300, MISSING_VALUE},
      {3, 0.1, 0.1},        {3, MISSING_VALUE, MISSING_VALUE},
  };
  for (const Case& c : cases) {
    Host h;
    h.file("W.TMK", one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ").bytes());
    Opened o;
    ASSERT_EQ(o.open_file("W"), 1);
    data_file_write_value(&o.df, 1, c.var, &c.x);
    EXPECT_EQ(o.value(1, c.var), c.read_back) << "var " << c.var << " x " << c.x;
    EXPECT_EQ(o.value(1, 4), 0) << "the text field stays";  // "abc" reads 0
  }
}

TEST(DataFileWrite, TextsAndTheFileOnDisk) {
  Host h;
  h.file("W.TMK", one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ").bytes());
  Opened o;
  ASSERT_EQ(o.open_file("W"), 1);
  // For a text variable the same function takes the characters; for the others it takes a pointer
  // to a double. The caller must pass what the type of the variable calls for.
  data_file_write_value(&o.df, 1, 4, "12.5 ");
  double x = 9;
  data_file_write_value(&o.df, 1, 0, &x);
  // Writes the raw bytes of the field with no conversion: 5 and 0 are the number 5 with its low
  // byte first.
  data_file_write_field(&o.df, 1, 1, "\x05\x00");
  EXPECT_EQ(o.value(1, 4), 12.5);
  EXPECT_EQ(o.value(1, 0), 9);
  EXPECT_EQ(o.value(1, 1), 5);
  // Closed before the file is read back, so that buffered writes have reached it. Clearing the
  // flag keeps the destructor from closing it again.
  data_file_close(&o.df);
  o.open = false;
  std::string disk = read_file(h.dir + "W.TMK");
  // The last 20 bytes are the only record, so these 3 are the first two fields. The length is
  // given because the text holds a zero, at which a plain literal would end.
  EXPECT_EQ(disk.substr(disk.size() - 20, 3), std::string("\x09\x05\x00", 3));
  EXPECT_EQ(disk.substr(disk.size() - 5), "12.5 ");
}

TEST(DataFileWrite, ObservationZeroIsASavingError) {
  Host h;
  h.file("W.TMK", one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ").bytes());
  const std::string before = read_file(h.dir + "W.TMK");
  Opened o;
  ASSERT_EQ(o.open_file("W"), 1);
  double x = 3;
  // Observations count from 1. A write to 0 must leave the bytes before the first record alone,
  // and the comparison of the whole file shows that it does.
  data_file_write_value(&o.df, 0, 0, &x);
  data_file_close(&o.df);
  o.open = false;
  EXPECT_EQ(read_file(h.dir + "W.TMK"), before);
  EXPECT_NE(h.shown().find("TAMIK 61B saving error!"), std::string::npos);
  // This report does not wait for a key, unlike the one for a failed open.
  EXPECT_EQ(h.shown().find("Press any key!"), std::string::npos);
}

TEST(DataFileWrite, BeyondTheLastRecordThenReadBack) {
  Host h;
  h.file("W.TMK", one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ").bytes());
  Opened o;
  ASSERT_EQ(o.open_file("W"), 1);
  EXPECT_EQ(o.value(3, 3), MISSING_VALUE);  // past the end: fills the window
  double x = 42.25;
  // Record 3 starts 40 bytes behind the first, so the file grows past a record that was never
  // written. The read just before has filled the window with bytes for this place, and the next
  // read must give the new value and not those.
  data_file_write_value(&o.df, 3, 3, &x);
  EXPECT_EQ(o.value(3, 3), 42.25);
  EXPECT_EQ(o.value(2, 0), 0);  // the gap the write left reads as zeros
  // The write does not raise the count: the records in use stay those the header told at the open.
  EXPECT_EQ(o.df.obs_count, 1);
}

// A block of records is the records one by one: the same bytes, the same
// seeks, the same position after it; a block ends where the window would.
TEST(DataFileCache, ABlockOfRecordsIsTheRecordsOneByOne) {
  Host h;
  std::string csv = "A,B\n";
  for (int k = 1; k <= 20000; ++k) csv += std::to_string(k) + ",x" + std::to_string(k) + "\n";
  ASSERT_EQ(tmk_write_csv(csv, {}, h.dir + "R.TMK"), "");
  Opened single, block;
  ASSERT_EQ(single.open_file("R"), 1);
  std::vector<std::string> records;
  // The counter is one global for all files, so only differences are compared.
  const int64_t seeks = data_file_seek_count;
  for (int32_t obs = 1; obs <= 20000; ++obs) {
    const uint8_t* r = data_file_record(&single.df, obs);
    // Copied out at once, as the comparison takes place after many further reads.
    records.emplace_back(reinterpret_cast<const char*>(r), size_t(single.df.record_length));
  }
  const int64_t single_seeks = data_file_seek_count - seeks;
  ASSERT_EQ(block.open_file("R"), 1);
  const int32_t length = block.df.record_length;
  const int64_t before = data_file_seek_count;
  int blocks = 0;
  // The inner loop moves obs on by the records received; the loop itself counts only the blocks.
  for (int32_t obs = 1; obs <= 20000; ++blocks) {
    int32_t got = 0;
    // Asks for all the records that are left. Fewer may come, and got tells how many the pointer
    // covers.
    const uint8_t* r = data_file_records(&block.df, obs, 20001 - obs, &got);
    ASSERT_GE(got, 1);
    ASSERT_LE(int64_t(got) * length, 64 * 1024);
    for (int32_t k = 0; k < got; ++k, ++obs)
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(r + k * length), size_t(length)), records[size_t(obs - 1)])
          << obs;
  }
  // The block reader must leave the same state as well as the same bytes, so that a caller may
  // change between the two ways of reading.
  EXPECT_EQ(data_file_seek_count - before, single_seeks);
  EXPECT_EQ(block.df.position, single.df.position);
  EXPECT_EQ(block.df.last_op, single.df.last_op);
  EXPECT_GT(blocks, 1);  // 20000 records do not fit one window
}

// Fields of consecutive records, read in order, make no seek.
TEST(DataFileCache, ConsecutiveFieldsMakeNoSeek) {
  Host h;
  std::string csv = "A,B,C\n";
  for (int k = 1; k <= 5000; ++k)
    csv += std::to_string(k) + "," + std::to_string(k % 7) + ",x" + std::to_string(k) + "\n";
  ASSERT_EQ(tmk_write_csv(csv, {"B=1"}, h.dir + "Q.TMK"), "");
  Opened o;
  ASSERT_EQ(o.open_file("Q"), 1);
  // Makes the one seek to the first record before the count is taken. The position then stands
  // behind field A.
  o.value(1, 0);
  const int64_t seeks = data_file_seek_count;
  const int32_t start = o.df.position;
  for (int32_t obs = 1; obs <= 5000; ++obs) {
    // A of the first record has been read already; reading it again would go back and cost a seek.
    if (obs > 1) {
      EXPECT_EQ(o.value(obs, 0), obs);
    }
    EXPECT_EQ(o.value(obs, 1), obs % 7);
    char text[256];
    data_file_read_field(&o.df, obs, 2, text);
    std::string expected = "x" + std::to_string(obs);
    expected.resize(5, ' ');
    ASSERT_EQ(std::string(text), expected);
  }
  EXPECT_EQ(data_file_seek_count, seeks);
  // The position follows the fields handed out, not what was loaded ahead into the window. Taking
  // off the 8 bytes of A gives the start of the first record, and 5000 records on is the end of
  // the last.
  EXPECT_EQ(o.df.position, start - 8 + 5000 * o.df.record_length);
  // The codes as these tests see them: 2 after a read, 1 after a write, 0 after a rewind or a
  // reopen.
  EXPECT_EQ(o.df.last_op, 2);

  o.value(10, 1);  // a jump
  EXPECT_EQ(data_file_seek_count, seeks + 1);
  double x = 3;
  data_file_write_value(&o.df, 10, 1, &x);  // a write after reads
  // The write goes back to the field just read. A C stream open for update also needs a seek
  // between a read and a write, even at the same place.
  EXPECT_EQ(data_file_seek_count, seeks + 2);
  EXPECT_EQ(o.df.last_op, 1);
  EXPECT_EQ(o.value(10, 1), 3);
  data_file_rewind(&o.df);
  EXPECT_EQ(o.df.position, 0);
  EXPECT_EQ(o.df.last_op, 0);
}

TEST(DataFileReopen, ReopensAndReportsWithoutShade) {
  Host h(0);
  h.file("R.TMK", one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ").bytes());
  Opened o;
  // Opened for reading only, so the write below can succeed only if the reopen really changed the
  // mode.
  ASSERT_EQ(o.open_file("R", 0, 0, 0, 0), 1);
  o.value(1, 2);
  ASSERT_EQ(data_file_reopen_for_update("R", &o.df), 1);
  EXPECT_EQ(o.df.position, 0);
  EXPECT_EQ(o.df.last_op, 0);
  double x = 77;
  data_file_write_value(&o.df, 1, 0, &x);
  EXPECT_EQ(o.value(1, 0), 77);

  std::filesystem::remove(h.dir + "R.TMK");
  // A mark to show that this report leaves the shade alone, where the report of a failed open sets
  // it to 55.
  message_shade = 4;
  EXPECT_EQ(data_file_reopen_for_update("R", &o.df), -1);
  EXPECT_EQ(message_shade, 4);
  EXPECT_NE(h.shown().find("Cannot write to data " + h.dir + "R.TMK"), std::string::npos);
  // The old stream is gone after a failed reopen, and the caller still holds the DATA_FILE.
  // Reading, writing and the close in the destructor of Opened must all bear the null stream.
  EXPECT_EQ(o.df.stream, nullptr);
  EXPECT_EQ(o.value(1, 0), MISSING_VALUE);  // no stream: nothing to read, no crash
  data_file_write_value(&o.df, 1, 0, &x);
}

TEST(DataFileReopen, CodedReportIsCodeOne) {
  Host h;
  h.file("R.TMK", one_of_each("\x01", le16(2), f32(3), f64(4), "abc  ").bytes());
  Opened o;
  ASSERT_EQ(o.open_file("R"), 1);
  // The open stream outlives the name on Linux, so the failure comes from the reopen looking for
  // the path again.
  std::filesystem::remove(h.dir + "R.TMK");
  EXPECT_EQ(data_file_reopen_for_update("R", &o.df), -1);
  EXPECT_EQ(h.message(), CODED + "@1@FILE OPEN@Cannot write to data " + h.dir + "R.TMK@");
}

TEST(FileNames, ExactNameFirstThenAnyCaseInByteOrder) {
  const std::string dir = make_temp_dir() + "/";
  write_file(dir + "people.tmk", "lower");
  write_file(dir + "People.tmk", "mixed");
  // Tells which file was opened by its content, as the name is not to be had from a FILE. It also
  // closes the file.
  auto content = [](FILE* f) {
    if (!f) return std::string("(none)");
    char buffer[16] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    return std::string(buffer, n);
  };
  EXPECT_EQ(content(open_file_any_case((dir + "people.tmk").c_str(), "rb")), "lower");
  EXPECT_EQ(content(open_file_any_case((dir + "People.tmk").c_str(), "rb")), "mixed");
  // Neither name matches exactly, so byte order decides: "P" is 0x50 and "p" is 0x70, and
  // "People.tmk" comes first. The same holds for "pEOPLE.tmk" below.
  EXPECT_EQ(content(open_file_any_case((dir + "PEOPLE.TMK").c_str(), "rb")), "mixed");
  EXPECT_EQ(content(open_file_any_case((dir + "pEOPLE.tmk").c_str(), "rb")), "mixed");
  // The whole name must match apart from case; the start of a name is not enough. A directory that
  // does not exist gives null like a missing file.
  EXPECT_EQ(content(open_file_any_case((dir + "PEOPLE.TM").c_str(), "rb")), "(none)");
  EXPECT_EQ(content(open_file_any_case((dir + "NODIR/PEOPLE.TMK").c_str(), "rb")), "(none)");
}

TEST(FileNames, DataFileOpensInAnyCaseAndNamesThePathAsBuilt) {
  Host h;
  h.file("each.tmk", one_of_each("\x07", le16(2), f32(3), f64(4), "abc  ").bytes());
  Opened o;
  ASSERT_EQ(o.open_file("EACH"), 1);
  EXPECT_EQ(o.value(1, 0), 7);
  h.file("bad.tmk", "not a data file at all, but long enough for a header........................");
  Opened b;
  EXPECT_EQ(b.open_file("BAD"), -1);
  // The report shows the path as it was built from the name, in capitals, and not the spelling
  // found on disk.
  EXPECT_EQ(h.message(), CODED + "@2@FILE OPEN@" + h.dir + "BAD.TMK is not a Tamik data file!@");
}

}  // namespace
