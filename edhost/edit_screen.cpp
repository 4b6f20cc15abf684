// edit_screen.cpp - screen memory to terminal with ncurses, and the keys back.
//
// The cells last shown are kept, so a repaint hands ncurses only the cells
// that changed; ncurses then sends the terminal only what differs.
#include "edhost/edit_screen.h"
#include "edhost/edhost.h"  // before curses.h, whose macros would rename its words

#include <curses.h>
#include <langinfo.h>
#include <signal.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// True from a successful newterm until screen_close; it guards the endwin calls there and in the
// signal handler.
bool is_open = false;
// Worked out when the terminal is opened and again on KEY_RESIZE; while it is false, screen_show
// draws nothing and the message stays.
bool fits = false;
ScreenGrid shown;
// False means that shown cannot be compared with a new grid, so screen_show draws all cells.
bool shown_valid = false;
bool many_colours = false;  // 16 foregrounds as colours, not as bold
void (*signal_cleanup)() = nullptr;

// The display's colour order (blue before red) to the terminal's.
constexpr short DISPLAY_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                        COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is the terminal's default in curses and cannot be set freely, so numbering starts at 1:
// foreground 7 on background 1 is 58, and 15 on 7 is 128.
short pair_of(int foreground, int background) {
  return static_cast<short>(1 + foreground * 8 + background);
}

void set_up_colours() {
  if (!has_colors()) return;
  start_color();
  // The highest pair number is 128, so 129 pairs are needed, counting pair 0.
  many_colours = COLORS >= 16 && COLOR_PAIRS >= 16 * 8 + 1;
  for (int fg = 0; fg < (many_colours ? 16 : 8); ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      // The low three bits choose the colour and 8 is added for the bright half: foreground 9 is
      // blue, 4 in curses, and becomes 12.
      short f = static_cast<short>(DISPLAY_TO_CURSES[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(pair_of(fg, bg), f, DISPLAY_TO_CURSES[bg]);
    }
}

// The character a Latin-1 byte stands for; control bytes show as a middle dot.
wchar_t shown_char(uint8_t byte) {
  if (byte < 32 || (byte >= 127 && byte < 160)) return L'\u00B7';
  return static_cast<wchar_t>(byte);
}

void put_cell(int row, int column, uint8_t ch, uint8_t attribute) {
  // Attribute 0x1E gives foreground 14 on background 1; bit 7 is ignored. Without 16 colours, 14
  // is shown as 6 in bold.
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  attr_t a = A_NORMAL;
  if (!many_colours && fg >= 8) {
    a |= A_BOLD;
    fg -= 8;
  }
  wchar_t text[2] = {shown_char(ch), L'\0'};
  cchar_t cell;
  setcchar(&cell, text, a, has_colors() ? pair_of(fg, bg) : 0, nullptr);
  mvadd_wch(row, column, &cell);
}

bool terminal_fits() { return COLS >= SCREEN_COLUMNS && LINES >= static_cast<int>(SCREEN_ROWS); }

void show_too_small() {
  erase();
  std::string text = "The terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                     "; edhost edit needs " + std::to_string(SCREEN_COLUMNS) + " x " +
                     std::to_string(SCREEN_ROWS) + ". Enlarge it, or press Ctrl-Q to quit.";
  // The limit is the whole screen rather than one row, since the text wraps at the right edge of a
  // narrow terminal.
  mvaddnstr(0, 0, text.c_str(), COLS * (LINES > 0 ? LINES : 1));
  refresh();
}

void on_fatal_signal(int signal_number) {
  // The cleanup runs before the terminal is given back. Raising the signal again with its default
  // action lets the process end by that signal, so its parent sees the real cause.
  if (signal_cleanup != nullptr) signal_cleanup();
  if (is_open) endwin();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void at_exit() { screen_close(); }

}  // namespace

void screen_grid_resize(ScreenGrid* grid, int rows, int columns, uint8_t shade) {
  grid->rows = rows > 0 ? rows : 0;
  grid->columns = columns > 0 ? columns : 0;
  // All bytes are set to a blank first, then the loop overwrites the odd ones, which hold the
  // attributes.
  grid->cells.assign(static_cast<size_t>(grid->rows) * static_cast<size_t>(grid->columns) * 2, ' ');
  for (size_t at = 1; at < grid->cells.size(); at += 2) grid->cells[at] = shade;
}

void screen_grid_overlay(ScreenGrid* grid, const ScreenCells& module_screen) {
  // The two pictures have different row lengths, so the copy goes row by row, each side with its
  // own width. Cells of the grid outside the module's screen stay as they are.
  const int rows = std::min(grid->rows, static_cast<int>(SCREEN_ROWS));
  const int columns = std::min(grid->columns, SCREEN_COLUMNS);
  for (int r = 0; r < rows; ++r)
    std::memcpy(&grid->cells[static_cast<size_t>(r * grid->columns) * 2],
                &module_screen[static_cast<size_t>(r * SCREEN_COLUMNS) * 2],
                static_cast<size_t>(columns) * 2);
}

void screen_grid_corner(const ScreenGrid& grid, ScreenCells* module_screen) {
  // The whole module screen is blanked first, because a smaller grid does not reach all of its
  // cells.
  for (size_t at = 0; at < module_screen->size(); at += 2) {
    (*module_screen)[at] = ' ';
    (*module_screen)[at + 1] = 0x07;
  }
  const int rows = std::min(grid.rows, static_cast<int>(SCREEN_ROWS));
  const int columns = std::min(grid.columns, SCREEN_COLUMNS);
  for (int r = 0; r < rows; ++r)
    std::memcpy(&(*module_screen)[static_cast<size_t>(r * SCREEN_COLUMNS) * 2],
                &grid.cells[static_cast<size_t>(r * grid.columns) * 2],
                static_cast<size_t>(columns) * 2);
}

namespace {

bool utf8_characters() {
  // Tells the character set of the locale now in force, so it has meaning only after a setlocale
  // call.
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The terminal's characters are UTF-8 whatever the locale says: a locale of
// another character set (LANG unset on a bare system gives C) would make
// the terminal library drop the bytes of ñ.  The locale's character set is
// used when it is UTF-8, else C.UTF-8 (on every Debian system).
bool take_utf8_characters() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && utf8_characters()) return true;
  // A name the system lacks makes setlocale return null and leaves the locale as it was, so the
  // next one can be tried. The first that works stays set.
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) != nullptr && utf8_characters()) return true;
  return false;
}

}  // namespace

ToolResult screen_open() {
  if (!take_utf8_characters())
    return tool_failure(EDHOST_BAD_INPUT,
                        "edhost edit needs a UTF-8 locale for the terminal, and this system has "
                        "none (not even C.UTF-8); install the package locales or give "
                        "LANG=a UTF-8 locale");
  // The locale has to be set by now, as ncurses relies on it for characters. Unlike initscr, which
  // ends the program on an error, newterm returns null, so the failure can be reported.
  if (newterm(nullptr, stdout, stdin) == nullptr)
    return tool_failure(EDHOST_BAD_INPUT,
                        "cannot use the terminal (TERM is " +
                            std::string(std::getenv("TERM") != nullptr ? std::getenv("TERM")
                                                                       : "not set") +
                            ")");
  is_open = true;
  // The terminal may be opened again after screen_close, but the exit handler is registered once.
  static bool registered = false;
  if (!registered) std::atexit(at_exit);
  registered = true;
  // Set after newterm, because ncurses installs handlers of its own for some of these signals
  // while starting.
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
    ::signal(s, on_fatal_signal);
  ::signal(SIGPIPE, SIG_IGN);
  // Without raw mode the terminal driver would keep Ctrl-S, Ctrl-Q and Ctrl-Z for itself, and
  // screen_read_key maps all three to editor keys.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // An Escape byte may also begin a function key's sequence. Waiting 25 ms for the rest, not the
  // usual second, makes the Escape key itself respond quickly.
  set_escdelay(25);
  set_up_colours();
  shown_valid = false;
  fits = terminal_fits();
  // A small terminal is no failure: the message stays until a resize makes room.
  if (!fits) show_too_small();
  return {};
}

void screen_close() {
  // Makes a second call harmless, as when the program closes the screen and at_exit runs later.
  if (!is_open) return;
  endwin();
  is_open = false;
}

void screen_on_signal(void (*cleanup)()) { signal_cleanup = cleanup; }

bool screen_fits() { return fits; }
int screen_rows() { return LINES; }
int screen_columns() { return COLS; }

void screen_show(const ScreenGrid& grid, int row, int column, bool force) {
  if (!fits) return;
  // With another grid size the same index means another cell, so the old copy is of no use.
  if (grid.rows != shown.rows || grid.columns != shown.columns) shown_valid = false;
  if (force || !shown_valid) {
    // On curscr this makes the next refresh clear and redraw the whole terminal, which also
    // removes output that ncurses knows nothing about.
    clearok(curscr, force ? TRUE : FALSE);
    shown_valid = false;
  }
  bool changed = false;
  const int rows = std::min(grid.rows, LINES), columns = std::min(grid.columns, COLS);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      size_t at = static_cast<size_t>(r * grid.columns + c) * 2;
      if (shown_valid && shown.cells[at] == grid.cells[at] &&
          shown.cells[at + 1] == grid.cells[at + 1])
        continue;
      put_cell(r, c, grid.cells[at], grid.cells[at + 1]);
      changed = true;
    }
  shown = grid;
  shown_valid = true;
  static int last_row = -1, last_column = -1;
  // With no cell changed and the cursor in place, there is nothing to send.
  if (!changed && row == last_row && column == last_column) return;
  last_row = row;
  last_column = column;
  // Has to follow the cells, since drawing one moves the cursor; curses counts from 0.
  move(row - 1, column - 1);
  refresh();
}

KeyPress screen_read_key(int timeout_ms) {
  timeout(timeout_ms);
  wint_t ch = 0;
  int kind = get_wch(&ch);
  if (kind == ERR) return {};
  // Key codes and characters share numbers: 258 is KEY_DOWN here but the letter U+0102 as a
  // character, so the kind has to be tested first.
  if (kind == KEY_CODE_YES) {
    switch (ch) {
      case KEY_RESIZE:
        // ncurses has updated LINES and COLS by the time it delivers this key. The caller still
        // has to call screen_show to get the picture back.
        fits = terminal_fits();
        shown_valid = false;
        if (!fits) show_too_small();
        else clear();
        return {EditKey::Resize, 0};
      case KEY_LEFT: return {EditKey::Left, 0};
      case KEY_RIGHT: return {EditKey::Right, 0};
      case KEY_UP: return {EditKey::Up, 0};
      case KEY_DOWN: return {EditKey::Down, 0};
      case KEY_HOME: return {EditKey::Home, 0};
      case KEY_END: return {EditKey::End, 0};
      case KEY_PPAGE: return {EditKey::PageUp, 0};
      case KEY_NPAGE: return {EditKey::PageDown, 0};
      case KEY_BACKSPACE: return {EditKey::Backspace, 0};
      case KEY_DC: return {EditKey::Delete, 0};
      case KEY_IC: return {EditKey::InsertToggle, 0};
      case KEY_ENTER: return {EditKey::Enter, 0};
      case KEY_IL: return {EditKey::InsertLine, 0};
      case KEY_DL: return {EditKey::DeleteLine, 0};
      default: break;
    }
    if (ch == static_cast<wint_t>(KEY_F(2))) return {EditKey::Activate, 0};
    if (ch == static_cast<wint_t>(KEY_F(5))) return {EditKey::ActivateAll, 0};
    if (ch == static_cast<wint_t>(KEY_F(10))) return {EditKey::Save, 0};
    // ncurses gives these extended keys their codes at run time, so they can be told by name but
    // not by a constant.
    const char* name = keyname(static_cast<int>(ch));
    if (name != nullptr && std::strcmp(name, "kHOM5") == 0) return {EditKey::Top, 0};
    if (name != nullptr && std::strcmp(name, "kEND5") == 0) return {EditKey::Bottom, 0};
    return {};
  }
  switch (ch) {
    case 27: return {EditKey::Escape, 0};
    case 18: return {EditKey::Activate, 0};    // Ctrl-R
    case 1: return {EditKey::ActivateAll, 0};  // Ctrl-A
    case 19: return {EditKey::Save, 0};        // Ctrl-S
    case 17: return {EditKey::Quit, 0};        // Ctrl-Q
    case 26: return {EditKey::Undo, 0};        // Ctrl-Z
    case 25: return {EditKey::Redo, 0};        // Ctrl-Y
    case 14: return {EditKey::InsertLine, 0};  // Ctrl-N
    case 11: return {EditKey::DeleteLine, 0};  // Ctrl-K
    case 20: return {EditKey::Top, 0};         // Ctrl-T
    case 2: return {EditKey::Bottom, 0};       // Ctrl-B
    case 8:
    case 127: return {EditKey::Backspace, 0};
    case 9: return {EditKey::Tab, 0};
    case 10:
    case 13: return {EditKey::Enter, 0};
    default: break;
  }
  if (ch < 32) return {};
  // Passed on, not dropped, so that edit_apply can tell the user why nothing was typed.
  if (ch > 255) return {EditKey::Refused, static_cast<uint32_t>(ch)};
  return {EditKey::Char, static_cast<uint32_t>(ch)};
}

int screen_key_byte(KeyPress key) {
  switch (key.key) {
    // The result is an int so that all byte values, 255 included, stay distinct from -1.
    case EditKey::Char: return key.ch <= 255 ? static_cast<int>(key.ch) : -1;
    case EditKey::Enter: return '\r';
    case EditKey::Escape: return 27;
    case EditKey::Backspace: return 8;
    case EditKey::Tab: return 9;
    default: return -1;
  }
}
