// edhost_field.cpp - edhost's files: reading, replacing a file safely, the active-data sidecar.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "edhost/edhost.h"
#include "hostsim/hostsim.h"
#include "toolkit/latin1.h"
#include "toolkit/replace_file.h"

namespace {

std::string system_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// A file that edhost cannot read, write or take as it must: before a run,
// bad input to edhost (the field is left as it was).
ToolResult file_failure(std::string message) {
  return tool_failure(EDHOST_BAD_INPUT, std::move(message));
}

// The file that path names, symbolic links followed (path itself when it does not exist).
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  return path;
}

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// What stands at offset at of a line that latin1_from_utf8 refused there.
std::string refused_character(const std::string& line, size_t at) {
  auto c = static_cast<unsigned char>(line[at]);
  int more = c >= 0xC2 && c <= 0xDF   ? 1
             : c >= 0xE0 && c <= 0xEF ? 2
             : c >= 0xF0 && c <= 0xF4 ? 3
                                      : -1;
  uint32_t code = more == 1 ? c & 0x1Fu : more == 2 ? c & 0x0Fu : c & 0x07u;
  for (int k = 1; more > 0 && k <= more; ++k) {
    if (at + static_cast<size_t>(k) >= line.size() ||
        !continuation(static_cast<unsigned char>(line[at + static_cast<size_t>(k)]))) {
      more = -1;
      break;
    }
    code = code << 6 | (static_cast<unsigned char>(line[at + static_cast<size_t>(k)]) & 0x3Fu);
  }
  char text[80];
  if (more > 0 && code > 0xFF && code <= 0x10FFFF)
    std::snprintf(text, sizeof text, "the character U+%04X is not in Latin-1", code);
  else std::snprintf(text, sizeof text, "the byte 0x%02X is not UTF-8", c);
  return text;
}

// The column (characters from 1) of the byte at offset at.
size_t column_of(const std::string& line, size_t at) {
  size_t column = 1;
  for (size_t i = 0; i < at; ++i)
    if (!continuation(static_cast<unsigned char>(line[i]))) ++column;
  return column;
}

}  // namespace

ToolResult edhost_decode_field(const std::string& text, FieldEncoding encoding, FieldForm* form,
                               std::vector<std::string>* lines) {
  std::string_view rest = text;
  form->bom = rest.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK;
  if (form->bom) rest.remove_prefix(BYTE_ORDER_MARK.size());
  size_t first_end = rest.find('\n');
  form->crlf = first_end != std::string_view::npos && first_end > 0 && rest[first_end - 1] == '\r';
  lines->clear();
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines->emplace_back(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (encoding == FieldEncoding::Bytes) return {};
  for (size_t j = 0; j < lines->size(); ++j) {
    std::string& line = (*lines)[j];
    std::string latin1;
    size_t bad = 0;
    if (!latin1_from_utf8(line, &latin1, &bad))
      return file_failure("line " + std::to_string(j + 1) + ", column " +
                          std::to_string(column_of(line, bad)) + ": " +
                          refused_character(line, bad) +
                          " (--encoding bytes hands the module the bytes as they are)");
    // U+0080 to U+009F are the C1 controls (U+009B: a terminal's CSI)
    for (size_t i = 0; i < latin1.size(); ++i)
      if (const auto c = static_cast<unsigned char>(latin1[i]); c >= 0x80 && c <= 0x9F) {
        char code[8];
        std::snprintf(code, sizeof code, "%04X", c);
        return file_failure("line " + std::to_string(j + 1) + ", column " + std::to_string(i + 1) +
                            ": the character U+" + code + " is a control character");
      }
    line = std::move(latin1);
  }
  return {};
}

std::string edhost_encode_field(const std::vector<std::string>& lines, FieldEncoding encoding,
                                const FieldForm& form) {
  std::string text = edhost_text_out(hostsim_join_field(lines), encoding);
  if (form.crlf) {
    std::string crlf;
    crlf.reserve(text.size() + lines.size());
    for (char ch : text) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    text = std::move(crlf);
  }
  return form.bom ? std::string(BYTE_ORDER_MARK) + text : text;
}

std::string edhost_one_line(std::string text) {
  for (char& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

std::string edhost_text_out(const std::string& bytes, FieldEncoding encoding) {
  return encoding == FieldEncoding::Utf8 ? latin1_to_utf8(bytes) : bytes;
}

std::string edhost_text_shown(const std::string& bytes, FieldEncoding encoding,
                              std::string_view kept) {
  std::string shown;
  shown.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 || c == 0x7F) && kept.find(ch) == std::string_view::npos) {
      // the character's picture: U+2400 to U+241F, U+2421 for DEL
      shown += "\xE2\x90";
      shown += static_cast<char>(c == 0x7F ? 0xA1 : 0x80 + c);
    } else if (c >= 0x80 && c <= 0x9F && encoding == FieldEncoding::Utf8) {
      shown += "\xEF\xBF\xBD";  // a C1 control: the replacement character
    } else {
      shown += edhost_text_out(std::string(1, ch), encoding);
    }
  }
  return shown;
}

bool edhost_text_in(const std::string& text, FieldEncoding encoding, std::string* bytes) {
  if (encoding == FieldEncoding::Bytes) {
    *bytes = text;
    return true;
  }
  size_t bad = 0;
  return latin1_from_utf8(text, bytes, &bad);
}

long long edhost_output_size(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;  // made by the module, if at all
  return S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

ToolResult edhost_convert_appended(const std::string& path, long long from,
                                   FieldEncoding encoding) {
  if (encoding == FieldEncoding::Bytes || from < 0 || path.empty()) return {};
  std::string text;
  // An output file that cannot be read back is left as the module wrote it.
  if (edhost_output_size(path) <= from || edhost_read_file(path, &text).status != 0) return {};
  auto start = static_cast<size_t>(from);
  if (start > text.size()) return {};
  std::string appended = text.substr(start);
  std::string converted = edhost_text_shown(appended, encoding);
  if (converted == appended) return {};
  ToolResult replaced = edhost_replace_file(path, text.substr(0, start) + converted);
  if (replaced.status != 0) replaced.status = EDHOST_RESULTS_LOST;
  return replaced;
}

FieldLock::~FieldLock() {
  if (fd >= 0) ::close(fd);
}

ToolResult edhost_lock_field(const std::string& path, int seconds, FieldLock* lock) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool told = false;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return errno == ENOENT ? ToolResult{} : file_failure(system_error("cannot read", path));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The file locked must still be the field: a run that saved it in the
      // meantime put a new file in its place, which is the one to lock.
      struct stat locked {
      }, now{};
      if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &now) == 0 &&
          locked.st_ino == now.st_ino && locked.st_dev == now.st_dev) {
        lock->fd = fd;
        return {};
      }
      ::close(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
      errno = error;
      return file_failure(system_error("cannot lock", path));
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return file_failure(path + " is in use by another run; waited " + std::to_string(seconds) +
                          " s for it (--wait SECONDS waits longer)");
    if (!told) {
      std::fprintf(stderr, "edhost: %s is in use by another run; waiting for it (up to %d s)\n",
                   path.c_str(), seconds);
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ToolResult edhost_field_file(const std::string& path) {
  // The way to the file, link by link: a way through /dev or /proc (/dev/stdin,
  // /dev/fd/N, /proc/self/fd/N) leads to a stream or to whatever file another
  // program has open, which must not be rewritten as a field.
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (at.empty() || at[0] != '/') {
      char here[PATH_MAX];
      if (::getcwd(here, sizeof here) == nullptr) break;
      at = std::string(here) + "/" + at;
    }
    at = std::filesystem::path(at).lexically_normal().string();
    const bool shared_memory = at.rfind("/dev/shm/", 0) == 0;  // a file system of files
    if ((at.rfind("/dev/", 0) == 0 && !shared_memory) || at.rfind("/proc/", 0) == 0)
      return file_failure(path + " is not a regular file");
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    const std::string to(link, static_cast<size_t>(n));
    at = to[0] == '/' ? to : at.substr(0, at.rfind('/') + 1) + to;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return file_failure(path + " is not a regular file" +
                        (S_ISDIR(st.st_mode) ? " (a directory)" : ""));
  return {};
}

namespace {

// The whole of the regular file at path; a limit (0: none) on the bytes of a
// line and of the file is checked as the bytes come.
ToolResult read_limited(const std::string& path, size_t line_limit, size_t file_limit,
                        std::string* text) {
  // Not blocking on a FIFO with no writer: anything but a regular file is
  // refused once it is open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file_failure(system_error("cannot read", path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return file_failure("cannot read " + path + ": not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  text->clear();
  char buffer[65536];
  size_t line_start = 0, line_number = 1;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ToolResult failed = file_failure(system_error("cannot read", path));
      ::close(fd);
      return failed;
    }
    if (n == 0) break;
    const size_t from = text->size();
    text->append(buffer, static_cast<size_t>(n));
    if (line_limit == 0) continue;
    for (size_t at = text->find('\n', from); at != std::string::npos;
         at = text->find('\n', at + 1)) {
      if (at - line_start > line_limit) break;
      line_start = at + 1;
      ++line_number;
    }
    const bool line_too_long = text->size() - line_start > line_limit;
    if (line_too_long || text->size() > file_limit) {
      ::close(fd);
      return file_failure(path + ": " +
                          (line_too_long ? "line " + std::to_string(line_number) +
                                               " is longer than the edit width (more than " +
                                               std::to_string(line_limit) + " bytes)"
                                         : "more than " + std::to_string(file_limit) +
                                               " bytes, more than the most edit lines can hold"));
    }
  }
  ::close(fd);
  return {};
}

}  // namespace

ToolResult edhost_read_file(const std::string& path, std::string* text) {
  return read_limited(path, 0, 0, text);
}

ToolResult edhost_read_field_file(const std::string& path, std::string* text) {
  return read_limited(path, FIELD_LINE_BYTES_LIMIT, FIELD_FILE_BYTES_LIMIT, text);
}

namespace {

// A target that is no regular file (a device such as /dev/full, a FIFO with
// a reader, or a link to one) is written into as it is: renaming a file in
// its place would replace the device, not write to it.
ToolResult write_into(const std::string& path, const std::string& target, const std::string& text) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file_failure(system_error("cannot save", path));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ToolResult failed = file_failure(system_error("cannot save", path));
      ::close(fd);
      return failed;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return file_failure(system_error("cannot save", path));
  return {};
}

}  // namespace

ToolResult edhost_replace_file(const std::string& path, const std::string& text) {
  std::string target = resolved(path);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode))
    return write_into(path, target, text);
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  const ReplaceFile how{dir + "/." + base + ".edhost-XXXXXX", mode, true, EDHOST_BAD_INPUT,
                        "cannot write a temporary file in " + dir, "cannot save " + path};
  return replace_file(target, how, [&text](FILE* out) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
  });
}

ToolResult edhost_can_replace(const std::string& path) {
  std::string target = resolved(path);
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return file_failure("cannot write " + path + ": it is a directory");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return file_failure(system_error("cannot write a file in", dir));
  return {};
}

ToolResult edhost_make_temp_file(const char* prefix, std::string* path) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + prefix + "-XXXXXX";
  int fd = temp_file_make(&pattern);  // removed on an interrupt (the owner forgets it)
  if (fd < 0) return file_failure(system_error("cannot make the file", pattern));
  ::close(fd);
  *path = pattern;
  return {};
}

std::string edhost_sidecar_path(const std::string& field_path) { return field_path + ".active"; }

std::string edhost_read_active_name(const std::string& field_path, FieldEncoding encoding) {
  std::string text;
  if (edhost_read_file(edhost_sidecar_path(field_path), &text).status != 0) return "";
  text.erase(std::min(text.find('\n'), text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::string name;
  return edhost_text_in(text, encoding, &name) ? name : text;
}

ToolResult edhost_write_active_name(const std::string& field_path, const std::string& name,
                                    FieldEncoding encoding) {
  std::string sidecar = edhost_sidecar_path(field_path);
  if (!name.empty()) return edhost_replace_file(sidecar, edhost_text_out(name, encoding) + "\n");
  if (::unlink(sidecar.c_str()) != 0 && errno != ENOENT)
    return file_failure(system_error("cannot remove", sidecar));
  return {};
}
