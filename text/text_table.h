// text_table.h - a table from texts to numbers, filled once and then asked
// many times: one hash of the bytes asked for and, mostly, one comparison,
// where finding a text in a list of them would scan texts.  The TAB pass
// finds with it a string value's class and whether a list condition holds
// for a value (bench/peers' string runs).  Standard library only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

struct TextTable {
  struct Entry {
    uint32_t hash;
    uint32_t offset;  // in bytes
    uint32_t length;
    int value;
  };
  std::vector<uint32_t> slots;  // a power of 2 of them: 0 empty, else 1 + an entry's index
  std::vector<Entry> entries;
  std::string bytes;  // the texts, one after the other
};

// FNV-1a over the bytes.
inline uint32_t text_table_hash(const char* text, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 16777619u;
  }
  return h;
}

// The entry of text, nullptr when the table does not hold it.
inline const TextTable::Entry* text_table_entry(const TextTable& t, const char* text,
                                                size_t length) {
  if (t.slots.empty()) return nullptr;
  const uint32_t h = text_table_hash(text, length);
  const auto mask = static_cast<uint32_t>(t.slots.size() - 1);
  for (uint32_t at = h & mask;; at = (at + 1) & mask) {
    const uint32_t slot = t.slots[at];
    if (slot == 0) return nullptr;
    const TextTable::Entry& e = t.entries[slot - 1];
    if (e.hash == h && e.length == length &&
        (length == 0 || std::memcmp(t.bytes.data() + e.offset, text, length) == 0))
      return &e;
  }
}

// The value of text, or otherwise when the table does not hold it.
inline int text_table_find(const TextTable& t, const char* text, size_t length, int otherwise) {
  const TextTable::Entry* e = text_table_entry(t, text, length);
  return e != nullptr ? e->value : otherwise;
}

// Adds text with its value; a text the table holds keeps its first value.
inline void text_table_add(TextTable& t, std::string_view text, int value) {
  if (text_table_entry(t, text.data(), text.size()) != nullptr) return;
  if (t.slots.size() < 2 * (t.entries.size() + 1)) {  // at most half full
    std::vector<uint32_t> grown(t.slots.empty() ? 16 : 2 * t.slots.size(), 0);
    const auto mask = static_cast<uint32_t>(grown.size() - 1);
    for (uint32_t i = 0; i < t.entries.size(); ++i) {
      uint32_t at = t.entries[i].hash & mask;
      while (grown[at] != 0) at = (at + 1) & mask;
      grown[at] = i + 1;
    }
    t.slots.swap(grown);
  }
  const uint32_t h = text_table_hash(text.data(), text.size());
  t.entries.push_back(
      {h, static_cast<uint32_t>(t.bytes.size()), static_cast<uint32_t>(text.size()), value});
  t.bytes.append(text);
  const auto mask = static_cast<uint32_t>(t.slots.size() - 1);
  uint32_t at = h & mask;
  while (t.slots[at] != 0) at = (at + 1) & mask;
  t.slots[at] = static_cast<uint32_t>(t.entries.size());
}
