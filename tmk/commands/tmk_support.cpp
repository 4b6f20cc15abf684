// tmk_support.cpp - what the data tool's commands share: the failures of the
// data library's opens, the text encoding of the tool's edge, and the file
// helpers.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "data/data_layer.h"
#include "data/matrix_file_format.h"
#include "toolkit/latin1.h"
#include "toolkit/tool.h"
#include "tmk/commands/tmk.h"

// Failures travel as a ToolResult whose status 0 means success: the helpers below build one, and
// tmk_report prints its message and hands back the status for the command to return. Stored text
// is Latin-1; tmk_shown turns it into UTF-8 on the way out and tmk_stored goes the other way.
// tmk_info checks a name with tmk_refuse_stream both before and after tmk_file_name, which may add
// the extension and so name another file.
bool tmk_encoding_option(const std::string& value, bool* utf8) {
  return tool_encoding(value, utf8);  // the spellings edhost takes as well
}

// Gives 0 when argv[*k] is not this option, 1 when its value was accepted and -1 otherwise. Since
// -1 also counts as true, a caller tests for nonzero first and then for the sign.
int tmk_encoding_argument(int argc, char** argv, int* k, bool* utf8) {
  std::string value;
  switch (tool_option_value(argc, argv, k, "--encoding", &value)) {
    case ToolOption::no: return 0;
    case ToolOption::given: return tmk_encoding_option(value, utf8) ? 1 : -1;
    default: return -1;
  }
}

std::string tmk_shown(const std::string& stored, bool utf8) {
  return utf8 ? latin1_to_utf8(stored) : stored;
}

// Pads before converting, while one byte is still one character: in UTF-8 an accented letter takes
// two bytes and its column would come out short. At width 8 a 3-byte name gets 5 spaces; a longer
// one is not cut.
std::string tmk_shown_padded(const std::string& stored, size_t width, bool utf8) {
  std::string padded = stored;
  if (padded.size() < width) padded.resize(width, ' ');
  return tmk_shown(padded, utf8);
}

bool tmk_stored(const std::string& utf8_text, std::string* stored) {
  size_t bad = 0;
  return latin1_from_utf8(utf8_text, stored, &bad);
}

int tmk_report(const char* command, const ToolResult& result) {
  if (result.status != 0) std::fprintf(stderr, "tmk %s: %s\n", command, result.message.c_str());
  return result.status;
}

ToolResult tmk_refuse_stream(const std::string& path) {
  if (path == "-")
    return tool_failure(TOOL_BAD_INPUT,
                        "standard input (-) cannot be read: the file is read twice; save it to a "
                        "file and name that");
  struct stat st {};
  // A failed stat passes, as the name may still lack its extension; the later open reports a file
  // that is absent.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  return tool_failure(TOOL_BAD_INPUT, path +
                                          " is not a regular file (a pipe or a device); save it "
                                          "to a file and name that");
}

bool tmk_is_matrix_file(const std::string& path) {
  FILE* f = open_file_any_case(path.c_str(), "rb");
  if (!f) return false;
  char head[MATRIX_FILE_MAGIC.size()] = {};
  // A file shorter than the magic fails the length test, so memcmp never runs on a partial head.
  bool matrix = std::fread(head, 1, sizeof head, f) == sizeof head &&
                std::memcmp(head, MATRIX_FILE_MAGIC.data(), sizeof head) == 0;
  std::fclose(f);
  return matrix;
}

namespace {

// Whether path names a regular file; a failure when it does not.
ToolResult regular_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return tool_failure(TOOL_FAILED, "cannot read " + path + ": " + std::strerror(errno));
  // Tested before any open, because opening a pipe for reading can block until a writer appears.
  if (!S_ISREG(st.st_mode))
    return tool_failure(TOOL_FAILED, "cannot read " + path + ": not a regular file");
  return {};
}

}  // namespace

ToolResult tmk_read_file(const std::string& path, std::string* text) {
  if (ToolResult regular = regular_file(path); regular.status != 0) return regular;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // An empty file passes with empty text: inserting nothing sets the fail bit of bytes, not of in.
  if (!in || in.bad()) return tool_failure(TOOL_FAILED, "cannot read " + path);
  *text = bytes.str();
  return {};
}

// On success the caller owns *in and must close it; on failure it is null.
ToolResult tmk_open_file(const std::string& path, FILE** in) {
  *in = nullptr;
  if (ToolResult regular = regular_file(path); regular.status != 0) return regular;
  *in = std::fopen(path.c_str(), "rb");
  if (*in == nullptr)
    return tool_failure(TOOL_FAILED, "cannot read " + path + ": " + std::strerror(errno));
  return {};
}

// Called after the last printf, since buffered output may fail only when flushed; ferror also
// catches an earlier failed write.
ToolResult tmk_output_written() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return {};
  return tool_failure(TOOL_FAILED, "cannot write the output");
}

bool tmk_names_a_file(const std::string& name) { return !name.empty() && name.back() != '/'; }

std::string tmk_file_name(const std::string& name) {
  if (!data_file_needs_extension(name.c_str())) return name;
  return name + std::string(DATA_FILE_EXTENSION);
}

ToolResult tmk_data_failure(const DataFailure& failure) {
  // The library's code 2: the file is no sound data file.
  const int status = failure.code == 2 ? TOOL_BAD_INPUT : TOOL_FAILED;
  return tool_failure(status, failure.text.empty() ? "the file cannot be read" : failure.text);
}

// After success the caller must release df with data_file_close, as tmk_info does.
ToolResult tmk_open_data_file(const std::string& path, DATA_FILE* df) {
  DataFailure failure;
  if (data_file_open_at(path.c_str(), df, 1, 1, &failure) >= 0) return {};
  return tmk_data_failure(failure);
}
