// Word lists and record fields.
//
// A word list is text whose words are separated by runs of any of the
// separator characters ("eth0 eth1  wlan0").  A record is text whose fields
// are separated by single delimiter characters; empty fields count
// ("a::b" has the fields "a", "" and "b").
#include <cstring>

#include "framework/platform/shutils.h"

namespace {

// The test of c comes first because strchr also finds the terminating NUL; without it the skip
// loop in foreach_last would run past the end of the text.
bool is_separator(char c, const char *separators) {
  return c && separators && std::strchr(separators, c);
}

// Copies at most size-1 bytes of [from, from+length) into word.
void copy_cut(char *word, size_t size, const char *from, size_t length) {
  if (!word || size == 0) return;
  if (length > size - 1) length = size - 1;
  std::memcpy(word, from, length);
  word[length] = '\0';
}

}  // namespace

// The returned cursor stands on the separator after the word, or on the final NUL, where further
// calls keep giving "". It moves past the whole word even when the copy was cut, so the rest of a
// long word never comes back as a word of its own.
const char *foreach_last(const char *cursor, char *word, const char *separators, size_t size) {
  if (!cursor) cursor = "";
  if (!separators) separators = " ";
  while (is_separator(*cursor, separators)) ++cursor;
  const char *end = cursor;
  while (*end && !is_separator(*end, separators)) ++end;
  copy_cut(word, size, cursor, size_t(end - cursor));
  return end;
}

const char *foreach_first(const char *list, char *word, const char *separators, size_t size) {
  return foreach_last(list, word, separators, size);
}

// The words are copies and may outlive list. With no separators the whole of a non-empty list is
// one word.
std::vector<std::string> split_words(std::string_view list, std::string_view separators) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < list.size()) {
    size_t start = list.find_first_not_of(separators, i);
    if (start == std::string_view::npos) break;
    size_t end = list.find_first_of(separators, start);
    if (end == std::string_view::npos) end = list.size();
    words.emplace_back(list.substr(start, end - start));
    i = end;
  }
  return words;
}

std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Stopping at the size means a final separator adds no empty piece: "a::b:" split at ':' gives
  // "a", "" and "b", and empty text gives none.
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// An empty field is not a missing one: in "a::b" index 1 gives "", index 2 gives "b" and index 3
// gives null. On null the buffer is left untouched, so callers must check the result before
// reading it.
char *getentrybyidx_d(char *buffer, size_t size, const char *record, int index,
                      const char *delimiters) {
  if (!buffer || size == 0 || !record || index < 0) return nullptr;
  if (!delimiters) delimiters = "";
  const char *field = record;
  for (int i = 0; i < index; ++i) {
    const char *next = std::strpbrk(field, delimiters);
    if (!next) return nullptr;
    field = next + 1;
  }
  size_t length = std::strcspn(field, delimiters);
  copy_cut(buffer, size, field, length);
  return buffer;
}

char *getentrybyidx(char *buffer, size_t size, const char *record, int index) {
  return getentrybyidx_d(buffer, size, record, index, ">:");
}

// list must already hold terminated text, as its first byte decides whether a blank is needed.
char *strspcattach(char *list, size_t size, const char *word) {
  if (list[0]) orvane_strncat(list, size, " ");
  return orvane_strncat(list, size, word);
}

// Whole words are compared, so "eth1" is not found in "eth10 eth0". Only blanks separate here, and
// an empty word is never found.
bool strhas(const char *list, const char *word) {
  if (!list || !word || !*word) return false;
  for (const std::string &w : split_words(list))
    if (w == word) return true;
  return false;
}

std::string join(const std::vector<std::string> &words, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) out.append(separator);
    out.append(words[i]);
  }
  return out;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
  for (std::string_view w : set)
    if (value == w) return true;
  return false;
}
