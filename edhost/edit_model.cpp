// edit_model.cpp - the interactive host's editor: keys applied to the field.
//
// Lines are kept without trailing blanks and the vector without trailing
// empty lines, so a line past its end and a line past the vector are blank
// alike.  Every change of the text goes through one splice, which records it
// for undo.
#include "edhost/edit_model.h"

#include <algorithm>
#include <utility>

#include "text/text.h"

namespace {

std::string trimmed(const std::string& s) { return std::string(text_trim_right(s)); }

// Works only on lines already trimmed: a line of blanks is not empty() and would stop the loop.
// Empty lines between text stay.
void drop_trailing_empty(std::vector<std::string>* lines) {
  while (!lines->empty() && lines->back().empty()) lines->pop_back();
}

// Replaces count lines from first with repl (lines past the end count as blank).
void splice(EditModel* m, int first, int count, const std::vector<std::string>& repl) {
  // The vector grows first so that the range to erase exists: with 3 lines stored, first 5 and
  // count 1, it becomes 6 long. A count of 0 makes this a plain insertion, an empty repl a plain
  // deletion.
  auto need = static_cast<size_t>(first) + static_cast<size_t>(count);
  if (m->lines.size() < need) m->lines.resize(need);
  auto at = m->lines.begin() + first;
  at = m->lines.erase(at, at + count);
  m->lines.insert(at, repl.begin(), repl.end());
  for (size_t j = 0; j < repl.size(); ++j) {
    std::string& s = m->lines[static_cast<size_t>(first) + j];
    s = trimmed(std::move(s));
  }
  // A deletion, a blanked last line or the growth above can leave empty lines at the end.
  drop_trailing_empty(&m->lines);
}

std::vector<std::string> range(const EditModel& m, int first, int count) {
  std::vector<std::string> out;
  for (int j = first; j < first + count; ++j) out.push_back(edit_line(m, j));
  return out;
}

// A change of count lines from first into repl, recorded for undo; the
// cursor is then (line, column).
void change(EditModel* m, int first, int count, std::vector<std::string> repl, int line, int column,
            bool typing) {
  EditChange c;
  c.first = first;
  // The old lines and the cursor have to be taken before the splice below. Lines past the end are
  // recorded as "", so a change out there can be undone too.
  c.old_lines = range(*m, first, count);
  c.new_lines = std::move(repl);
  c.line_before = m->line;
  c.column_before = m->column;
  c.line_after = line;
  c.column_after = column;
  c.typing = typing;
  splice(m, first, count, c.new_lines);
  m->line = line;
  m->column = column;
  m->modified = true;
  // The redo records hold line numbers and counts that fit the text before this change, so they
  // cannot be applied after it.
  m->redo.clear();
  // Typing joins the last record when it is on the same line and the cursor stands where that
  // record left it. The old text and the position before stay: three letters typed from column 5
  // leave one record with column_before 5 and column_after 8, and one undo removes all three.
  if (typing && !m->undo.empty()) {
    EditChange& last = m->undo.back();
    if (last.typing && last.first == first && last.old_lines.size() == 1 && count == 1 &&
        last.new_lines.size() == 1 && last.line_after == c.line_before &&
        last.column_after == c.column_before) {
      last.new_lines = c.new_lines;
      last.line_after = line;
      last.column_after = column;
      return;
    }
  }
  m->undo.push_back(std::move(c));
  if (m->undo.size() > EDIT_UNDO_DEPTH) m->undo.erase(m->undo.begin());
}

void change_line(EditModel* m, const std::string& text, int column, bool typing) {
  change(m, m->line, 1, {text}, m->line, column, typing);
}

// The line padded with blanks to at least n bytes.
std::string padded(const EditModel& m, int line, int n) {
  std::string s = edit_line(m, line);
  // Lets callers index, insert or erase at a cursor beyond the text: a 3-byte line with n 10 gets
  // 7 blanks. Those still at the end are trimmed in splice.
  if (s.size() < static_cast<size_t>(n)) s.resize(static_cast<size_t>(n), ' ');
  return s;
}

int text_end(const EditModel& m, int line) {  // column after the last non-blank
  int n = static_cast<int>(edit_line(m, line).size());
  // At least 1, so that End on an empty line goes to the first text column, not the control
  // column.
  return std::max(n, 1);
}

int last_column(const EditModel& m) { return m.edit_width - 1; }
int used_lines(const EditModel& m) { return static_cast<int>(m.lines.size()); }
bool field_full(const EditModel& m) { return used_lines(m) >= m.edit_lines; }

std::string type_char(EditModel* m, uint32_t ch) {
  if (ch < 32 || (ch >= 127 && ch < 160)) return "";
  if (ch > 255) return "";
  char c = static_cast<char>(static_cast<unsigned char>(ch));
  // In the control column a character replaces what is there, in insert mode too, so the text does
  // not shift. It is a change of its own, apart from the typing that follows.
  if (m->column == 0) {
    std::string s = padded(*m, m->line, 1);
    s[0] = c;
    change_line(m, s, 1, false);
    return "";
  }
  std::string s = padded(*m, m->line, m->column);
  auto at = static_cast<size_t>(m->column);
  if (m->overwrite) {
    if (at < s.size()) s[at] = c;
    else s += c;
  } else {
    // Trimming before the length test keeps blanks at the end from filling the line. A blank typed
    // at the end is trimmed away as well, but the cursor still advances, and padded brings the
    // blank back with the next character.
    s.insert(at, 1, c);
    s = trimmed(s);
    if (static_cast<int>(s.size()) > m->edit_width) return "the line is full";
  }
  change_line(m, s, std::min(m->column + 1, last_column(*m)), true);
  return "";
}

std::string backspace(EditModel* m) {
  if (m->column == 0) return "";
  // Beyond the text this removes padding only: at column 10 of a 3-byte line the text comes out
  // the same and the cursor goes to 9.
  if (m->column > 1) {
    std::string s = padded(*m, m->line, m->column);
    s.erase(static_cast<size_t>(m->column - 1), 1);
    change_line(m, s, m->column - 1, true);
    return "";
  }
  if (m->line == 0) return "";
  // At the first text column: the line joins the one above.
  std::string above = edit_line(*m, m->line - 1);
  // An empty line above still needs its control column, or the joined text would start at index 0.
  if (above.empty()) above.push_back(' ');
  std::string here = edit_line(*m, m->line);
  std::string rest = here.size() > 1 ? here.substr(1) : "";
  if (above.size() + rest.size() > static_cast<size_t>(m->edit_width))
    return "the lines do not fit into one";
  if (!here.empty() && here[0] != ' ' && above[0] != ' ') return "both lines have a label";
  if (!here.empty() && here[0] != ' ') above[0] = here[0];
  // The cursor goes to the seam: " ab" and " cd" become " abcd" with the cursor at column 3.
  int column = static_cast<int>(above.size());
  change(m, m->line - 1, 2, {above + rest}, m->line - 1, std::min(column, last_column(*m)), false);
  return "";
}

std::string delete_char(EditModel* m) {
  // The control column is blanked, not erased, so the text keeps its columns.
  if (m->column == 0) {
    std::string s = padded(*m, m->line, 1);
    s[0] = ' ';
    change_line(m, s, 0, false);
    return "";
  }
  std::string s = edit_line(*m, m->line);
  if (static_cast<size_t>(m->column) < s.size()) {
    s.erase(static_cast<size_t>(m->column), 1);
    change_line(m, s, m->column, true);
    return "";
  }
  // Past the end of the text: the next line joins this one at the cursor.
  if (m->line + 1 >= m->edit_lines) return "";
  std::string next = edit_line(*m, m->line + 1);
  std::string rest = next.size() > 1 ? next.substr(1) : "";
  if (!next.empty() && next[0] != ' ') return "the next line has a label";
  // The gap up to the cursor is kept: " ab" with the cursor at 5 and " cd" below give " ab  cd".
  // The next line loses its control column, which is why a label there is refused.
  s = padded(*m, m->line, m->column) + rest;
  if (static_cast<int>(trimmed(s).size()) > m->edit_width) return "the lines do not fit into one";
  change(m, m->line, 2, {s}, m->line, m->column, false);
  return "";
}

std::string enter(EditModel* m) {
  // Here Enter only moves the cursor and records nothing; on the last line of the field it does
  // nothing.
  if (m->overwrite || m->column == 0) {
    if (m->line + 1 < m->edit_lines) {
      m->line += 1;
      m->column = 1;
    }
    return "";
  }
  if (m->line + 1 >= m->edit_lines || field_full(*m)) return "the field is full";
  std::string s = edit_line(*m, m->line);
  auto at = static_cast<size_t>(m->column);
  // The tail gets a blank control column and the label stays with the head: " abcd" split at
  // column 3 gives " ab" and " cd".
  std::string tail = at < s.size() ? s.substr(at) : "";
  std::string head = at < s.size() ? s.substr(0, at) : s;
  change(m, m->line, 1, {head, " " + tail}, m->line + 1, 1, false);
  return "";
}

std::string insert_line(EditModel* m) {
  if (field_full(*m)) return "the field is full";
  // With a count of 0 no line is replaced, and those from the cursor on move down.
  change(m, m->line, 0, {""}, m->line, 1, false);
  return "";
}

std::string delete_line(EditModel* m) {
  if (m->line >= used_lines(*m)) return "";
  change(m, m->line, 1, {}, m->line, 1, false);
  return "";
}

void undo(EditModel* m) {
  if (m->undo.empty()) return;
  EditChange c = std::move(m->undo.back());
  m->undo.pop_back();
  // The splice runs backwards: as many lines as the change put in are replaced by the old ones. If
  // trailing blank lines have been dropped since, splice adds them back first. Going through
  // change instead would clear the redo list.
  splice(m, c.first, static_cast<int>(c.new_lines.size()), c.old_lines);
  m->line = c.line_before;
  m->column = c.column_before;
  m->modified = true;
  m->redo.push_back(std::move(c));
}

void redo(EditModel* m) {
  if (m->redo.empty()) return;
  EditChange c = std::move(m->redo.back());
  m->redo.pop_back();
  splice(m, c.first, static_cast<int>(c.old_lines.size()), c.new_lines);
  m->line = c.line_after;
  m->column = c.column_after;
  m->modified = true;
  c.typing = false;  // a redone change is not continued by typing
  m->undo.push_back(std::move(c));
}

int clamp(int v, int low, int high) { return std::max(low, std::min(v, high)); }

}  // namespace

EditModel edit_model(std::vector<std::string> lines, int edit_width, int edit_lines) {
  EditModel m;
  m.edit_width = edit_width;
  m.edit_lines = edit_lines;
  // Trimming comes first, since drop_trailing_empty does not recognise a line of blanks.
  for (std::string& s : lines) s = trimmed(std::move(s));
  drop_trailing_empty(&lines);
  m.lines = std::move(lines);
  return m;
}

std::string edit_line(const EditModel& m, int line) {
  if (line < 0 || static_cast<size_t>(line) >= m.lines.size()) return "";
  return m.lines[static_cast<size_t>(line)];
}

std::vector<std::string> edit_lines_in_use(const EditModel& m) { return m.lines; }

std::string edit_apply(EditModel* m, KeyPress key, int page_rows) {
  const int bottom = m->edit_lines - 1;
  // Any other key ends the typing run, even when the cursor comes back to the same place. A
  // Backspace therefore starts a new record, which characters typed right after it may join.
  if (key.key != EditKey::Char && !m->undo.empty()) m->undo.back().typing = false;
  switch (key.key) {
    case EditKey::Char: return type_char(m, key.ch);
    case EditKey::Refused: return "only Latin-1 characters can be typed";
    case EditKey::Left: m->column = std::max(m->column - 1, 0); break;
    case EditKey::Right: m->column = std::min(m->column + 1, last_column(*m)); break;
    case EditKey::Up: m->line = std::max(m->line - 1, 0); break;
    case EditKey::Down: m->line = std::min(m->line + 1, bottom); break;
    case EditKey::Home: m->column = m->column == 1 ? 0 : 1; break;
    case EditKey::End: m->column = std::min(text_end(*m, m->line), last_column(*m)); break;
    case EditKey::PageUp:
      // Line and top move together, so the cursor keeps its row in the window unless one of them
      // meets a limit.
      m->line = clamp(m->line - page_rows, 0, bottom);
      m->top = clamp(m->top - page_rows, 0, bottom);
      break;
    case EditKey::PageDown:
      m->line = clamp(m->line + page_rows, 0, bottom);
      m->top = clamp(m->top + page_rows, 0, bottom);
      break;
    case EditKey::Top:
      m->line = 0;
      m->column = 1;
      break;
    case EditKey::Bottom:
      m->line = clamp(used_lines(*m) - 1, 0, bottom);
      m->column = std::min(text_end(*m, m->line), last_column(*m));
      break;
    case EditKey::Tab: m->column = std::min((m->column / 8 + 1) * 8 + 1, last_column(*m)); break;
    case EditKey::Backspace: return backspace(m);
    case EditKey::Delete: return delete_char(m);
    case EditKey::Enter: return enter(m);
    case EditKey::InsertToggle: m->overwrite = !m->overwrite; break;
    case EditKey::InsertLine: return insert_line(m);
    case EditKey::DeleteLine: return delete_line(m);
    case EditKey::Undo:
      if (m->undo.empty()) return "nothing to undo";
      undo(m);
      break;
    case EditKey::Redo:
      if (m->redo.empty()) return "nothing to redo";
      redo(m);
      break;
    default: break;
  }
  return "";
}

void edit_scroll(EditModel* m, int rows, int columns) {
  if (m->line < m->top) m->top = m->line;
  if (m->line >= m->top + rows) m->top = m->line - rows + 1;
  m->top = clamp(m->top, 0, std::max(m->edit_lines - rows, 0));
  // Matters when rows is 0: the step above then puts top one past the cursor line.
  if (m->line < m->top) m->top = m->line;
  // The control column does not scroll, so columns 0 and 1 both count as text column 0.
  int text = std::max(m->column, 1) - 1;  // 0-based text column
  if (text < m->left) m->left = text;
  if (text >= m->left + columns) m->left = text - columns + 1;
}

bool edit_replace_all(EditModel* m, const std::vector<std::string>& lines) {
  std::vector<std::string> now;
  now.reserve(lines.size());
  for (const std::string& s : lines) now.push_back(trimmed(s));
  drop_trailing_empty(&now);
  // Both sides are trimmed alike, so a difference in trailing blanks alone makes no undo record
  // and keeps the redo list.
  if (now == m->lines) return false;
  int line = m->line, column = m->column;
  // The record covers the longer of the two texts: if 5 lines become 3, the new text is filled up
  // with 2 blank lines, which splice then drops.
  int count = static_cast<int>(std::max(now.size(), m->lines.size()));
  now.resize(static_cast<size_t>(count));
  change(m, 0, count, now, line, column, false);
  return true;
}

void edit_set_line(EditModel* m, int line, const std::string& text) {
  // A 12-byte text leaves the cursor at column 12. The limits keep it on the line and, for an
  // empty text, out of the control column.
  const int after = std::min(static_cast<int>(text.size()), m->edit_width - 1);
  change(m, line, 1, {text}, line, std::max(after, 1), false);
}
