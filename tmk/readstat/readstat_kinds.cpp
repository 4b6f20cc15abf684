// readstat_kinds.cpp - the kinds of other programs' files: told by their
// first bytes or by their extension, and named (see tmk_readstat.h).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tmk/readstat/readstat_parts.h"
#include "tmk/readstat/tmk_readstat.h"

// Settles which of five foreign formats a file has and words that kind for messages. Sniffing
// opens the file and looks at its first 1024 bytes whatever its name, while the extension test
// looks at the path alone and never opens it. Both give none when nothing matches, which the
// naming functions still turn into a usable phrase.
std::string tmk_readstat_lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file that cannot be opened gives none, just as unknown content does. The signatures fixed at
// offset 0 are tried first; the search for SPSSPORT anywhere in the bytes comes last, as it could
// otherwise claim another kind's file that merely mentions the word.
TmkForeignKind tmk_foreign_sniff(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return TmkForeignKind::none;
  unsigned char head[1024] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // The view ends at the n bytes read, so a short or empty file yields shorter pieces that simply
  // compare unequal.
  const std::string_view bytes(reinterpret_cast<const char*>(head), n);
  if (bytes.substr(0, 4) == "$FL2" || bytes.substr(0, 4) == "$FL3") return TmkForeignKind::sav;
  if (bytes.substr(0, 11) == "<stata_dta>") return TmkForeignKind::dta;
  // The older Stata formats: a release byte (104 to 115), then the byte order (1 or 2).
  if (n >= 4 && head[0] >= 104 && head[0] <= 115 && (head[1] == 1 || head[1] == 2) &&
      head[2] == 1 && head[3] == 0)
    return TmkForeignKind::dta;
  static const unsigned char SAS_MAGIC[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0xC2, 0xEA, 0x81, 0x60,
                                              0xB3, 0x14, 0x11, 0xCF, 0xBD, 0x92, 0x08, 0x00,
                                              0x09, 0xC7, 0x31, 0x8C, 0x18, 0x1F, 0x10, 0x11};
  if (n >= 32 && std::memcmp(head, SAS_MAGIC, 32) == 0) return TmkForeignKind::sas7bdat;
  if (bytes.substr(0, 20) == "HEADER RECORD*******") return TmkForeignKind::xport;
  // A portable file: 200 bytes of vendor lines and 256 of the character
  // table, then "SPSSPORT" (line breaks every 80 bytes may move it).
  if (bytes.find("SPSSPORT") != std::string_view::npos) return TmkForeignKind::por;
  return TmkForeignKind::none;
}

TmkForeignKind tmk_foreign_by_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "data.v2/survey" has no
  // extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return TmkForeignKind::none;
  const std::string ext = tmk_readstat_lower(path.substr(dot + 1));
  if (ext == "sav" || ext == "zsav") return TmkForeignKind::sav;
  if (ext == "por") return TmkForeignKind::por;
  if (ext == "dta") return TmkForeignKind::dta;
  if (ext == "sas7bdat") return TmkForeignKind::sas7bdat;
  if (ext == "xpt") return TmkForeignKind::xport;
  return TmkForeignKind::none;
}

const char* tmk_foreign_kind_name(TmkForeignKind kind) {
  switch (kind) {
    case TmkForeignKind::sav: return "SPSS system file";
    case TmkForeignKind::por: return "SPSS portable file";
    case TmkForeignKind::dta: return "Stata file";
    case TmkForeignKind::sas7bdat: return "SAS data set";
    case TmkForeignKind::xport: return "SAS transport file";
    default: return "file of no known kind";
  }
}

std::string tmk_readstat_a_kind(TmkForeignKind kind) {
  const bool spss = kind == TmkForeignKind::sav || kind == TmkForeignKind::por;
  // "SPSS" is spoken letter by letter, hence "an"; the other names, the unknown kind's too, take
  // "a".
  return (spss ? "an " : "a ") + std::string(tmk_foreign_kind_name(kind));
}
