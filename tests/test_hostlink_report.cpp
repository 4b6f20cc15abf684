// test_hostlink_report.cpp - error reports, coded error texts for the host,
// the keyboard and the interruption prompt driven by scripted keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

using Rows = std::vector<std::string>;

// Checks error reports, their coded form for the host and the handling of waiting keys.
// keys_config scripts the keyboard, so that a test can tell from the arena header how many keys
// were read. With interrupt_check set, printing a message also looks for a waiting key: a letter
// is pushed back, a blank brings the prompt. A report prints its message and then waits for one
// key, while run mode 2 passes coded errors to the host instead of showing them.
HostConfig keys_config(const std::string& keys, bool interrupt = true, int mode = 0) {
  HostConfig config = field_config({" TAB"}, 1);
  config.keys = keys;
  config.interrupt_check = interrupt;
  config.run_mode = mode;
  return config;
}

// A pushed-back key has already been taken from the script, so it no longer counts here though
// key_waiting still sees it.
int keys_left() { return arena_header()->key_count - arena_header()->key_next; }

TEST(ErrorReport, ShowsTheMessageAndWaitsForOneKey) {
  // Without the interruption check, print_message leaves both keys for the reports to consume.
  InProcessHost host(keys_config("ab", false));
  host.start();
  print_message("half a row");
  EXPECT_EQ(error_report_f("\nNo %s here (%d)", "cake", 3), -1);
  EXPECT_EQ(host.screen_rows(), (Rows{"half a row", "No cake here (3)", "Press any key!"}));
  EXPECT_EQ(keys_left(), 1);
  error_report_f("\n%s", std::string(400, 'q').c_str());  // cut to 255 in message_buffer
  EXPECT_EQ(std::string(message_buffer).size(), 255u);
  EXPECT_EQ(keys_left(), 0);
  EXPECT_EQ(read_key(), '\r');  // no keys left: Enter at once
  EXPECT_EQ(key_waiting(), 0);
}

// The host learns of a report from the arena header: the count, and the
// first report's text without its leading new-line.
TEST(ErrorReport, IsNotedForTheHost) {
  InProcessHost host(keys_config("", false));
  host.start();
  EXPECT_EQ(arena_header()->error_reports, 0);
  print_message("\nno report");
  EXPECT_EQ(arena_header()->error_reports, 0);
  error_report("\nFirst!");
  error_report("\nSecond!");
  EXPECT_EQ(arena_header()->error_reports, 2);
  EXPECT_STREQ(arena_header()->error_text, "First!");

  // After the second host starts, the count is 1 and not 3; run mode 2 notes the report too.
  InProcessHost coded(keys_config("", false, 2));
  coded.start();
  coded_error_report(3, "VARFIND", 0, "Variable %.8s not found!", "X");
  EXPECT_EQ(arena_header()->error_reports, 1);
  EXPECT_STREQ(arena_header()->error_text, "Variable X not found!");
}

TEST(CodedErrorReport, RunMode2HandsTheTextToTheHost) {
  // The text is three 0xFE bytes and an @, then code, topic and message, each closed by @. The
  // third argument, 1, brings shade 55 in run mode 0 but has no effect here, and %.8s cuts
  // LONGNAME99 to LONGNAME.
  struct Case {
    int code;
    const char* topic;
    const char* format;
    const char* argument;
    std::string text;
  } cases[] = {
      {1, "FILE OPEN", "Cannot open Tamik data file %s!", "/d/X.TMK",
       "\xFE\xFE\xFE@1@FILE OPEN@Cannot open Tamik data file /d/X.TMK!@"},
      {2, "FILE OPEN", "%s is not a Tamik data file!", "Y.TMK",
       "\xFE\xFE\xFE@2@FILE OPEN@Y.TMK is not a Tamik data file!@"},
      {3, "VARFIND", "Variable %.8s not found!", "LONGNAME99", "\xFE\xFE\xFE@3@VARFIND@Variable LONGNAME not found!@"},
  };
  for (const Case& c : cases) {
    InProcessHost host(keys_config("k", true, 2));
    host.start();
    EXPECT_EQ(coded_error_report(c.code, c.topic, 1, c.format, c.argument), -1);
    EXPECT_EQ(host.host_message(), c.text);
    EXPECT_EQ(host.screen_rows(), Rows{});
    EXPECT_EQ(keys_left(), 1);  // no key awaited
    EXPECT_EQ(message_shade, 7);
  }
}

TEST(CodedErrorReport, TheLongestTextFitsTheHostBuffer) {
  InProcessHost host(keys_config("", true, 2));
  host.start();
  coded_error_report(3, "VARFIND", 0, "%s", std::string(600, 'v').c_str());
  std::string text = host.host_message();
  // 3 bytes of 0xFE, 11 of @3@VARFIND@, the message cut from 600 to 255 and the closing @ give
  // 270.
  EXPECT_EQ(text.size(), 3 + std::string("@3@VARFIND@").size() + 255 + 1);
  EXPECT_EQ(text.back(), '@');
}

TEST(CodedErrorReport, OtherRunModesShowTheMessage) {
  InProcessHost host(keys_config("k"));
  host.start();
  // k is a letter, so this message pushes it back and the report's wait then takes it.
  print_message("busy");
  EXPECT_EQ(coded_error_report(1, "FILE OPEN", 1, "Cannot open Tamik data file %s!", "Z"), -1);
  EXPECT_EQ(host.screen_rows(), (Rows{"busy", "Cannot open Tamik data file Z!", "Press any key!"}));
  EXPECT_EQ(message_shade, 55);
  EXPECT_EQ(host.host_message(), "");
  EXPECT_EQ(keys_left(), 0);
  message_shade = 7;
  // With 0 as third argument the shade stays as it is; no key is left, so the wait ends at once.
  coded_error_report(3, "VARFIND", 0, "Variable %.8s not found!", "V");
  EXPECT_EQ(message_shade, 7);
}

TEST(CodedErrorReportDeath, CaseSelectionErrorsEndTheModuleInRunMode2) {
  for (int code : {10, 11}) {
    InProcessHost host(keys_config("", true, 2));
    host.start();
    // EXPECT_EXIT runs the call in a child process, so the loop survives the exit and goes on to
    // the next code.
    EXPECT_EXIT(coded_error_report(code, "CONDITIONS", 0, "Error in %s specification!", "IND"),
                testing::ExitedWithCode(1), "")
        << code;
  }
  InProcessHost host(keys_config("k", true, 0));
  host.start();
  EXPECT_EQ(coded_error_report(10, "CONDITIONS", 0, "Error in %s specification!", "IND"), -1);
  EXPECT_EQ(host.screen_rows(), (Rows{"", "Error in IND specification!", "Press any key!"}));
}

TEST(Interruption, ALetterIsPushedBackForTheNextRead) {
  InProcessHost host(keys_config("Qr"));
  host.start();
  print_message("one");
  EXPECT_EQ(key_waiting(), 1);
  print_message(" two");  // the same letter again: still no prompt
  EXPECT_EQ(host.screen_rows(), Rows{"one two"});
  error_report("\nfailed");  // the wait receives the letter
  EXPECT_EQ(keys_left(), 1);
  EXPECT_EQ(read_key(), 'r');
}

TEST(Interruption, AnyKeyButNGoesOn) {
  // The blank brings up the prompt and J answers it: a key other than n or N counts as yes and is
  // echoed as Y, and the cursor moves on to the next row.
  InProcessHost host(keys_config(" J"));
  host.start();
  print_message("counting");
  EXPECT_EQ(host.screen_rows(), (Rows{"counting", "Continue operation (Y/N)? Y"}));
  int row, column;
  get_cursor(&row, &column);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(keys_left(), 0);
}

// The progress number says whether a key is still waiting once its check is
// done: the pass reads such a key as a switch of its numbers.
TEST(Interruption, TheProgressNumberTellsOfAKeyStillWaiting) {
  struct Case {
    const char* keys;
    bool interrupt;
    int waiting;  // what print_progress_number returns
    int left;     // scripted keys not yet read
    Rows rows;
  };
  // In the fourth case the blank opens the prompt, J answers it and k is left, so 1 is returned
  // with one key unread. In the last the check is off, so both keys stay unread.
  const Case cases[] = {
      {"", true, 0, 0, Rows{" 7"}},
      {"Q", true, 1, 0, Rows{" 7"}},  // pushed back, not yet read
      {" J", true, 0, 0, Rows{" 7", "Continue operation (Y/N)? Y"}},
      {" Jk", true, 1, 1, Rows{" 7", "Continue operation (Y/N)? Y"}},
      {" n", false, 1, 2, Rows{" 7"}},
  };
  for (const Case& c : cases) {
    InProcessHost host(keys_config(c.keys, c.interrupt));
    host.start();
    EXPECT_EQ(print_progress_number(" 7", 2), c.waiting) << c.keys;
    EXPECT_EQ(keys_left(), c.left) << c.keys;
    EXPECT_EQ(host.screen_rows(), c.rows) << c.keys;
  }
}

TEST(Interruption, WithoutInterruptCheckTheKeyStaysWaiting) {
  InProcessHost host(keys_config(" n", false));
  host.start();
  print_message("x");
  EXPECT_EQ(keys_left(), 2);
  EXPECT_EQ(host.screen_rows(), Rows{"x"});
}

TEST(InterruptionDeath, NEndsTheModuleAndFlushesTheOutput) {
  std::string dir = make_temp_dir();
  for (const char* keys : {" n", " N"}) {
    // Each key gets its own file, since open_output appends and a shared one would end up holding
    // "kept" twice.
    std::string file = dir + "/out" + keys[1] + ".txt";
    InProcessHost host(keys_config(keys));
    host.start();
    auto run = [&] {
      open_output(file.c_str());
      // With the check on, this first line would already meet the blank and prompt before "kept"
      // is written.
      interrupt_check = 0;
      output_line("kept", file.c_str(), 0);  // still in the stream's buffer
      interrupt_check = 1;
      // the prompt comes with the message, before the line reaches the file
      output_line("lost", file.c_str(), 0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "") << keys;
    EXPECT_EQ(read_file(file), "kept\n") << keys;
  }
}

TEST(Keyboard, PushBackComesBeforeTheScriptedKeys) {
  InProcessHost host(keys_config("ab"));
  host.start();
  push_back_key('z');
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(read_key(), 'a');
  EXPECT_EQ(read_key(), 'b');
  EXPECT_EQ(key_waiting(), 0);
  push_back_key('y');
  EXPECT_EQ(key_waiting(), 1);
  // Both scripted keys stay used up: the new start does not rewind them.
  host.start();  // a new run forgets it
  EXPECT_EQ(key_waiting(), 0);
}

}  // namespace
