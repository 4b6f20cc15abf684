// console.cpp - the console keyboard: keys the host puts into the arena's
// key ring (scripted before the start, or typed while the module runs under
// the interactive host), then the terminal (raw, no echo) when the host
// allows it; one key can be pushed back.  Also the end of a module from within.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "hostlink/hostlink.h"
#include "protocol/key_ring.h"

namespace {

int pushed_key = -1;
int stdin_terminal = -1;  // -1: not yet asked
bool raw_mode = false;
termios saved_mode{};
bool terminal_key_seen = false;  // the last poll found a key not yet read
bool no_more_keys = false;       // the scripted keys are all read and there is no terminal
timespec last_poll{};            // coarse clock at the last poll

void restore_terminal() {
  if (raw_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  raw_mode = false;
}

// The terminal is read only when the host allows it and standard input is
// one; isatty is asked once per process, so a message costs no system call.
bool terminal_keys() {
  ArenaHeader* h = arena_header();
  if (h == nullptr || h->use_terminal != 1) return false;
  if (stdin_terminal < 0) stdin_terminal = isatty(STDIN_FILENO) ? 1 : 0;
  if (stdin_terminal == 0) return false;
  if (!raw_mode && tcgetattr(STDIN_FILENO, &saved_mode) == 0) {
    termios raw = saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      raw_mode = true;
      static bool registered = false;
      if (!registered) std::atexit(restore_terminal);
      registered = true;
    }
  }
  return true;
}

bool scripted_key_waiting() {
  ArenaHeader* h = arena_header();
  return h != nullptr && key_ring_waiting(*h) != 0;
}

// The interactive host types keys into the ring while the module runs: a
// read waits for the next one (checking every millisecond, far below what a
// typist notices).  A module whose host is gone ends, as after N.
int host_key() {
  ArenaHeader* h = arena_header();
  for (;;) {
    int key = key_ring_take(*h);
    if (key >= 0) return key;
    if (static_cast<uint32_t>(getppid()) != h->host_pid) end_module(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The terminal is asked at most once per tick of the coarse clock (a few
// milliseconds, far below what a typist notices), so a pass that shows a
// message per observation makes no system call per observation.  Pays in a
// TAB run from a terminal (bench/run's runs have none: a poll per
// observation would cost more than the whole pass).  A key
// found stays "waiting" until it is read.
int terminal_key_waiting() {
  if (!terminal_keys()) return 0;
  if (terminal_key_seen) return 1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (now.tv_sec == last_poll.tv_sec && now.tv_nsec == last_poll.tv_nsec) return 0;
  last_poll = now;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  terminal_key_seen = poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
  return terminal_key_seen ? 1 : 0;
}

}  // namespace

void console_reset() {
  pushed_key = -1;
  terminal_key_seen = false;
  no_more_keys = false;
}

// Once the scripted keys are all read, when the host types no keys while
// the module runs and the terminal cannot be read, no key but a pushed-back
// one can come until the next start of a module, and the question costs one
// test.  Pays in bench/run's every run: the pass asks once per
// observation, with no terminal and no key.
int key_waiting() {
  if (pushed_key >= 0) return 1;
  if (no_more_keys) return 0;
  if (scripted_key_waiting()) return 1;
  if (terminal_keys()) return terminal_key_waiting();
  const ArenaHeader* h = arena_header();
  if (h == nullptr || h->host_keys != 1) no_more_keys = true;
  return 0;
}

int read_key() {
  screen_release_scrolls();  // the screen as it stands while a key is awaited
  if (pushed_key >= 0) {
    int key = pushed_key;
    pushed_key = -1;
    return key;
  }
  if (scripted_key_waiting()) return key_ring_take(*arena_header());
  if (arena_header() != nullptr && arena_header()->host_keys == 1) return host_key();
  unsigned char c = 0;
  terminal_key_seen = false;
  last_poll = timespec{};
  if (terminal_keys() && read(STDIN_FILENO, &c, 1) == 1) return c;
  return '\r';
}

void push_back_key(int key) { pushed_key = key & 0xFF; }

namespace {
void (*module_end_hook)() = nullptr;
}  // namespace

void set_module_end_hook(void (*hook)()) { module_end_hook = hook; }

void end_module(int status) {
  if (module_end_hook != nullptr) {
    void (*hook)() = module_end_hook;
    module_end_hook = nullptr;
    hook();
  }
  screen_release_scrolls();
  restore_terminal();
  std::exit(status);
}
