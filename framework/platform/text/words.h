// Word lists and the fields of records.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Word lists.  foreach_first copies the first word of list into word ("" when
// none) and returns a cursor; foreach_last copies the next one.  A loop ends at
// "".  Words longer than size-1 are cut.
const char *foreach_first(const char *list, char *word, const char *separators, size_t size);
const char *foreach_last(const char *cursor, char *word, const char *separators, size_t size);
std::vector<std::string> split_words(std::string_view list, std::string_view separators = " ");
// The pieces of text between separators (lines for '\n', the words of a
// /proc cmdline for '\0'), empty pieces kept; a separator at the very end
// ends the last piece.  The views point into text.
std::vector<std::string_view> split_fields(std::string_view text, char separator);

// The index-th field (from 0) of a record, fields separated by any of
// delimiters (getentrybyidx: ">:"); null when there are fewer fields.
char *getentrybyidx_d(char *buffer, size_t size, const char *record, int index,
                      const char *delimiters);
char *getentrybyidx(char *buffer, size_t size, const char *record, int index);
template <size_t N>
char *getentrybyidx(char (&buffer)[N], const char *record, int index) {
  return getentrybyidx(buffer, N, record, index);
}
template <size_t N>
char *getentrybyidx_d(char (&buffer)[N], const char *record, int index, const char *delimiters) {
  return getentrybyidx_d(buffer, N, record, index, delimiters);
}

// Word lists held in fixed buffers.
// Appends word to the blank-separated text in list (size bytes), cut to fit.
char *strspcattach(char *list, size_t size, const char *word);
bool strhas(const char *list, const char *word);  // word is one of list's words

// The words joined with separator between them.
std::string join(const std::vector<std::string> &words, std::string_view separator = " ");
// value is one of the words of set (compared whole).
bool one_of(std::string_view value, std::initializer_list<std::string_view> set);
