// edit_model.h - the interactive host's editor: the field, the cursor, the
// edits and their undo, with no terminal in sight.
//
// The field is edit_lines lines of at most edit_width bytes (Latin-1), the
// control column at index 0 of each line; lines past the end of `lines` are
// blank.  The cursor stands on a line and a column: 0 is the control column,
// 1 to edit_width - 1 the text.  Every change is recorded for undo; typing on
// one line makes one change until the cursor leaves the line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The keys the editor knows, from whatever terminal delivers them.  The
// host's own keys (Activate and the ones after it) leave the field alone.
enum class EditKey {
  None,
  Char,  // a Latin-1 character, in KeyPress::ch
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Top,
  Bottom,
  Backspace,
  Delete,
  Enter,
  Tab,
  InsertToggle,
  InsertLine,
  DeleteLine,
  Undo,
  Redo,
  Activate,
  ActivateAll,  // every TAB command of the field in turn
  Save,
  Quit,
  Escape,
  Resize,
  Refused,  // Refused: a character outside Latin-1
};

struct KeyPress {
  EditKey key = EditKey::None;
  uint32_t ch = 0;  // EditKey::Char and EditKey::Refused: the character's code point
};

struct EditChange {  // lines [first, first + new_count) replaced old_lines
  int first = 0;
  std::vector<std::string> old_lines;
  std::vector<std::string> new_lines;
  int line_before = 0, column_before = 0;
  int line_after = 0, column_after = 0;
  bool typing = false;  // characters typed on one line: later ones join it
};

struct EditModel {
  std::vector<std::string> lines;  // trailing blanks allowed; beyond: blank lines
  int edit_width = 101;            // bytes of a line, control column included
  int edit_lines = 200;            // lines of the field
  int line = 0;                    // cursor line, 0-based
  int column = 1;                  // cursor column (0: control column)
  int top = 0;                     // first line in the window
  int left = 0;                    // text columns scrolled off on the left
  bool overwrite = false;
  bool modified = false;
  std::vector<EditChange> undo, redo;
};

constexpr size_t EDIT_UNDO_DEPTH = 1000;

// A model of the lines (each at most edit_width bytes; at most edit_lines).
EditModel edit_model(std::vector<std::string> lines, int edit_width, int edit_lines);
// The line as stored (blank lines past the end are "").
std::string edit_line(const EditModel& m, int line);
// The lines without trailing blank lines (what a save writes).
std::vector<std::string> edit_lines_in_use(const EditModel& m);

// Applies one key; page keys move by page_rows lines.  Returns "" or a short
// message for the status row (a refusal: the line or the field is full).
std::string edit_apply(EditModel* m, KeyPress key, int page_rows);
// Keeps the cursor inside a window of rows x columns text cells.
void edit_scroll(EditModel* m, int rows, int columns);

// Replaces the whole field with what a module left, as one change that undo
// takes back; the cursor stays.  Returns true when anything changed.
bool edit_replace_all(EditModel* m, const std::vector<std::string>& lines);
// Replaces one line (the calculator's result), as one change; the cursor
// stands after its text (Enter then opens the next line, keeping the result).
void edit_set_line(EditModel* m, int line, const std::string& text);
