// readstat_damage.cpp - what a file's own bytes show of its being cut off,
// where the reading library reads a cut-off file as a shorter sound one: a
// transport file not of whole records, a portable file without its closing
// "Z", a Stata file without its end tag or (in the older layouts, found from
// their raw header) cut in its value labels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/readstat/readstat_parts.h"

namespace {

constexpr int64_t XPORT_RECORD = 80;                  // a transport file is made of such records
constexpr std::string_view DTA_END = "</stata_dta>";  // the end of a Stata 117+ file

// The last bytes of a file (at most n), or "" when it cannot be read.
std::string file_tail(const std::string& path, size_t n, int64_t* size) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string tail;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    *size = end;
    const long from = std::max(0L, end - long(n));
    if (end >= 0 && std::fseek(f, from, SEEK_SET) == 0) {
      tail.resize(size_t(end - from));
      tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    }
  }
  std::fclose(f);
  return tail;
}

}  // namespace

bool tmk_readstat_whole_portable(const std::string& path) {
  int64_t size = -1;
  std::string tail = file_tail(path, 160, &size);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  return !tail.empty() && tail.back() == 'Z';
}

namespace {

// The layout of a Stata file of versions 110 to 115 (no end tag: its value
// label tables run to the end of the file), by version.
struct OldDtaLayout {
  int64_t format = 49;       // the width of a display format
  bool ascii_types = false;  // 'b' 'i' 'l' 'f' 'd' and strings 0x7f+n (110)
};
constexpr int64_t OLD_DTA_NAME = 33;  // a variable's name, its label's name

bool old_dta_layout(int version, OldDtaLayout* layout) {
  if (version < 110 || version > 115) return false;
  if (version <= 113) *layout = {12, version == 110};
  return true;
}

// The bytes of one value (or -1 for a type code of no known kind).
int64_t old_dta_width(unsigned char type, bool ascii_types) {
  if (ascii_types) {
    switch (type) {
      case 'b': return 1;
      case 'i': return 2;
      case 'l':
      case 'f': return 4;
      case 'd': return 8;
      default: return type > 0x7f ? type - 0x7f : -1;
    }
  }
  switch (type) {
    case 251: return 1;
    case 252: return 2;
    case 253:
    case 254: return 4;
    case 255: return 8;
    default: return type >= 1 && type <= 244 ? type : -1;
  }
}

// A reader of little or big-endian whole numbers at offsets of a file.
struct DtaBytes {
  FILE* f;
  int64_t size;
  bool big_endian;
  bool read(int64_t at, unsigned char* out, int64_t n) const {
    return at >= 0 && at + n <= size && std::fseek(f, long(at), SEEK_SET) == 0 &&
           std::fread(out, 1, size_t(n), f) == size_t(n);
  }
  bool number(int64_t at, int n, int64_t* out) const {
    unsigned char b[4] = {};
    if (!read(at, b, n)) return false;
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v |= uint64_t(b[big_endian ? n - 1 - k : k]) << (8 * k);
    *out = int64_t(v);
    return true;
  }
};

// Where a Stata 108-115 file's data end, or -1 where its header does not
// tell (or tells of more than the file holds: the library says that).
int64_t old_dta_data_end(const DtaBytes& in, const OldDtaLayout& layout) {
  int64_t vars = 0, obs = 0;
  if (!in.number(4, 2, &vars) || !in.number(6, 4, &obs)) return -1;
  constexpr int64_t HEADER = 109;  // format, byte order, type, 0, counts, label, time stamp
  std::vector<unsigned char> types(size_t(vars) + 1);
  if (!in.read(HEADER, types.data(), vars)) return -1;
  int64_t width = 0;
  for (int64_t v = 0; v < vars; ++v) {
    const int64_t w = old_dta_width(types[size_t(v)], layout.ascii_types);
    if (w < 0) return -1;
    width += w;
  }
  int64_t at =
      HEADER + vars * (1 + OLD_DTA_NAME + layout.format + OLD_DTA_NAME + 81) + 2 * (vars + 1);
  for (;;) {  // the expansion fields: a type and a length, ended by 0 and 0
    int64_t type = 0, length = 0;
    if (!in.number(at, 1, &type) || !in.number(at + 1, 4, &length)) return -1;
    at += 5 + length;
    if (type == 0 && length == 0) break;
  }
  return at + obs * width;
}

// Whether a Stata file of the layouts without an end tag is cut in its
// value labels: each table (its length, name, padding and bytes) must end
// where the next begins, the last at the end of the file.
bool old_dta_cut_in_labels(const std::string& path, int64_t size) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  DtaBytes in{f, size, false};
  unsigned char head[2] = {};
  OldDtaLayout layout;
  bool cut = false;
  if (in.read(0, head, 2) && old_dta_layout(head[0], &layout) && (head[1] == 1 || head[1] == 2)) {
    in.big_endian = head[1] == 1;
    int64_t at = old_dta_data_end(in, layout);
    int64_t length = 0;
    while (at >= 0 && at < size && !cut) {
      cut = !in.number(at, 4, &length);
      at += 4 + OLD_DTA_NAME + 3 + length;
      cut = cut || at > size;
    }
  }
  std::fclose(f);
  return cut;
}

}  // namespace

std::string tmk_readstat_cut_off(const std::string& path, TmkForeignKind kind) {
  int64_t size = -1;
  const std::string tail = file_tail(path, 64, &size);
  if (kind == TmkForeignKind::xport && size > 0 && size % XPORT_RECORD != 0)
    return "it is cut off (" + std::to_string(size) + " bytes, not a whole number of " +
           std::to_string(XPORT_RECORD) + "-byte records)";
  if (kind == TmkForeignKind::por && size > 0 && !tmk_readstat_whole_portable(path))
    return "it is cut off (it does not end with the Z that ends a portable file)";
  if (kind == TmkForeignKind::dta && size > 0) {
    char head[16] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    const size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    const bool tagged = std::string_view(head, n).substr(0, 11) == "<stata_dta>";
    std::string_view end(tail);
    while (!end.empty() && (end.back() == '\n' || end.back() == '\r')) end.remove_suffix(1);
    if (tagged &&
        (end.size() < DTA_END.size() || end.substr(end.size() - DTA_END.size()) != DTA_END))
      return "it is cut off (it does not end with " + std::string(DTA_END) + ")";
    if (!tagged && old_dta_cut_in_labels(path, size)) return "it is cut off (in its value labels)";
  }
  return "";
}
