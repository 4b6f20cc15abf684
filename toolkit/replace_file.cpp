// replace_file.cpp - the safe replace of a file, and the temporary files
// removed on a signal (see replace_file.h).
#include "toolkit/replace_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The noted files: a slot is taken by setting its flag once its path is in
// place, and given back by clearing the flag, so a handler that runs at any
// moment sees only whole paths.
struct TempSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = "";
};
TempSlot temp_slots[TEMP_FILE_SLOTS];
std::atomic_flag slot_claim[TEMP_FILE_SLOTS] = {};
void (*signal_hook)() = nullptr;

void on_interrupt(int signal_number) {
  if (signal_hook != nullptr) signal_hook();
  temp_files_remove();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void temp_file_note(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int k = 0; k < TEMP_FILE_SLOTS; ++k) {
    if (slot_claim[k].test_and_set()) continue;
    std::memcpy(temp_slots[k].path, path.c_str(), path.size() + 1);
    temp_slots[k].used.store(true);
    return;
  }
}

int temp_file_make(std::string* pattern, int suffix_length) {
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
  ::sigprocmask(SIG_BLOCK, &interrupts, &before);
  const int fd = ::mkstemps(pattern->data(), suffix_length);
  const int error = errno;
  if (fd >= 0) temp_file_note(*pattern);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return fd;
}

void temp_file_forget(const std::string& path) {
  for (int k = 0; k < TEMP_FILE_SLOTS; ++k) {
    if (!temp_slots[k].used.load() || path != temp_slots[k].path) continue;
    temp_slots[k].used.store(false);
    slot_claim[k].clear();
    return;
  }
}

void temp_files_remove() {
  for (TempSlot& slot : temp_slots)
    if (slot.used.load()) ::unlink(slot.path);
}

void temp_files_removed_on_signals(void (*on_signal)()) {
  signal_hook = on_signal;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    ::sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // left ignored, as the caller's caller wished
    ::signal(s, on_interrupt);
  }
}

bool take_file_identity(int fd, const std::string& target, mode_t mode) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // The owner first: a change of owner may clear the set-id bits.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // another user's file: the new one is ours, with the old one's permissions
    }
    mode = st.st_mode & 07777;
  }
  return ::fchmod(fd, mode) == 0;
}

ToolResult file_failure(int status, const std::string& what, int error) {
  return tool_failure(status, what + ": " + std::strerror(error));
}

ToolResult replace_file(const std::string& path, const ReplaceFile& how,
                        const std::function<bool(FILE*)>& write) {
  std::string temp = how.temp_pattern;
  const int fd = temp_file_make(&temp);
  if (fd < 0) return file_failure(how.status, how.cannot_create, errno);
  FILE* out = ::fdopen(fd, "wb");
  bool ok = out != nullptr && take_file_identity(fd, path, how.mode) && write(out) &&
            std::fflush(out) == 0 && (!how.sync || ::fsync(fd) == 0);
  int failure = errno;
  if (out == nullptr) {
    ::close(fd);
  } else if (std::fclose(out) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) ::unlink(temp.c_str());
  temp_file_forget(temp);
  if (ok) return {};
  return file_failure(how.status, how.cannot_write, failure);
}
