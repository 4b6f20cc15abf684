// hostlink.h - the module support library's host link.
//
// What a command module needs of its host: the host block and the module
// globals taken from it, the module start, the edit field, results output,
// number formatting, screen messages, error reports and the interruption
// prompt.  Operations that can fail return 1 (or a count or line number) on
// success and a negative value after they have reported the failure.
#pragma once
#include <cstdint>
#include <cstdio>

#include "protocol/arena.h"
#include "protocol/protocol.h"

// ---- Host block and module globals (host_block.cpp) ----------------------

// V slots (16-bit values copied at start): sizes, line numbers and screen
// geometry as unsigned values, run_mode and the switches and shades signed.
extern int edit_width;       // bytes of an edit line, control column included
extern int edit_lines;       // number of edit lines
extern int window_top_line;  // edit line in the first row of the edit window
extern int cursor_row;       // cursor row in the edit window, from 1
extern int work_lines;       // lines 1..work_lines hold results and data
extern int window_rows;      // rows of the edit window
extern int result_width;     // text columns of a result line
extern int window_columns;   // text columns of the edit window
extern int run_mode;         // 2: coded errors go to host_message
extern int shadow_lines;     // lines after the edit lines that hold shadows
extern int spec_text_size;   // bytes of specification text space
extern int spec_max;         // maximum number of specifications
extern int accuracy;         // default significant digits of results
extern int display_type;     // 4 and above: screen writes wait for retrace
extern int message_shade;    // shade code of messages
extern int message_top_row;  // first row of the message scroll area
extern int interrupt_check;  // non-zero: messages check for an interruption
extern int screen_off;       // non-zero: nothing is written to the screen

// P slots (host buffers, reached through the arena).
extern uint8_t* edit_field;        // edit_width * (edit_lines + shadow_lines)
extern char* data_path;            // default path of data and matrix files
extern char* output_file_name;     // "" = no output file
extern uint16_t* shadow_index;     // per edit line j (entry j): its shadow line
extern char* active_data_name;     // HOST_STRING_BYTES
extern uint8_t* screen_memory;     // SCREEN_BYTES
extern uint8_t* shade_table;       // 256 attributes
extern char* host_message;         // HOST_MESSAGE_BYTES

// The module's own globals.
inline constexpr int MAX_COMMAND_WORDS = 24;
// The module's line and message buffers: an edit line (edit_width is at most
// 255), a result line, a message, a name, a specification or data value,
// each with its terminator.
inline constexpr int LINE_BYTES = 256;
extern char command_line[LINE_BYTES];
extern char* command_words[MAX_COMMAND_WORDS];
extern int command_word_count;
extern char blank_line[LINE_BYTES];      // LINE_BYTES - 1 blanks
extern char message_buffer[LINE_BYTES];  // messages are formatted here
extern int result_line;           // first edit line for results; 0 = none

// Attaches the arena, converts the address text and takes over the host
// block, then reads and cuts the command line.  A module started without an
// arena, or with an address whose block is not inside the arena, ends with a
// message on standard error and exit status 2.
void start_module(const char* address_text);
void host_init(const char* address_text);
void host_save(const char* address_text);

// ---- Edit field (edit_field.cpp) -------------------------------------------
void read_edit_line(char* buffer, unsigned line);
void write_edit_line(const char* text, unsigned line, unsigned column);
// As write_edit_line, for what a module writes as its results (the line
// labels of a table): edit lines 1 to edit_lines only, never a shadow line;
// beyond them the line number error.
void write_result_edit_line(const char* text, unsigned line, unsigned column);
int split_words(char* text, char** words, int max_words);
int is_numeric_text(char* text);
int is_line_number(const char* text);
int last_used_line();
unsigned resolve_line_label(const char* reference, unsigned lowest, int report);
void report_line_not_found(const char* reference);
int find_line_by_words(const char* first, const char* second, int first_line);

// ---- Results output (output.cpp) -------------------------------------------
extern FILE* output_stream;
int open_output(const char* name);
int output_line(const char* text, const char* name, unsigned line);
void close_output(const char* name);

// ---- Number formatting (format.cpp) ----------------------------------------
int format_by_mask(double value, const char* mask, char* out);
int format_by_width(double value, int width, char* out);
int format_by_mask_small_zero(double value, const char* mask, char* out);

// ---- Screen, messages and prompts (screen.cpp, report.cpp) -----------------
void print_message(const char* text);
// print_message on the first length characters of a text (at most 255);
// callers that know the length (the progress numbers) save the scan.
void print_message_length(const char* text, int length);
// print_message_length on a text of fewer than 255 characters that holds no
// new-line, such as an observation number: the same cells, cursor and check.
// Returns check_interruption_key_waiting().
int print_progress_number(const char* text, int length);
// Many observation numbers at once, one after another in text (of any
// length): the cells and the cursor of print_progress_number on each in turn,
// with no interruption check.  With the screen off the text may be nullptr:
// the cursor then moves as if length characters were written.
void print_progress_numbers(const char* text, int64_t length);
void print_text(const char* text, int newline);
void write_cells(const char* text, int length, uint8_t shade, int row, int column);
void synced_cell_copy(const uint8_t* source, uint8_t* destination, int count);
int find_free_label(int first);
void move_cursor(int row_offset, int column_offset);
void clear_screen(uint8_t shade);
void clear_line_end(uint8_t shade);
void keep_cursor(int mode);

// The error report: print_message(text), "\nPress any key!", one key; -1.
// Before the key is read the report is noted for the host.
int error_report(const char* text);
// Notes an error report in the arena header for the host: the count goes up,
// and the first report's text (its leading new-line dropped) is kept.
void note_error_report(const char* text);
// formats into message_buffer (cut to 255 characters) and reports it
int error_report_f(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The coded error report.  The message is formatted without its leading
// newline into message_buffer.  run_mode 2: the coded text goes into
// host_message, nothing is shown.  Otherwise "\n" + message, "\nPress any key!"
// and a key; for the data-file open errors (shade_55) message_shade is set to
// 55 first.  Returns -1; in run_mode 2 the case-selection errors (codes 10 and
// 11) end the module with exit status 1 instead.
int coded_error_report(int code, const char* topic, int shade_55, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The interruption check after each message (prompt.cpp): with interrupt_check
// set and a key waiting, a blank asks "Continue operation (Y/N)? " and N or n
// ends the module with exit status 1; any other key is pushed back.
void check_interruption();
// check_interruption, then key_waiting(): whether a key is still waiting once
// the check is done (the pass reads such a key as a switch of its numbers).
int check_interruption_key_waiting();

// ---- Platform layer (bios.cpp, console.cpp) --------------------------------
// Video BIOS (int 0x10) functions 2, 3 and 6; rows and columns 1-based.
void set_cursor(int row, int column);
void get_cursor(int* row, int* column);
void scroll_up(int lines, int top, int left, int bottom, int right, uint8_t fill);
// Forgets what the screen layer knows of the screen's contents (start_module
// does this for every run, write_cells whenever it writes).
void bios_reset();
// Scrolls of the message area may be held back and done many at once
// (allowed), as a pass showing a number per observation asks; the screen is
// written and read through them meanwhile.  Released (done) when no longer
// allowed, for another scroll, before a key is read and when the module ends.
void screen_hold_scrolls(bool allowed);
void screen_release_scrolls();
// The screen memory of a cell, rows and columns from 0 (through held scrolls).
uint8_t* screen_cell(int row0, int column0);
// The display status port 0x3DA (emulated: retrace bits alternate).
uint8_t read_status_port();
// Console keyboard: keys from the arena's key ring first (scripted before the
// start, or typed into it while the module runs when the host says more may
// come: read_key() then waits for the next), then the terminal when there is
// one (raw, no echo).  Without either, key_waiting() says 0 and read_key()
// returns Enter at once.  One key can be pushed back.
int key_waiting();
int read_key();
void push_back_key(int key);
// Forgets a pushed-back key (start_module does this for every run).
void console_reset();
// Ends the module from within: streams flushed and closed, exit status.
// The end hook, when one is set, is called first (a pass that counts in
// threads of its own stops and joins them there, before the streams close).
[[noreturn]] void end_module(int status);
void set_module_end_hook(void (*hook)());
