// tmk_codes.h - texts stored as codes (--codes): the one code chooser that
// every source's import uses (CSV, workbooks, databases), the storage type
// of a coded column, and the message when a type option also chooses it.
//
// A coded column's texts are gathered as they come (tmk_see_code_text keeps
// each text once, with the rank of its first appearance), then numbered 1,
// 2, ... in the order asked for: natural (runs of digits compared as whole
// numbers, so that "0-39g/day" < "40-79" < "80-119" < "120+"), first (as the
// texts first appear) or bytes (byte by byte).  Value labels that a source
// brings with it (.sav, .dta, R) keep their own order; this is for texts
// only.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/import/tmk_meta.h"

enum class TmkCodesOrder { natural, first, bytes };

// A coded column's texts: each text (as stored) and, before the numbering,
// the rank of its first appearance; after it, its code.
using TmkCodeTexts = std::map<std::string, int, std::less<>>;

// Takes a text of a coded column (kept once, ranked as it first came).
inline void tmk_see_code_text(TmkCodeTexts* texts, std::string_view text) {
  if (texts->find(text) == texts->end()) texts->emplace(text, int(texts->size()));
}

// Numbers the texts 1, 2, ... in the order asked for.
void tmk_number_codes(TmkCodeTexts* texts, TmkCodesOrder order);

// The value labels of a numbered column, in the order of their codes.
std::vector<TmkValueLabel> tmk_code_labels(const TmkCodeTexts& texts);

// Whether a is before b in natural order: runs of digits compared as whole
// numbers, other bytes as bytes; texts equal so (as "7" and "07") in byte
// order.
bool tmk_natural_less(std::string_view a, std::string_view b);

// The narrowest whole-number type that holds n codes: '1', '2' or '8'.
char tmk_coded_type(size_t n);

// "WHAT NAME: --codes and --type both choose its storage" (what: "column"
// or "variable", as the source calls them).
std::string tmk_codes_and_type(const std::string& what, const std::string& name);

// "--codes-order natural|first|bytes": false for another word.
bool tmk_codes_order_option(std::string_view value, TmkCodesOrder* order);
