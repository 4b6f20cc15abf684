// tmk_zipxml.h - the parts of a zip archive (the container of .xlsx and .ods
// workbooks) read as XML, in chunks as they are inflated, so that a part of
// any size is parsed in the memory of one chunk.  This file set is the only
// part of tmk that knows libzip and expat.
//
// A part may expand to TMK_ZIP_RATIO times the bytes it takes in the
// archive, or to TMK_ZIP_FLOOR bytes, whichever is more: a part that
// expands further (a zip bomb, a tiny file that inflates to gigabytes) is
// refused as soon as its expansion passes the bound.  A part that declares a
// document type (and with it entities) is refused too: no workbook needs one.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int64_t TMK_ZIP_RATIO = 100;
inline constexpr int64_t TMK_ZIP_FLOOR = int64_t{256} << 20;
// The words that end the refusal of such a part.
inline constexpr char TMK_ZIP_BOMB[] = "refused as a likely zip bomb";

struct TmkZipArchive;  // an open archive (libzip's)
using TmkZip = std::shared_ptr<TmkZipArchive>;

// The archive at path opened for reading, or "" in *zip and why not: not a
// zip archive, damaged, unreadable.
std::string tmk_zip_open(const std::string& path, TmkZip* zip);
// Whether the archive holds the part (its name exact, else in any case);
// *found gets the name the archive gives it.
bool tmk_zip_has(const TmkZip& zip, const std::string& name, std::string* found = nullptr);
// The first n bytes of a part (at most), or why they cannot be read.
std::string tmk_zip_head(const TmkZip& zip, const std::string& name, size_t n,
                         std::string* bytes);

// What the parse of a part hands over.  Names are "URI|local" for an
// element or attribute in a namespace, else "local"; attributes are
// expat's: name, value, name, value, ..., null.  A handler that returns
// false stops the parse (done, not a fault).  Texts are UTF-8 and may come
// in pieces.
struct TmkXmlEvents {
  std::function<bool(std::string_view name, const char** attributes)> start;
  std::function<bool(std::string_view name)> end;
  std::function<bool(std::string_view text)> text;
};
// The local part of a name ("URI|local" gives "local").
std::string_view tmk_xml_local(std::string_view name);
// The value of the attribute whose local name is local (and, when uri is
// not empty, whose namespace URI ends with uri); "" when there is none.
// *given (may be null) tells whether it was there.
std::string_view tmk_xml_attribute(const char** attributes, std::string_view local,
                                   std::string_view uri = {}, bool* given = nullptr);

// Parses the part: "" when it was read to its end or a handler stopped it,
// else what is wrong ("xl/worksheets/sheet1.xml: not well-formed (invalid
// token) at line 3", an expansion past the bound, a part that fails its
// check, one that is encrypted).
std::string tmk_zip_parse(const TmkZip& zip, const std::string& name, const TmkXmlEvents& events);

// Bytes as people read them: "256 MB", "12 KB", "310 bytes".
std::string tmk_zip_bytes_text(int64_t bytes);
