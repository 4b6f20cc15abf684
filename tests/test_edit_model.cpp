// test_edit_model.cpp - the interactive host's editor without a terminal:
// tables of key sequences, the field they leave and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edhost/edit_model.h"

namespace {

using Lines = std::vector<std::string>;

// Keys written as text: plain characters are typed, <Name> is a key.
std::vector<KeyPress> keys(const std::string& script) {
  struct Named {
    const char* name;
    EditKey key;
  };
  static const Named NAMES[] = {
      {"Left", EditKey::Left},
      {"Right", EditKey::Right},
      {"Up", EditKey::Up},
      {"Down", EditKey::Down},
      {"Home", EditKey::Home},
      {"End", EditKey::End},
      {"PgUp", EditKey::PageUp},
      {"PgDn", EditKey::PageDown},
      {"Top", EditKey::Top},
      {"Bottom", EditKey::Bottom},
      {"BS", EditKey::Backspace},
      {"Del", EditKey::Delete},
      {"Enter", EditKey::Enter},
      {"Tab", EditKey::Tab},
      {"Ins", EditKey::InsertToggle},
      {"InsLine", EditKey::InsertLine},
      {"DelLine", EditKey::DeleteLine},
      {"Undo", EditKey::Undo},
      {"Redo", EditKey::Redo},
      {"Euro", EditKey::Refused},
  };
  std::vector<KeyPress> out;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      // A script must close each "<" with a ">", and so cannot type a "<" as a character.
      size_t end = script.find('>', i);
      std::string name = script.substr(i + 1, end - i - 1);
      KeyPress k;
      for (const Named& n : NAMES)
        if (name == n.name) k.key = n.key;
      // A name that is not in the table leaves the key at None; without this check a misspelt key
      // would quietly test something else.
      EXPECT_NE(k.key, EditKey::None) << name;
      out.push_back(k);
      // The loop's own step then moves past the ">": for "<End>x" i becomes 4, and the next round
      // reads the "x" at 5.
      i = end;
      continue;
    }
    // Where char is signed, "\xe9" would be negative; the cast makes it 233, its Latin-1 code.
    out.push_back({EditKey::Char, static_cast<unsigned char>(script[i])});
  }
  return out;
}

struct Case {
  const char* name;
  Lines start;
  std::string script;
  Lines field;  // the lines in use afterwards
  // Both count from 0. Column 0 is the control column and a new editor starts at column 1, so
  // typing "abc" ends at column 4.
  int line, column;
  std::string message = "";  // of the last key
  // The width includes the control column: 10 allows columns 0 to 9. The last three members have
  // defaults, so a row names them only where it differs, and must then give those before it too.
  int width = 10;
  int lines = 6;
};

// Some rows turn on exact sizes. In "overwrite at the last column" the "a" lands in column 9, the
// cursor cannot go on, and "b" replaces it. The refused join would need 9 + 2 = 11 characters in a
// width of 10. Tab goes from column 1 to 9, eight further. An undo takes back a run of typing as
// one change, while Enter is a change of its own: after "ab<Enter>cd" the first undo removes "cd"
// and the second the split.
const Case CASES[] = {
    {"typing", {}, "abc", {" abc"}, 0, 4},
    {"typing into the control column", {" x"}, "<Home>Ab", {"Abx"}, 0, 2},
    {"insert shifts the rest", {" abc"}, "<Right>X", {" aXbc"}, 0, 3},
    {"overwrite replaces", {" abc"}, "<Ins><Right>XY", {" aXY"}, 0, 4},
    {"a full line refuses an insert",
     {" 123456789"},
     "<Right>X",
     {" 123456789"},
     0,
     2,
     "the line is full"},
    {"overwrite at the last column stays there",
     {" 12345678"},
     "<Ins><End>ab",
     {" 12345678b"},
     0,
     9},
    {"backspace deletes to the left", {" abc"}, "<End><BS>", {" ab"}, 0, 3},
    {"backspace at column 1 joins the line above", {" ab", " cd"}, "<Down><BS>", {" abcd"}, 0, 3},
    {"backspace join that does not fit",
     {" abcdefgh", " xy"},
     "<Down><BS>",
     {" abcdefgh", " xy"},
     1,
     1,
     "the lines do not fit into one"},
    {"delete under the cursor", {" abc"}, "<Del>", {" bc"}, 0, 1},
    {"delete past the end joins the next line",
     {" ab", " cd"},
     "<End><Right><Del>",
     {" ab cd"},
     0,
     4},
    {"delete in the control column clears the label", {"Xab"}, "<Home><Del>", {" ab"}, 0, 0},
    {"enter splits the line", {" abcd"}, "<Right><Right><Enter>", {" ab", " cd"}, 1, 1},
    {"enter in overwrite mode moves down", {" abcd"}, "<Ins><Right><Enter>", {" abcd"}, 1, 1},
    {"enter refused when the field is full",
     {" 1", " 2", " 3"},
     "<Enter>",
     {" 1", " 2", " 3"},
     0,
     1,
     "the field is full",
     10,
     3},
    {"enter on the last line", {}, "<PgDn><PgDn><Enter>", {}, 2, 1, "the field is full", 10, 3},
    {"insert a line", {" a", " b"}, "<Down><InsLine>x", {" a", " x", " b"}, 1, 2},
    {"delete a line", {" a", " b", " c"}, "<Down><DelLine>", {" a", " c"}, 1, 1},
    {"undo takes back a typed word at once", {" a"}, "<End>xyz<Undo>", {" a"}, 0, 2},
    {"undo after moving undoes one change at a time", {}, "ab<Enter>cd<Undo>", {" ab"}, 1, 1},
    {"two undos", {}, "ab<Enter>cd<Undo><Undo>", {" ab"}, 0, 3},
    {"undo of a deleted line", {" a", " b"}, "<DelLine><Undo>", {" a", " b"}, 0, 1},
    {"redo", {" a", " b"}, "<DelLine><Undo><Redo>", {" b"}, 0, 1},
    {"nothing to undo", {}, "<Undo>", {}, 0, 1, "nothing to undo"},
    {"a character outside Latin-1 is refused",
     {" a"},
     "<Euro>",
     {" a"},
     0,
     1,
     "only Latin-1 characters can be typed"},
    {"control characters are not stored", {}, "\x01\x7f", {}, 0, 1},
    {"Latin-1 letters are one byte", {}, "\xe9\xfc", {" \xe9\xfc"}, 0, 3},
    {"cursor keys stop at the edges", {}, "<Up><Left><Left>", {}, 0, 0},
    {"right stops at the last column",
     {},
     "<Right><Right><Right><Right><Right><Right><Right><Right><Right><Right>",
     {},
     0,
     9},
    {"end and home", {" abc"}, "<End>", {" abc"}, 0, 4},
    {"page down and up", {}, "<PgDn><PgDn><PgUp>", {}, 2, 1},
    {"top and bottom", {" a", " b", " ccc"}, "<Bottom>", {" a", " b", " ccc"}, 2, 4},
    {"tab moves to the next stop", {}, "<Tab>", {}, 0, 9},
};

TEST(EditModel, KeySequences) {
  for (const Case& c : CASES) {
    EditModel m = edit_model(c.start, c.width, c.lines);
    std::string message;
    for (KeyPress k : keys(c.script)) message = edit_apply(&m, k, 2);
    EXPECT_EQ(edit_lines_in_use(m), c.field) << c.name;
    EXPECT_EQ(m.line, c.line) << c.name;
    EXPECT_EQ(m.column, c.column) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // Whatever the keys were, refused ones included, no line may outgrow the width and the field
    // may not outgrow its number of lines.
    for (const std::string& s : edit_lines_in_use(m))
      EXPECT_LE(s.size(), static_cast<size_t>(c.width)) << c.name;
    EXPECT_LE(edit_lines_in_use(m).size(), static_cast<size_t>(c.lines)) << c.name;
  }
}

TEST(EditModel, ModifiedMarkFollowsChanges) {
  EditModel m = edit_model({" a"}, 10, 5);
  // Moving the cursor alone must not set the mark; only the typed character below does.
  for (KeyPress k : keys("<Down><Right><End>")) edit_apply(&m, k, 2);
  EXPECT_FALSE(m.modified);
  edit_apply(&m, {EditKey::Char, 'x'}, 2);
  EXPECT_TRUE(m.modified);
}

TEST(EditModel, ReplaceAllIsOneUndoableChange) {
  EditModel m = edit_model({" TAB X,2"}, 20, 10);
  // Replacing the field by the same lines reports false, for no change.
  EXPECT_FALSE(edit_replace_all(&m, {" TAB X,2"}));
  EXPECT_TRUE(edit_replace_all(&m, {" TAB X,2", "A table", "B"}));
  EXPECT_EQ(edit_lines_in_use(m), (Lines{" TAB X,2", "A table", "B"}));
  // One undo has to bring back the single line, although the replacement added two.
  edit_apply(&m, {EditKey::Undo, 0}, 2);
  EXPECT_EQ(edit_lines_in_use(m), (Lines{" TAB X,2"}));
}

TEST(EditModel, SetLineAndUndo) {
  EditModel m = edit_model({" 1+2="}, 20, 10);
  // The line has 5 characters, in columns 0 to 4, so column 5 is just behind them. The new text
  // has 6, and the cursor has to move along with it.
  m.column = 5;  // where the calculator was asked: after the "="
  edit_set_line(&m, 0, " 1+2=3");
  EXPECT_EQ(edit_line(m, 0), " 1+2=3");
  EXPECT_EQ(m.column, 6);  // after the result: Enter keeps it on its line
  edit_apply(&m, {EditKey::Enter, 0}, 2);
  EXPECT_EQ(edit_line(m, 0), " 1+2=3");
  EXPECT_EQ(m.line, 1);
  // The first undo takes back the Enter, the second the line that was set; the order is the
  // reverse of the changes.
  edit_apply(&m, {EditKey::Undo, 0}, 2);
  edit_apply(&m, {EditKey::Undo, 0}, 2);
  EXPECT_EQ(edit_line(m, 0), " 1+2=");
}

TEST(EditModel, ScrollKeepsTheCursorInTheWindow) {
  struct ScrollCase {
    int line, column, top, left;
  };
  for (ScrollCase c : {ScrollCase{0, 1, 0, 0}, ScrollCase{30, 1, 11, 0}, ScrollCase{5, 80, 0, 8},
                       ScrollCase{99, 0, 80, 0}}) {
    EditModel m = edit_model({}, 101, 100);
    m.line = c.line;
    m.column = c.column;
    edit_scroll(&m, 20, 72);
    EXPECT_EQ(m.top, c.top) << c.line;
    EXPECT_EQ(m.left, c.left) << c.column;
  }
}

}  // namespace
