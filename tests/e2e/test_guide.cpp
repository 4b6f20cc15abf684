// test_guide.cpp - the guide (docs/guide.md) never goes stale: every example
// in it runs through the real programs and gives what the guide shows, the
// README holds the guide unchanged, and `edhost help` prints it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// A fenced block of the guide: its kind (the word after the fence) and text.
struct Block {
  std::string kind;
  std::string text;     // every line with its newline
  std::string heading;  // the heading above it, for the messages
};

std::vector<Block> guide_blocks(const std::string& guide) {
  std::vector<Block> blocks;
  std::string heading;
  Block* open = nullptr;
  size_t at = 0;
  while (at < guide.size()) {
    size_t end = guide.find('\n', at);
    std::string line = guide.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? guide.size() : end + 1;
    if (open != nullptr) {
      if (line == "```") open = nullptr;
      else open->text += line + "\n";
      continue;
    }
    if (line.rfind("#", 0) == 0) heading = line;
    if (line.rfind("```", 0) == 0) {
      blocks.push_back({line.substr(3), "", heading});
      open = &blocks.back();
    }
  }
  return blocks;
}

std::string guide_text() { return read_file(std::string(SOURCE_DIR) + "/docs/guide.md"); }

// The edit lines (from 1) that hold a TAB command, from the top.
std::vector<int> command_lines(const std::string& field) {
  std::vector<int> lines;
  int number = 1;
  for (size_t at = 0; at < field.size(); ++number) {
    if (field.compare(at, 5, " TAB ") == 0) lines.push_back(number);
    size_t end = field.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \n", at)) != std::string::npos) {
    size_t end = text.find_first_of(" \n", at);
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

struct Guide : ::testing::Test {
  std::string dir = make_temp_dir();
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Guide, EveryExampleGivesWhatTheGuideShows) {
  std::vector<Block> blocks = guide_blocks(guide_text());
  int fields = 0, commands = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    SCOPED_TRACE(b.heading + "\n" + b.text);
    if (b.kind == "csv") {  // the data file of the examples
      write_file(dir + "/people.csv", b.text);
      RunResult r = run_program({bin_path("tmk"), "import", "people.csv", "PEOPLE"}, dir);
      ASSERT_EQ(r.status, 0) << r.err;
      continue;
    }
    if (b.kind != "field" && b.kind != "sh") continue;
    ASSERT_LT(i + 1, blocks.size()) << "an example without its result";
    const Block& shown = blocks[i + 1];
    if (b.kind == "sh") {  // an edhost command line and its output
      ASSERT_EQ(shown.kind, "output");
      std::vector<std::string> args = words(b.text);
      ASSERT_FALSE(args.empty());
      ASSERT_EQ(args[0], "edhost");
      args[0] = bin_path("edhost");
      RunResult r = run_program(args, dir);
      EXPECT_EQ(r.out, shown.text);
      ++commands;
      continue;
    }
    // A field: its TAB commands run, from the top; the field then holds the
    // tables after an empty line ("table"), or is the field shown ("after"),
    // or the run fails with the message on standard error ("stderr").  What
    // edhost notes on standard error beside the tables follows them ("notes").
    ASSERT_TRUE(shown.kind == "table" || shown.kind == "after" || shown.kind == "stderr")
        << shown.kind;
    std::vector<int> lines = command_lines(b.text);
    ASSERT_FALSE(lines.empty()) << "no TAB command";
    if (shown.kind == "stderr") {
      ASSERT_EQ(lines.size(), 1u) << "one failing command at a time";
    }
    std::string field = dir + "/field.txt";
    write_file(field, b.text);
    const bool noted = i + 2 < blocks.size() && blocks[i + 2].kind == "notes";
    RunResult r;
    for (int line : lines) {
      r = run_program({bin_path("edhost"), "run", "field.txt", std::to_string(line),
                       "--screen-off"},
                      dir);
      if (shown.kind == "stderr") break;
      EXPECT_EQ(r.status, 0) << "line " << line << ": " << r.err;
      EXPECT_EQ(r.err, noted ? blocks[i + 2].text : "") << "line " << line;
    }
    if (shown.kind == "table") {
      EXPECT_EQ(read_file(field), b.text + "\n" + shown.text);
    } else if (shown.kind == "after") {
      EXPECT_EQ(read_file(field), shown.text);
    } else {
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.err, shown.text);
      EXPECT_EQ(read_file(field), b.text);
    }
    ++fields;
  }
  EXPECT_GE(fields, 18);  // the parse found the examples
  EXPECT_GE(commands, 5);
}

TEST(GuideText, TheReadmeHoldsTheGuideUnchanged) {
  const std::string begin = "<!-- guide: docs/guide.md (scripts/readme-guide copies it here) -->\n";
  const std::string end = "<!-- end of guide -->\n";
  std::string readme = read_file(std::string(SOURCE_DIR) + "/README.md");
  size_t from = readme.find(begin);
  size_t to = readme.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  from += begin.size();
  ASSERT_LE(from, to);
  EXPECT_TRUE(readme.substr(from, to - from) == guide_text())
      << "README.md's guide differs from docs/guide.md: run scripts/readme-guide";
}

TEST(GuideText, EdhostHelpPrintsTheGuideAndItsParts) {
  const std::string guide = guide_text();
  RunResult all = run_program({bin_path("edhost"), "help"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out == guide) << "edhost help differs from docs/guide.md";
  std::string joined;
  for (const char* topic : {"tab", "data", "bin"}) {
    RunResult part = run_program({bin_path("edhost"), "help", topic});
    EXPECT_EQ(part.status, 0) << topic;
    EXPECT_EQ(part.out.rfind("## ", 0), 0u) << topic;
    EXPECT_EQ(part.out.find("\n## "), std::string::npos) << topic << ": one part only";
    joined += part.out;
  }
  EXPECT_TRUE(joined == guide) << "the three parts are the whole guide, in order";
  EXPECT_NE(run_program({bin_path("edhost"), "help", "tmk"}).status, 0);
  // the part as the command is written; one part at a time
  EXPECT_EQ(run_program({bin_path("edhost"), "help", "TAB"}).out,
            run_program({bin_path("edhost"), "help", "tab"}).out);
  RunResult full = run_program({"/bin/sh", "-c", "exec \"$0\" help >/dev/full", bin_path("edhost")});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
  RunResult two = run_program({bin_path("edhost"), "help", "tab", "data"});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("one part at a time"), std::string::npos) << two.err;
}

}  // namespace
