// edhost_field.cpp - edhost's files: reading, replacing a file safely, the active-data sidecar.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edhost/edhost.h"
#include "hostsim/replace_file.h"

namespace {

std::string system_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The file that path names, symbolic links followed (path itself when it does not exist).
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  return path;
}

}  // namespace

bool edhost_read_file(const std::string& path, std::string* text, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = system_error("cannot read", path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "cannot read " + path + ": not a regular file";
    return false;
  }
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = system_error("cannot read", path);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool edhost_replace_file(const std::string& path, const std::string& text, std::string* error) {
  std::string target = resolved(path);
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  const ReplaceFile how{dir + "/." + base + ".edhost-XXXXXX", mode, true};
  int failure = 0;
  const ReplaceFailure failed = replace_file(
      target, how,
      [&text](FILE* out) { return std::fwrite(text.data(), 1, text.size(), out) == text.size(); },
      &failure);
  errno = failure;
  if (failed == ReplaceFailure::create)
    *error = system_error("cannot write a temporary file in", dir);
  if (failed == ReplaceFailure::write) *error = system_error("cannot save", path);
  return failed == ReplaceFailure::none;
}

std::string edhost_sidecar_path(const std::string& field_path) { return field_path + ".active"; }

std::string edhost_read_active_name(const std::string& field_path) {
  std::string text, error;
  if (!edhost_read_file(edhost_sidecar_path(field_path), &text, &error)) return "";
  text.erase(std::min(text.find('\n'), text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

bool edhost_write_active_name(const std::string& field_path, const std::string& name,
                              std::string* error) {
  std::string sidecar = edhost_sidecar_path(field_path);
  if (!name.empty()) return edhost_replace_file(sidecar, name + "\n", error);
  if (::unlink(sidecar.c_str()) != 0 && errno != ENOENT) {
    *error = system_error("cannot remove", sidecar);
    return false;
  }
  return true;
}
