// test_hostile_inputs.cpp - hostile data files, matrix files and edit fields
// handed to a whole TAB run, each with the report it must give.  Nothing may
// crash, hang or reach outside a buffer (the sanitizer build checks that), and
// a run that fails leaves the edit field as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "data/dataset.h"
#include "data/matrix_file_format.h"
#include "hostlink/hostlink.h"
#include "tab/tab_globals.h"
#include "tests/support/test_support.h"

namespace {

// ---- A small data file whose header and descriptors a case can spoil -------

struct Descriptor {
  // Position counts bytes from the start of a record. AGE at 0 with length 1 and NAME at 1 with
  // length 4 fill the 5-byte record exactly, so moving NAME to position 2 makes it end at 6, one
  // byte beyond the record.
  int16_t position, length;
  std::string type, name;
};
// A sound image unless a case changes it: 64 header bytes, two 16-byte descriptors and three
// 5-byte records make 111 bytes, the size that several expected reports quote. Changing the
// defaults here means working out those reports and the cut positions again.
struct TmkImage {
  DataFileHeader h = data_file_usual_header(2, 5, 3);  // descriptors from 64, records from 96
  std::vector<Descriptor> vars = {{0, 1, "1A  ", "AGE"}, {1, 4, "SA  ", "NAME"}};
  // Each record is one AGE byte followed by four NAME bytes. The AGE byte is written as a raw
  // binary value, so the first record holds 12 and the second 30.
  std::string records = std::string("\x0cMARY") + "\x1e" + "JOHN" + "\xff" + "    ";
  size_t cut = std::string::npos;  // the file ends here
};

// Lays the parts end to end without looking at the offsets or counts in the header. A spoiled
// header therefore disagrees with the bytes that follow it, which is what the cases need. The cut
// comes last and can fall in any part; npos, or a cut past the end, keeps the whole image.
std::string tmk_bytes(const TmkImage& image) {
  std::string s(DATA_FILE_HEADER_BYTES, ' ');
  data_file_header_encode(image.h, s.data());
  // The descriptor layout comes from a fresh header, not from image.h. Otherwise a case that sets
  // name_width to -8 or 32767 would also change the size of the buffer below and the way the
  // descriptors are encoded, instead of spoiling the header alone.
  const DataFileHeader usual = data_file_usual_header(0, 0, 0);
  for (const Descriptor& d : image.vars) {  // always in the usual 16-byte form
    std::string desc(size_t(data_file_descriptor_bytes(usual)), ' ');
    data_file_descriptor_encode({d.position, d.length, d.type, d.name}, usual, desc.data());
    s += desc;
  }
  s += image.records;
  return s.substr(0, image.cut);
}

// ---- A whole TAB run in this process ----------------------------------------

struct Outcome {
  std::string shown;               // the screen transcript
  std::vector<std::string> field;  // the edit lines afterwards
};

// Writes the files to a new temporary directory, puts the lines in an in-process host's edit field
// and calls tab_main there as a program would be called. Both the transcript and the edit lines
// are collected after the run, so a caller can check the report and the field together.
Outcome run_tab(const std::vector<std::string>& lines, const std::map<std::string, std::string>& files,
                int edit_lines = 0) {
  const std::string dir = make_temp_dir();
  for (const auto& [name, bytes] : files) write_file(dir + "/" + name, bytes);
  int command = 1;  // the line whose first word is TAB
  // Edit lines count from 1, hence the added 1. The search matters when another line comes first:
  // with a DATA line at index 0 and TAB at index 1, command becomes 2. If no line begins with TAB,
  // the first line is activated.
  for (size_t j = 0; j < lines.size(); ++j)
    if (lines[j].rfind(" TAB ", 0) == 0) {
      command = static_cast<int>(j) + 1;
      break;
    }
  HostConfig config = field_config(lines, command);
  config.data_dir = dir;
  config.transcript = true;
  config.transcript_bytes = 1u << 20;
  config.edit_lines = edit_lines;
  // The field is made at least as wide as the longest line, since some cases use lines of over 100
  // characters, such as a blank followed by fifty pairs of = and &.
  for (const std::string& line : lines)
    config.width = std::max(config.width, static_cast<int>(line.size()));
  InProcessHost host(config);
  // argv needs writable characters, so the address is kept in a local string that must outlive the
  // tab_main call.
  std::string address = host.address();
  char program[] = "tab";
  char* argv[] = {program, address.data(), nullptr};
  // tab_data is a global that outlives one run, and many runs share this process. Clearing it
  // gives each run the zeroed state a newly started program would have.
  std::memset(&tab_data, 0, sizeof tab_data);
  // The return value must be 0 for refused input too, so it does not tell a refusal from a
  // success. The callers judge that by the transcript and the field.
  EXPECT_EQ(tab_main(2, argv), 0);
  data_close(&tab_data);
  return {host.transcript(), host.edit_lines()};
}

// Brings the input lines to the form in which the host's edit lines are compared: no trailing
// blanks and no empty lines at the end. For a line of blanks find_last_not_of gives npos, and npos
// + 1 wraps to 0, so the whole line is erased. Empty lines between others stay.
std::vector<std::string> trimmed(std::vector<std::string> lines) {
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A list of n names or values joined by commas.
std::string joined(const std::function<std::string(int)>& item, int n) {
  // The item function is called with 0 to n - 1, and the comma goes before every item but the
  // first. With n = 3 and an item that returns 10 * i the result is 0,10,20; with n = 0 it is
  // empty.
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + item(i);
  return s;
}

// A test name from a case's description: its letters and digits.
const auto case_name = [](const auto& info) {
  // GoogleTest accepts only letters, digits and underscores in these names and wants them unique
  // within a suite. Two descriptions that differ only in blanks or punctuation would collide:
  // "field_length 0" becomes fieldlength0, and so would "field length 0".
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
};

const std::string PEOPLE = read_file(fixture_path("shared/PEOPLE.TMK"));

// ---- Hostile data files --------------------------------------------------------

struct FileCase {
  const char* what;
  std::function<void(TmkImage&)> spoil;
  const char* report;
  bool refused = true;  // false: the header is sound and the table is made
};

// GoogleTest finds this overload by the argument's type and prints the description for a
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

class HostileDataFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(HostileDataFile, RefusedWithItsReportAndTheFieldKept) {
  const FileCase& c = GetParam();
  TmkImage image;
  c.spoil(image);
  const std::vector<std::string> lines = {" TAB D,5", " VARIABLES=AGE AGE=0,20,40"};
  Outcome out = run_tab(lines, {{"D.TMK", tmk_bytes(image)}});
  EXPECT_NE(out.shown.find(c.report), std::string::npos) << c.what << "\n" << out.shown;
  // An accepted header leads to a table in the edit field, so the field is compared only for
  // refused files.
  if (c.refused) {
    EXPECT_EQ(out.field, trimmed(lines)) << c.what;
  }
}

// Two reports are told apart. A header that is incomplete or contradicts itself is no data file,
// while a sound header that reaches past the end gives the cut-off report with the actual size.
// Four observations would need 96 + 4 * 5 = 116 bytes and the file holds 111; a cut at 108 falls
// inside the last record, which starts at 106.
INSTANTIATE_TEST_SUITE_P(
    Headers, HostileDataFile,
    ::testing::Values(
        FileCase{"the file is empty", [](TmkImage& m) { m.cut = 0; }, "is not a Tamik data file!"},
        FileCase{"the header stops after the magic", [](TmkImage& m) { m.cut = 20; },
                 "is not a Tamik data file!"},
        FileCase{"the header stops inside the offsets", [](TmkImage& m) { m.cut = 40; },
                 "is not a Tamik data file!"},
        FileCase{"negative observation count", [](TmkImage& m) { m.h.obs_count = -1; },
                 "is not a Tamik data file!"},
        FileCase{"observation count 2^31 - 1 beyond 32-bit positions",
                 [](TmkImage& m) { m.h.obs_count = INT32_MAX; }, "is not a Tamik data file!"},
        FileCase{"negative variable count", [](TmkImage& m) { m.h.var_count = -2; },
                 "is not a Tamik data file!"},
        FileCase{"more variables than slots", [](TmkImage& m) { m.h.var_count = 3; },
                 "is not a Tamik data file!"},
        FileCase{"huge slot count", [](TmkImage& m) { m.h.slot_count = 32767; }, "TABLE D1",
                 false},  // a sound header: the spare slots are unused
        FileCase{"huge text lines that the file does not hold",
                 [](TmkImage& m) {
                   // The text area would end at 2^30 + 32767 * 32767 = 2147418113, just below 2^31
                   // - 1. The positions can still be represented, so the expected report is about
                   // the file's size and not about its header.
                   m.h.text_count = 32767;
                   m.h.text_width = 32767;
                   m.h.text_offset = 1 << 30;
                 },
                 "is cut off: it holds 111 bytes"},
        FileCase{"the last record cut off", [](TmkImage& m) { m.cut = 108; },
                 "is cut off: it holds 108 bytes"},
        FileCase{"more observations than the file holds", [](TmkImage& m) { m.h.obs_count = 4; },
                 "is cut off: it holds 111 bytes"},
        FileCase{"the descriptors cut off", [](TmkImage& m) { m.cut = 90; },
                 "is cut off: it holds 90 bytes"},
        FileCase{"negative record length", [](TmkImage& m) { m.h.record_length = -5; },
                 "is not a Tamik data file!"},
        FileCase{"record length 0 with observations", [](TmkImage& m) { m.h.record_length = 0; },
                 "is not a Tamik data file!"},
        FileCase{"negative data offset", [](TmkImage& m) { m.h.data_offset = -96; },
                 "is not a Tamik data file!"},
        FileCase{"descriptors at the end of 32-bit positions",
                 [](TmkImage& m) { m.h.var_offset = INT32_MAX - 20; }, "is not a Tamik data file!"},
        FileCase{"descriptors far beyond the end of the file",
                 [](TmkImage& m) { m.h.var_offset = 1 << 30; }, "is cut off: it holds 111 bytes"},
        FileCase{"text lines beyond 32-bit positions",
                 [](TmkImage& m) {
                   // The same text area as in the cut-off case, moved up by 2^20, would end at
                   // 2148466689. That is above 2^31 - 1, so the header itself must be refused.
                   m.h.text_count = 32767;
                   m.h.text_width = 32767;
                   m.h.text_offset = (1 << 30) + (1 << 20);
                 },
                 "is not a Tamik data file!"},
        FileCase{"descriptor_head 0", [](TmkImage& m) { m.h.descriptor_head = 0; },
                 "is not a Tamik data file!"},
        FileCase{"descriptor_head 3 leaves no field length",
                 [](TmkImage& m) { m.h.descriptor_head = 3; }, "is not a Tamik data file!"},
        FileCase{"negative name_width", [](TmkImage& m) { m.h.name_width = -8; },
                 "is not a Tamik data file!"},
        FileCase{"field_length 0", [](TmkImage& m) { m.vars[0].length = 0; },
                 "is not a Tamik data file!"},
        FileCase{"field_length 256 inside a long record",
                 [](TmkImage& m) {
                   // The record is lengthened so that the field, from 1 to 257, lies inside it.
                   // The length of 256 is then the reason for refusal, not a field that runs over
                   // its record.
                   m.h.record_length = 300;
                   m.vars[1].length = 256;
                 },
                 "is not a Tamik data file!"},
        FileCase{"negative field_length", [](TmkImage& m) { m.vars[1].length = -4; },
                 "is not a Tamik data file!"},
        FileCase{"a field beyond the record", [](TmkImage& m) { m.vars[1].position = 2; },
                 "is not a Tamik data file!"},
        FileCase{"a field at a negative position", [](TmkImage& m) { m.vars[1].position = -1; },
                 "is not a Tamik data file!"},
        FileCase{"a field too narrow for its type", [](TmkImage& m) { m.vars[0].type = "8A  "; },
                 "is not a Tamik data file!"}),
    case_name);

TEST(HostileDataFile, AnObservationCountTheFileCannotHoldIsRefused) {
  // One byte per record from offset 0: the last observation would lie 2 GB
  // past the end of a tiny file; no value of it is made up.
  TmkImage image;
  // With one byte per record the data would end at exactly 2^31 - 1, which still fits 32-bit
  // positions. The refusal must therefore come from comparing with the real file, which is only a
  // header and one descriptor long.
  image.h = DataFileHeader{1, 1, 1, INT32_MAX, 8, 8, 0, 0, 64, 64, 0};
  image.vars = {{0, 1, "1A  ", "X"}};
  image.records = "";
  const std::string dir = make_temp_dir();
  write_file(dir + "/D.TMK", tmk_bytes(image));
  HostConfig config = field_config({" TAB D"}, 1);
  config.data_dir = dir;
  // Under this setting the test looks for the report in host_message(), where the other tests here
  // search the transcript.
  config.run_mode = 2;
  InProcessHost host(config);
  host.start();
  // Zeroed because data_close is called on it even though the open is expected to fail.
  DATA_SET ds{};
  EXPECT_LT(data_open("D", &ds), 0);
  data_close(&ds);
  EXPECT_NE(host.host_message().find("@2@FILE OPEN@" + dir + "/D.TMK is cut off"),
            std::string::npos)
      << host.host_message();
}

TEST(HostileDataFile, NameTableTooLargeIsRefusedWithFullNames) {
  TmkImage image;
  // The wide names make the name table large, while the descriptors written by tmk_bytes keep
  // their usual width. The offset also points far past the end of this small file, yet the report
  // expected is the one about memory, not the cut-off one.
  image.h.name_width = 32767;
  image.h.var_offset = 1 << 20;
  const std::string dir = make_temp_dir();
  write_file(dir + "/D.TMK", tmk_bytes(image));
  HostConfig config = field_config({" TAB D"}, 1);
  config.data_dir = dir;
  config.transcript = true;
  InProcessHost host(config);
  host.start();
  DATA_SET ds{};
  EXPECT_LT(data_open_options("D", &ds, 1, 1, 0), 0);
  data_close(&ds);
  EXPECT_NE(host.transcript().find("Not enough memory!"), std::string::npos) << host.transcript();
}

// ---- Hostile matrix files ------------------------------------------------------

std::string matrix_bytes(const std::string& header_words, const std::string& rest) {
  // The words are padded with blanks to the fixed header size, and anything longer would be cut,
  // so the body starts at the same offset in every case.
  std::string header = std::string(MATRIX_FILE_MAGIC) + " " + header_words;
  header.resize(MATRIX_FILE_HEADER_BYTES, ' ');
  return header + rest;
}

struct MatrixCase {
  const char* what;
  std::string header_words;
  const char* report;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.what; }

class HostileMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(HostileMatrix, RefusedWithItsReport) {
  const MatrixCase& c = GetParam();
  // Every case gets the same 24 bytes after the header, so the header words alone decide the
  // outcome. Counts such as 2147483647 rows claim far more than these bytes can hold.
  const std::string body = std::string(8, 'A') + std::string(8 * 2, '\0');
  const std::vector<std::string> lines = {" TAB M.M,5", " VARIABLES=A A=0,1"};
  Outcome out = run_tab(lines, {{"M.M", matrix_bytes(c.header_words, body)}});
  EXPECT_NE(out.shown.find(c.report), std::string::npos) << c.what << "\n" << out.shown;
  EXPECT_EQ(out.field, trimmed(lines)) << c.what;
}

// The last case differs from the rest: its header is accepted, and the run stops only when
// variable A is looked up. The field must stay unchanged there too.
INSTANTIATE_TEST_SUITE_P(
    Headers, HostileMatrix,
    ::testing::Values(
        MatrixCase{"no words at all", "", "is not a (suitable) matrix file!"},
        MatrixCase{"the last word missing", "1 1 0 8 8", "is not a (suitable) matrix file!"},
        MatrixCase{"three words missing", "1 1 0", "is not a (suitable) matrix file!"},
        MatrixCase{"label width not 8", "1 1 0 7 8 0", "is not a (suitable) matrix file!"},
        MatrixCase{"word 6 not 0", "1 1 0 8 8 1", "is not a (suitable) matrix file!"},
        MatrixCase{"negative rows", "-1 1 0 8 8 0", "is not a (suitable) matrix file!"},
        MatrixCase{"rows beyond the file", "2147483647 1 0 8 8 0",
                   "is not a (suitable) matrix file!"},
        MatrixCase{"columns beyond the file", "1 65535 0 8 8 0", "is not a (suitable) matrix file!"},
        MatrixCase{"blocks beyond the file", "1 1 99999999 8 8 0",
                   "is not a (suitable) matrix file!"},
        MatrixCase{"words that are no numbers: an empty matrix", "x y z 8 8 0",
                   "Variable A not found!"}),
    case_name);

// ---- Hostile edit fields ----------------------------------------------------

struct FieldCase {
  const char* what;
  std::vector<std::string> lines;
  const char* report;
  int edit_lines = 0;  // 0: the host's default
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class HostileField : public ::testing::TestWithParam<FieldCase> {};

// The data file is a good one in each case, so the report has to come from the edit lines or from
// the size of the edit field.
TEST_P(HostileField, ReportedAndTheFieldKept) {
  const FieldCase& c = GetParam();
  Outcome out = run_tab(c.lines, {{"PEOPLE.TMK", PEOPLE}}, c.edit_lines);
  EXPECT_NE(out.shown.find(c.report), std::string::npos) << c.what << "\n" << out.shown;
  EXPECT_EQ(out.field, trimmed(c.lines)) << c.what;
}

// Works on its own copy of the lines. Two lines with 8 fillers give 10, which equals the
// edit_lines of the continuation case, so the last & stands on the final line with nothing after
// it.
std::vector<std::string> with_filler(std::vector<std::string> lines, int count, const std::string& line) {
  for (int i = 0; i < count; ++i) lines.push_back(line);
  return lines;
}

// Gives 0,10,20 and so on up to 70, eight limits in all.
const std::string CLASSES_8 = joined([](int i) { return std::to_string(10 * i); }, 8);

// Several cases are sized by arithmetic. 0(1)150 stands for 151 limits and the 50 SEX values bring
// the total to 201, while 0(1)200 reaches 201 alone. Twelve SEX classifiers with two 90-byte texts
// each need 2160 bytes. Twenty classifiers with even 7 classes each would need 7^20, about 8 *
// 10^16 cells, a product that does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Fields, HostileField,
    ::testing::Values(
        FieldCase{"lines full of = and &",
                  with_filler({" TAB PEOPLE,5"}, 60, " " + repeat("=&", 50)),
                  "Too many specifications!"},
        FieldCase{"lines of = alone", with_filler({" TAB PEOPLE,5"}, 60, " " + repeat("=", 100)),
                  "Too many specifications!"},
        FieldCase{"21 classifiers",
                  {" TAB PEOPLE,5", " VARIABLES=" + joined([](int) { return "AGE"; }, 21),
                   " AGE=0,50,99"},
                  "Max. # of classifiers = 20"},
        FieldCase{"201 class entries",
                  {" TAB PEOPLE,5", " VARIABLES=AGE,SEX", " AGE=0(1)150",
                   " SEX=" + joined([](int i) { return "/" + std::to_string(i); }, 50)},
                  "Too many classes in 0(1)150"},
        FieldCase{"one classifier of 201 limits",
                  {" TAB PEOPLE,5", " VARIABLES=AGE", " AGE=0(1)200"},
                  "Too many classes in 0(1)200"},
        FieldCase{"class texts of 2000 bytes",
                  {" TAB PEOPLE,5", " VARIABLES=" + joined([](int) { return "SEX"; }, 12),
                   " SEX=/M(" + repeat("m", 90) + "),/F(" + repeat("f", 90) + ")"},
                  "Not enough space"},
        FieldCase{"products of class counts beyond memory",
                  {" TAB PEOPLE,5", " VARIABLES=" + joined([](int) { return "AGE"; }, 20),
                   " AGE=" + CLASSES_8},
                  "Not enough memory for frequencies!"},
        FieldCase{"a continuation down to the last edit line",
                  with_filler({" TAB PEOPLE", " VARIABLES=AGE&"}, 8, "  &"),
                  "AGE=<list of class limits/values> missing!", 10},
        FieldCase{"a class list continued on the last edit line",
                  {" TAB PEOPLE", " VARIABLES=AGE", " AGE=0,&"},
                  "Insufficient classification for AGE", 3},
        FieldCase{"observation number 2^31 - 1 as the output line",
                  {" TAB PEOPLE,2147483647", " VARIABLES=AGE AGE=0,50,99"},
                  "Line '2147483647' not found!"}),
    case_name);

// ---- Observation numbers at 2^31 - 1 -------------------------------------------

struct RangeCase {
  const char* what;
  std::vector<std::string> lines;
  const char* heading;  // the table's heading line must hold this
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

class HostileRange : public ::testing::TestWithParam<RangeCase> {};

// These runs must succeed, so the field is searched for the table's heading instead of being
// compared with the input.
TEST_P(HostileRange, TabulatesWhatThereIs) {
  const RangeCase& c = GetParam();
  Outcome out = run_tab(c.lines, {{"PEOPLE.TMK", PEOPLE}});
  std::string field;
  // Each line gets a line break so that a heading can be pinned to its end: "A,B,F\n" matches only
  // if nothing, such as a count, follows the F.
  for (const std::string& l : out.field) field += l + "\n";
  EXPECT_NE(field.find(c.heading), std::string::npos) << c.what << "\n" << field << out.shown;
}

// The upper end 2147483647 must be cut down to the data: N=11 is what observations 190 to 200
// give, counting both ends. Where nothing is selected the heading is expected without a count. The
// IND case goes up to 4294967296, which is 2^32 and would wrap to 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Ranges, HostileRange,
    ::testing::Values(
        RangeCase{"a range that starts at 2^31 - 1",
                  {" DATA P IN PEOPLE 2147483647 2147483647", " TAB P,5", " VARIABLES=SEX",
                   " SEX=/M,/F"},
                  "TABLE P1 A,B,F\n"},
        RangeCase{"a range that ends at 2^31 - 1",
                  {" DATA P IN PEOPLE 190 2147483647", " TAB P,5", " VARIABLES=SEX", " SEX=/M,/F,/X,/"},
                  "N=11"},
        RangeCase{"END plus 2^31 - 1", 
                  {" DATA P IN PEOPLE END+2147483647", " TAB P,5", " VARIABLES=SEX", " SEX=/M,/F"},
                  "N="},
        RangeCase{"CASES from 2^31 - 1",
                  {" TAB PEOPLE,5", " VARIABLES=SEX SEX=/M,/F,/X,/ CASES=ORDER,2147483647"},
                  "TABLE PEOPLE1 A,B,F\n"},
        RangeCase{"IND beyond 2^31", {" TAB PEOPLE,5", " VARIABLES=SEX SEX=/M,/F,/X,/",
                                      " IND=ORDER,2147483647,4294967296"},
                  "TABLE PEOPLE1 A,B,F\n"}),
    case_name);

}  // namespace
