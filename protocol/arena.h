// arena.h - the shared host memory in place of the PC's real-mode memory.
//
// The host (edhost, or a test) creates one arena: a block of memory that both
// the host and the module it starts can address.  Between processes the arena
// is a file-backed shared mapping; the host names the file in the environment
// variable EDHOST_ARENA, which it sets for the child only.  In-process users
// (tests, fuzz targets) attach a block of ordinary memory instead.
//
// A far pointer is a 32-bit offset into the arena, stored little-endian: its
// low 16 bits stand where a real-mode offset word stands and its high 16 bits
// where the segment word stands, so segment * 65536 + offset is the offset.
// Offset 0 is never an object: the arena header lives there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "protocol/protocol.h"

// Attaches the arena named by EDHOST_ARENA (maps the file).  On failure it
// writes a clear message to standard error and returns false.
bool arena_attach_from_environment();
// Attaches a block of memory that already holds an arena header.
void arena_attach_memory(uint8_t* base, uint32_t size);
// Detaches (and unmaps a mapped arena).
void arena_detach();

bool arena_attached();
uint8_t* arena_base();
uint32_t arena_size();
ArenaHeader* arena_header();

// The host address of [far, far + length) or nullptr when that range is not
// inside the arena or far is 0.
uint8_t* arena_pointer(uint32_t far, uint32_t length);

// Reads and writes the little-endian far pointer stored at p.
uint32_t far_pointer_read(const uint8_t* p);
void far_pointer_write(uint8_t* p, uint32_t far);

// Converts a module's first argument: a signed 32-bit decimal number after
// leading blanks and tabs, an optional sign, digits up to the first non-digit.
uint32_t arena_address_from_text(const char* text);

// Creates a file-backed arena of the given size at path (host side), its
// space reserved on the file system, and attaches it, with a fresh header.
// Returns false with errno set on failure (ENOSPC on a full file system).
bool arena_create_file(const char* path, uint32_t size);
// Formats a fresh header into a block of memory (host side, in-process).
void arena_format(uint8_t* base, uint32_t size);
// The host's bump allocator: zeroed bytes, 8-byte aligned; 0 when full.
uint32_t arena_alloc(uint32_t length);
