// tmk_zipxml.cpp - parts of a zip archive parsed as XML (tmk_zipxml.h): the
// one file that knows libzip and expat.
#include "tmk/book/tmk_zipxml.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Opens a zip archive, inflates one part at a time in chunks and feeds them to expat, whose events
// go to the caller's handlers. tmk_zip_open must succeed first, since the other calls use the
// archive it puts in the shared handle. Both readers, tmk_zip_head and tmk_zip_parse, go through
// each_chunk, which has open_part find the part and set its bound, then counts the inflated bytes
// against it. Failures travel as texts, "" meaning success. The last copy of the handle to go
// discards the archive, so nothing is written back.
struct TmkZipArchive {
  zip_t* archive = nullptr;
  int64_t file_bytes = 0;  // the archive's size: no part takes more of it
  ~TmkZipArchive() {
    if (archive) zip_discard(archive);
  }
};

namespace {

constexpr size_t CHUNK = size_t{1} << 16;

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string zip_message(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The part's index, or -1.
zip_int64_t locate(const TmkZip& zip, const std::string& name) {
  // The exact name is tried first, so where "A.xml" and "a.xml" both exist each is found by its
  // own spelling.
  zip_int64_t at = zip_name_locate(zip->archive, name.c_str(), 0);
  if (at < 0) at = zip_name_locate(zip->archive, name.c_str(), ZIP_FL_NOCASE);
  return at;
}

// The refusal of a part that expands past the bound.
std::string past_bound(const std::string& name, const std::string& what, int64_t stored) {
  return name + ": it " + what + " from " + tmk_zip_bytes_text(stored) +
         " (a part may expand to " + std::to_string(TMK_ZIP_RATIO) + " times its size, or to " +
         tmk_zip_bytes_text(TMK_ZIP_FLOOR) + "): " + TMK_ZIP_BOMB;
}

// An open part, closed when it goes.
struct Part {
  zip_file_t* file = nullptr;
  int64_t stored = 0;  // the bytes it takes in the archive
  int64_t bound = 0;   // the bytes it may expand to
  ~Part() {
    if (file) zip_fclose(file);
  }
};

// The part opened, or why not.
std::string open_part(const TmkZip& zip, const std::string& name, Part* part) {
  const zip_int64_t at = locate(zip, name);
  if (at < 0) return name + ": the workbook holds no such part";
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip->archive, zip_uint64_t(at), 0, &st) != 0)
    return name + ": " + zip_strerror(zip->archive);
  // The compressed size is what the archive states, so it is capped at the size of the whole file:
  // an overstated one cannot raise the bound. An unstated size counts as 0, which leaves the
  // floor.
  const int64_t stored = std::min(
      int64_t((st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0), zip->file_bytes);
  part->stored = stored;
  // 1 MB stored gives 100 MB by the ratio, so the floor of 256 MB holds; 3 MB stored gives 300 MB.
  part->bound = std::max(TMK_ZIP_FLOOR, TMK_ZIP_RATIO * stored);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return name + ": the part is encrypted (a password-protected archive)";
  // A stated size past the bound is refused before anything is inflated. The stated size may be
  // absent or wrong, so each_chunk counts the real bytes as well.
  if ((st.valid & ZIP_STAT_SIZE) && int64_t(st.size) > part->bound)
    return past_bound(name, "would expand to " + tmk_zip_bytes_text(int64_t(st.size)), stored);
  part->file = zip_fopen_index(zip->archive, zip_uint64_t(at), 0);
  if (!part->file) {
    // Encryption that the entry's data did not show comes out here as a password error, and gets
    // the same words as above.
    const int code = zip_error_code_zip(zip_get_error(zip->archive));
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
      return name + ": the part is encrypted (a password-protected archive)";
    return name + ": " + zip_strerror(zip->archive);
  }
  return "";
}

// The bytes of a part as they inflate, to each(chunk) until it returns
// false: "" or what is wrong.
std::string each_chunk(const TmkZip& zip, const std::string& name,
                       const std::function<bool(const char*, size_t)>& each) {
  Part part;
  std::string why = open_part(zip, name, &part);
  if (!why.empty()) return why;
  std::vector<char> buffer(CHUNK);
  int64_t total = 0;
  zip_int64_t got = 0;
  while ((got = zip_fread(part.file, buffer.data(), buffer.size())) > 0) {
    total += got;
    // Tested before the chunk is handed over, so the caller never sees bytes past the bound.
    if (total > part.bound)
      return past_bound(name, "expands past " + tmk_zip_bytes_text(part.bound), part.stored);
    // A caller that has enough is a success. The rest is not inflated, so a fault further on in
    // the part goes unreported.
    if (!each(buffer.data(), size_t(got))) return "";
  }
  if (got < 0) return name + ": " + zip_error_strerror(zip_file_get_error(part.file));
  return "";
}

// The state of one parse, reached from expat's callbacks.
struct Parse {
  XML_Parser parser = nullptr;
  const TmkXmlEvents* events = nullptr;
  bool stopped = false;    // a handler asked to stop
  std::string refused;     // why the part is refused, beside expat's faults

  void stop() {
    // XML_FALSE makes the stop final, not a pause. XML_Parse then returns an error status, which
    // parse_fault tells from a real fault by the stopped flag.
    if (!stopped) XML_StopParser(parser, XML_FALSE);
    stopped = true;
  }
};

// expat may still deliver some events after a stop, so the three content handlers test stopped
// first. A handler the caller left empty is skipped, as calling an empty std::function throws.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  Parse* p = static_cast<Parse*>(data);
  if (!p->stopped && p->events->start && !p->events->start(name, attributes)) p->stop();
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  Parse* p = static_cast<Parse*>(data);
  if (!p->stopped && p->events->end && !p->events->end(name)) p->stop();
}

// The text is not null-terminated; n alone gives its length.
void XMLCALL on_text(void* data, const XML_Char* text, int n) {
  Parse* p = static_cast<Parse*>(data);
  if (!p->stopped && p->events->text && !p->events->text(std::string_view(text, size_t(n))))
    p->stop();
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Parse* p = static_cast<Parse*>(data);
  // The reason is set beside the stop because a stop alone counts as a good end; parse_fault
  // therefore looks at refused before stopped.
  p->refused = "it declares a document type, which no workbook part does";
  p->stop();
}

// expat's fault at its place, or "" when the parse ended well or was stopped.
std::string parse_fault(const Parse& p, XML_Status status) {
  if (!p.refused.empty()) return p.refused;
  if (status != XML_STATUS_ERROR || p.stopped) return "";
  return std::string(XML_ErrorString(XML_GetErrorCode(p.parser))) + " at line " +
         std::to_string(XML_GetCurrentLineNumber(p.parser)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(p.parser) + 1);
}

}  // namespace

// Rounds down, and changes unit only from ten of the larger one, so less than a tenth is lost:
// 10239 stays "10239 bytes", 12900 becomes "12 KB", and 5 MB is shown as "5120 KB".
std::string tmk_zip_bytes_text(int64_t bytes) {
  if (bytes >= int64_t{10} << 20) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= int64_t{10} << 10) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string tmk_zip_open(const std::string& path, TmkZip* zip) {
  // Cleared first, so a failed open leaves a null handle and not the previous archive.
  zip->reset();
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return zip_message(code);
  auto opened = std::make_shared<TmkZipArchive>();
  opened->archive = archive;
  // The size serves only as the cap in open_part. If the file cannot be opened or sought here it
  // stays 0, and parts get the floor as their bound.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) opened->file_bytes = std::ftell(f);
    std::fclose(f);
  }
  *zip = opened;
  return "";
}

bool tmk_zip_has(const TmkZip& zip, const std::string& name, std::string* found) {
  const zip_int64_t at = locate(zip, name);
  if (at >= 0 && found) *found = zip_get_name(zip->archive, zip_uint64_t(at), 0);
  return at >= 0;
}

std::string tmk_zip_head(const TmkZip& zip, const std::string& name, size_t n,
                         std::string* bytes) {
  bytes->clear();
  return each_chunk(zip, name, [&](const char* chunk, size_t size) {
    // The subtraction cannot wrap, as reading ends once n bytes are held. With n = 100000 and full
    // chunks, the first gives 65536 bytes and the second 34464. A shorter part gives what it has,
    // without an error.
    bytes->append(chunk, std::min(size, n - bytes->size()));
    return bytes->size() < n;
  });
}

std::string_view tmk_xml_local(std::string_view name) {
  // The last bar is the separator: a local name cannot contain one, while a URI might.
  const size_t bar = name.rfind('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

// Takes the first match in document order; without a uri, the namespace is ignored. The result
// points into expat's attribute array, so a handler must copy what it keeps after returning. given
// tells an empty value from a missing attribute.
std::string_view tmk_xml_attribute(const char** attributes, std::string_view local,
                                   std::string_view uri, bool* given) {
  if (given) *given = false;
  for (const char** a = attributes; a && a[0]; a += 2) {
    const std::string_view name = a[0];
    if (tmk_xml_local(name) != local) continue;
    const size_t bar = name.rfind('|');
    const std::string_view space = bar == std::string_view::npos ? "" : name.substr(0, bar);
    // An attribute without a namespace has an empty space and fails here. For uri "rel",
    // "x/rel|id" matches and plain "id" does not.
    if (!uri.empty() && (space.size() < uri.size() ||
                         space.substr(space.size() - uri.size()) != uri))
      continue;
    if (given) *given = true;
    return a[1];
  }
  return {};
}

std::string tmk_zip_parse(const TmkZip& zip, const std::string& name,
                          const TmkXmlEvents& events) {
  Parse p;
  p.parser = XML_ParserCreateNS(nullptr, '|');
  if (!p.parser) return name + ": out of memory";
  // Frees the parser on every way out, and before p, which its callbacks point to.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> owner(p.parser, &XML_ParserFree);
  p.events = &events;
  XML_SetUserData(p.parser, &p);
  XML_SetElementHandler(p.parser, on_start, on_end);
  XML_SetCharacterDataHandler(p.parser, on_text);
  XML_SetStartDoctypeDeclHandler(p.parser, on_doctype);
  std::string fault;
  std::string why = each_chunk(zip, name, [&](const char* chunk, size_t size) {
    fault = parse_fault(p, XML_Parse(p.parser, chunk, int(size), XML_FALSE));
    // Both tests are needed: a stop by a handler leaves fault empty.
    return fault.empty() && !p.stopped;
  });
  // The closing call lets expat report a document that ends too early, such as one with an
  // unclosed element. It is skipped after a stop or a fault, when the parser accepts no more
  // input.
  if (why.empty() && fault.empty() && !p.stopped)
    fault = parse_fault(p, XML_Parse(p.parser, nullptr, 0, XML_TRUE));
  if (!why.empty()) return why;
  // Texts from each_chunk already begin with the part's name; expat's faults get it here.
  return fault.empty() ? "" : name + ": " + fault;
}
