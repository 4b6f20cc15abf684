// fuzz_support.cpp - fresh in-memory hosts and the scratch directory for the fuzz entries.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/arena.h"
#include "hostlink/hostlink.h"

#ifndef FUZZ_FIXTURES_DIR
// A relative path, so it is resolved against the working directory unless the build defines
// another.
#define FUZZ_FIXTURES_DIR "tests/fixtures/shared"
#endif

namespace {

constexpr int LINE_LIMIT = 255;
const char* const FIXTURE_FILES[] = {"PEOPLE.TMK", "ALLTYPES.TMK", "SCRAMBLE.TMK", "SALES.M"};
// Each path is listed once, however often its file is rewritten.
std::vector<std::string> scratch_files;  // removed at exit

std::string read_whole(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The files go first because rmdir takes only an empty directory.
void remove_scratch() {
  for (const std::string& path : scratch_files) std::remove(path.c_str());
  if (!scratch_files.empty()) rmdir(fuzz_scratch_dir().c_str());
}

// hostsim_check refuses tabs and NUL bytes in a line: they go in afterwards.
std::string checkable(std::string line) {
  std::replace(line.begin(), line.end(), '\t', ' ');
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

}  // namespace

// "A\n\nB\n" gives "A", "" and "B"; empty input gives no lines. What a long line has past
// LINE_LIMIT is dropped, not carried into the next line.
std::vector<std::string> fuzz_lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < size && lines.size() < size_t(FUZZ_MAX_LINES)) {
    const void* found = std::memchr(data + start, '\n', size - start);
    size_t end = found ? size_t(static_cast<const uint8_t*>(found) - data) : size;
    size_t length = std::min(end - start, size_t(LINE_LIMIT));
    lines.emplace_back(reinterpret_cast<const char*>(data + start), length);
    start = end + 1;
  }
  return lines;
}

HostConfig fuzz_config(const std::vector<std::string>& lines, int cursor_line) {
  HostConfig config;
  config.width = 101;
  for (const std::string& line : lines)
    config.width = std::max(config.width, static_cast<int>(line.size()));
  for (const std::string& line : lines) config.lines.push_back(checkable(line));
  config.command_line = cursor_line;
  config.data_dir = fuzz_scratch_dir();
  config.run_mode = 0;
  return config;
}

// The arena lies in host->memory, so the host must outlive all use of the module on it.
bool fuzz_host_build(FuzzHost* host, const HostConfig& config,
                     const std::vector<std::string>& raw_lines) {
  host->config = config;
  if (hostsim_build_in_memory(config, &host->memory, &host->state).status != 0) return false;
  // The built field's width is the distance between rows: at width 101, the third line (j = 2)
  // starts 202 bytes in.
  const uint32_t width = static_cast<uint32_t>(host->state.edit_width);
  for (size_t j = 0; j < raw_lines.size() && j < size_t(host->state.edit_lines); ++j) {
    uint8_t* p = arena_pointer(host->state.edit_field + uint32_t(j) * width, width);
    // Cut at the width so that a line cannot run into the next row.
    if (p) std::memcpy(p, raw_lines[j].data(), std::min<size_t>(raw_lines[j].size(), width));
  }
  return true;
}

bool fuzz_host_start(FuzzHost* host, const HostConfig& config,
                     const std::vector<std::string>& raw_lines) {
  // The raw bytes must be in the field before the module starts.
  if (!fuzz_host_build(host, config, raw_lines)) return false;
  start_module(fuzz_address(*host).c_str());
  return true;
}

std::string fuzz_address(const FuzzHost& host) { return std::to_string(host.state.host_block); }

const std::string& fuzz_scratch_dir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tabstat-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  // Set before the fixtures are copied: fuzz_write_scratch calls back here and must find the
  // directory made.
  dir = std::string(name.data()) + "/";
  // Registered after dir is constructed, so it runs before dir is destroyed.
  std::atexit(remove_scratch);
  for (const char* file : FIXTURE_FILES) {
    std::string bytes = read_whole(std::string(FUZZ_FIXTURES_DIR) + "/" + file);
    fuzz_write_scratch(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return dir;
}

bool fuzz_write_scratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_dir() + name;
  // Listed before the open, so a file left half written is removed too.
  if (std::find(scratch_files.begin(), scratch_files.end(), path) == scratch_files.end())
    scratch_files.push_back(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // With size 0 data may be null, so fwrite is skipped.
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // in flushing buffered bytes.
  return std::fclose(f) == 0 && written;
}
