// replace_file.cpp - the safe replace of a file (see replace_file.h).
#include "hostsim/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Fills a mkstemp file through write, flushes it, syncs it if asked, closes it and renames it over
// path. The first failing step skips those after it, except the close, and the temporary file is
// then unlinked.
ReplaceFailure replace_file(const std::string& path, const ReplaceFile& how,
                            const std::function<bool(FILE*)>& write, int* error) {
  std::string temp = how.temp_pattern;
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = errno;
    return ReplaceFailure::create;
  }
  FILE* out = ::fdopen(fd, "wb");
  bool ok = out != nullptr && ::fchmod(fd, how.mode) == 0 && write(out) && std::fflush(out) == 0 &&
            (!how.sync || ::fsync(fd) == 0);
  // Kept now, because the close and unlink calls below may overwrite errno.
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
  if (ok) return ReplaceFailure::none;
  ::unlink(temp.c_str());
  *error = failure;
  return ReplaceFailure::write;
}
