// specs.h - the specification table: NAME=value pairs near a command.
//
// spec_init collects, once per run, the specifications of the command line,
// of its block and of the global first block; spec_find looks a name up.
#pragma once
#include <cstddef>

#include "hostlink/hostlink.h"

extern char* spec_text;     // spec_text_size bytes of stored strings
extern char* spec_free;     // first free byte of spec_text
extern char** spec_names;   // spec_max entries
extern char** spec_values;  // spec_max entries
extern char** spec_shades;  // spec_max entries; nullptr = none
extern int spec_count;
extern int global_pending;

int spec_init(int command_line_number);
int spec_init_reported(int command_line_number);
int spec_find(const char* name);
int spec_scan_line(const char* text, int line);
int spec_scan_block(int line, int* separator_line);
int spec_continue_value(int line);
int find_text(const char* string, const char* text);

// The users of the table hold a value in LINE_BYTES, so a value (continued
// by "&") of more than SPEC_VALUE_LIMIT characters is refused as too long,
// with the message "Value of NAME too long (more than 255 characters)!".
inline constexpr size_t SPEC_VALUE_LIMIT = static_cast<size_t>(LINE_BYTES) - 1;
bool spec_value_too_long(const char* value);
// The message without its leading new line, into text (LINE_BYTES).
void format_value_too_long(char* text, const char* name);
int report_value_too_long(const char* name);  // as an error report; -1
