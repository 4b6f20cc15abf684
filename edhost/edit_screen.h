// edit_screen.h - the interactive host's terminal: the host's picture shown
// on it, keys read from it.  Every terminal call of edhost lives behind this
// header.
//
// The picture is a grid of cells (character byte, attribute byte) as large
// as the terminal; a module's screen memory (SCREEN_ROWS rows of
// SCREEN_COLUMNS cells, the layout the modules write, protocol.h) is laid
// over its top left corner while the module runs.  Characters are Latin-1
// bytes shown as the characters they stand for; an attribute's low nibble
// is the foreground colour (16), bits 4 to 6 the background (8).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "edhost/edit_model.h"
#include "toolkit/tool.h"
#include "protocol/protocol.h"

// A module's screen memory.
using ScreenCells = std::array<uint8_t, SCREEN_BYTES>;

// The host's picture: rows x columns cells, two bytes each, row by row.
struct ScreenGrid {
  int rows = 0;
  int columns = 0;
  std::vector<uint8_t> cells;
};
// A grid of that size, every cell a blank of the shade.
void screen_grid_resize(ScreenGrid* grid, int rows, int columns, uint8_t shade);
// The module's screen laid over the grid's top left corner.
void screen_grid_overlay(ScreenGrid* grid, const ScreenCells& module_screen);
// The grid's top left corner as a module's screen memory (blanks where the
// grid is smaller).
void screen_grid_corner(const ScreenGrid& grid, ScreenCells* module_screen);

// Takes the terminal over (raw keys, no echo, colours); a failure
// (EDHOST_BAD_INPUT) when it cannot.  screen_close gives it back as it was; it is also called
// at exit and on the fatal signals, which then end the program.
ToolResult screen_open();
void screen_close();
// Called by the signal handlers before the terminal is given back (the
// module is stopped, the arena file removed); must be async-signal-safe.
void screen_on_signal(void (*cleanup)());

// The terminal's rows and columns (they change when it is resized).
int screen_rows();
int screen_columns();
// True when the terminal has room for a module's whole screen; otherwise
// the terminal shows a message saying so.
bool screen_fits();
// Shows the cells that changed since the last call (all after force, a
// resize or a grid of another size) and puts the terminal's cursor at (row,
// column), 1-based.  Cells outside the terminal are not shown.
void screen_show(const ScreenGrid& grid, int row, int column, bool force);

// The next key, waiting at most timeout_ms (-1: as long as it takes);
// EditKey::None when none came, EditKey::Resize when the terminal changed
// its size (screen_rows and screen_columns then give the new one).
KeyPress screen_read_key(int timeout_ms);

// The byte a key gives a module reading the keyboard; -1 for none.
int screen_key_byte(KeyPress key);
