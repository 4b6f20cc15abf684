// edit_screen.h - the interactive host's terminal: screen memory shown on it,
// keys read from it.  Every terminal call of edhost lives behind this header.
//
// What is shown is always a screen memory of SCREEN_ROWS rows of
// SCREEN_COLUMNS cells (character byte, attribute byte), the layout the
// modules write (protocol.h).  Characters are
// Latin-1 bytes shown as the characters they stand for; an attribute's low
// nibble is the foreground colour (16), bits 4 to 6 the background (8).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "edhost/edit_model.h"
#include "protocol/protocol.h"

using ScreenCells = std::array<uint8_t, SCREEN_BYTES>;

// Takes the terminal over (raw keys, no echo, colours); false with a message
// when it cannot.  screen_close gives it back as it was; it is also called
// at exit and on the fatal signals, which then end the program.
bool screen_open(std::string* error);
void screen_close();
// Called by the signal handlers before the terminal is given back (the
// module is stopped, the arena file removed); must be async-signal-safe.
void screen_on_signal(void (*cleanup)());

// True when the terminal has room for the whole screen; otherwise the
// terminal shows a message saying so.
bool screen_fits();
// Shows the cells that changed since the last call (all after force or a
// resize) and puts the terminal's cursor at (row, column), 1-based.
void screen_show(const ScreenCells& cells, int row, int column, bool force);

// The next key, waiting at most timeout_ms (-1: as long as it takes);
// EditKey::None when none came.
KeyPress screen_read_key(int timeout_ms);

// The byte a key gives a module reading the keyboard; -1 for none.
int screen_key_byte(KeyPress key);
