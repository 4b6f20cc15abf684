// arena.cpp - attaching, creating and addressing the shared host arena.
#include "protocol/arena.h"
#include "protocol/little_endian.h"
#include "text/text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Holds the one arena that this process has attached, and gives checked access to it. A mapped
// file or a caller's block becomes the arena, replacing the former one; offsets then turn into
// addresses through arena_pointer, and arena_alloc hands out space by advancing alloc_top in the
// arena's own header. mapped_ tells arena_detach whether to unmap, so a block from
// arena_attach_memory stays its caller's to free.
uint8_t* base_ = nullptr;
uint32_t size_ = 0;
bool mapped_ = false;

bool header_sound(const uint8_t* base, uint64_t size) {
  // Offsets are 32 bits wide, which bounds the size. The size in the header must also equal the
  // real one.
  if (size < sizeof(ArenaHeader) || size > UINT32_MAX) return false;
  auto* h = reinterpret_cast<const ArenaHeader*>(base);
  return std::memcmp(h->magic, ARENA_MAGIC, sizeof ARENA_MAGIC) == 0 && h->size == size;
}
}  // namespace

bool arena_attach_from_environment() {
  const char* path = std::getenv(ARENA_ENV);
  if (path == nullptr || *path == '\0') {
    std::fprintf(stderr, "no host arena: this module is started by a host (see edhost)\n");
    return false;
  }
  int fd = ::open(path, O_RDWR);
  if (fd < 0) {
    std::fprintf(stderr, "cannot open the host arena %s: %s\n", path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(ArenaHeader)) ||
      static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
    std::fprintf(stderr, "the host arena %s is not usable\n", path);
    ::close(fd);
    return false;
  }
  // MAP_SHARED makes writes visible to the other process, and the mapping outlives the descriptor
  // closed next.
  void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                   fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "cannot map the host arena %s: %s\n", path, std::strerror(errno));
    return false;
  }
  if (!header_sound(static_cast<uint8_t*>(p), static_cast<uint64_t>(st.st_size))) {
    ::munmap(p, static_cast<size_t>(st.st_size));
    std::fprintf(stderr, "%s is not a host arena\n", path);
    return false;
  }
  // The former arena is dropped only after the new one has passed its checks, so a failed attach
  // leaves it in place.
  arena_detach();
  base_ = static_cast<uint8_t*>(p);
  size_ = static_cast<uint32_t>(st.st_size);
  mapped_ = true;
  return true;
}

void arena_attach_memory(uint8_t* base, uint32_t size) {
  arena_detach();
  base_ = base;
  size_ = size;
  mapped_ = false;
}

void arena_detach() {
  if (mapped_ && base_ != nullptr) ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

bool arena_attached() { return base_ != nullptr; }
uint8_t* arena_base() { return base_; }
uint32_t arena_size() { return size_; }
// This is nullptr while nothing is attached.
ArenaHeader* arena_header() { return reinterpret_cast<ArenaHeader*>(base_); }

uint8_t* arena_pointer(uint32_t far, uint32_t length) {
  // Subtracting avoids the wrap that far + length could have. In an arena of 4096 bytes, far 4000
  // passes with length 96 and fails with 97.
  if (base_ == nullptr || far == 0 || far > size_ || length > size_ - far) return nullptr;
  return base_ + far;
}

uint32_t far_pointer_read(const uint8_t* p) { return le_get_u32(p); }

void far_pointer_write(uint8_t* p, uint32_t far) { le_put32(p, far); }

uint32_t arena_address_from_text(const char* text) {
  return text_integer_wrapping(text, Lead::blanks);  // wraps like a 32-bit conversion
}

void arena_format(uint8_t* base, uint32_t size) {
  // Only the header is cleared here; arena_alloc zeroes the rest piece by piece.
  std::memset(base, 0, sizeof(ArenaHeader));
  auto* h = reinterpret_cast<ArenaHeader*>(base);
  std::memcpy(h->magic, ARENA_MAGIC, sizeof ARENA_MAGIC);
  h->size = size;
  h->alloc_top = (sizeof(ArenaHeader) + 15u) & ~15u;
}

bool arena_create_file(const char* path, uint32_t size) {
  if (size < sizeof(ArenaHeader)) {
    errno = EINVAL;
    return false;
  }
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  // The space is reserved before the file is mapped: a mapping of a file
  // whose blocks cannot be had ends its user with a bus error at the first
  // touch, where a full file system is told here as "No space left on device".
  if (const int e = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); e != 0) {
    ::close(fd);
    // posix_fallocate returns its error instead of setting errno, and the callers look at errno.
    errno = e;
    return false;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before close, which may change errno.
  int e = errno;
  ::close(fd);
  if (p == MAP_FAILED) {
    errno = e;
    return false;
  }
  arena_detach();
  base_ = static_cast<uint8_t*>(p);
  size_ = size;
  mapped_ = true;
  arena_format(base_, size_);
  return true;
}

uint32_t arena_alloc(uint32_t length) {
  ArenaHeader* h = arena_header();
  if (h == nullptr) return 0;
  // Rounds up to a multiple of 8: 1362 becomes 1368.
  uint32_t at = (h->alloc_top + 7u) & ~7u;
  // A request that does not fit leaves alloc_top as it was, so a smaller one may still succeed.
  if (at > size_ || length > size_ - at) return 0;
  h->alloc_top = at + length;
  std::memset(base_ + at, 0, length);
  return at;
}
