// Word lists and record fields: the walkers every list value passes
// (foreach_first/foreach_last, split_words, the record splitter),
// split_fields for lines, getentrybyidx for fields, the fixed-buffer append.
// The several splitters must agree with each other, and nothing may write
// past a buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/text/record.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// A buffer of exactly size bytes on the heap, so that AddressSanitizer sees
// any byte written past it.
struct Exact {
  explicit Exact(size_t n) : size(n), bytes(new char[n]) {}
  size_t size;
  std::unique_ptr<char[]> bytes;
};

void check_walk(const std::string &list, const std::string &seps, size_t size) {
  std::vector<std::string> words = split_words(list, seps);
  FUZZ_CHECK(words == split_words(list, seps), list);
  std::vector<std::string_view> views = record_detail::words(list, seps);
  FUZZ_CHECK(views.size() == words.size(), list);
  for (size_t i = 0; i < words.size(); i++) {
    FUZZ_CHECK(!words[i].empty() && views[i] == words[i], list);
    FUZZ_CHECK(words[i].find_first_of(seps) == std::string::npos, list);
  }
  // The C walker gives the words of the C texts (up to their first NUL),
  // each cut to size-1 bytes.
  std::string c_list(list.c_str()), c_seps(seps.c_str());
  std::vector<std::string> c_words;
  if (c_seps.empty()) {
    if (!c_list.empty()) c_words.push_back(c_list);
  } else {
    c_words = split_words(c_list, c_seps);
  }
  Exact word(size);
  size_t n = 0;
  for (const char *next = foreach_first(list.c_str(), word.bytes.get(), seps.c_str(), size);
       word.bytes[0]; next = foreach_last(next, word.bytes.get(), seps.c_str(), size)) {
    FUZZ_CHECK(n < c_words.size(), list);
    FUZZ_CHECK(c_words[n].substr(0, size - 1) == word.bytes.get(), list);
    n++;
  }
  if (size > 1) FUZZ_CHECK(n == c_words.size(), list);
}

void check_fields(const std::string &text, char sep) {
  std::vector<std::string_view> fields = split_fields(text, sep);
  std::string joined;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) joined += sep;
    joined.append(fields[i]);
    FUZZ_CHECK(fields[i].find(sep) == std::string_view::npos, text);
  }
  // The pieces put together give the text back (a separator at the very end
  // only ends the last piece).
  std::string want = text;
  if (!want.empty() && want.back() == sep) want.pop_back();
  FUZZ_CHECK(joined == want, text);
}

void check_entry(const std::string &record, const std::string &delims, int index, size_t size) {
  Exact buf(size);
  char *got = getentrybyidx_d(buf.bytes.get(), size, record.c_str(), index, delims.c_str());
  std::string c_record(record.c_str());
  std::string c_delims(delims.c_str());
  std::vector<std::string_view> fields = record_detail::split(c_record, c_delims);
  if (c_delims.empty()) fields = {c_record};
  if (index < 0 || static_cast<size_t>(index) >= fields.size()) {
    FUZZ_CHECK(got == nullptr, record);
    return;
  }
  FUZZ_CHECK(got == buf.bytes.get(), record);
  FUZZ_CHECK(std::string_view(got) == fields[static_cast<size_t>(index)].substr(0, size - 1),
             record);
}

void check_attach(const std::string &start, const std::string &word, size_t size) {
  Exact list(size);
  std::string first = start.substr(0, size - 1);
  std::memcpy(list.bytes.get(), first.c_str(), first.size() + 1);
  strspcattach(list.bytes.get(), size, word.c_str());
  size_t len = std::strlen(list.bytes.get());
  FUZZ_CHECK(len < size, start + "|" + word);
  std::string c_first(first.c_str());
  std::string whole = c_first.empty() ? std::string(word.c_str()) : c_first + " " + word.c_str();
  FUZZ_CHECK(whole.substr(0, size - 1) == list.bytes.get(), start + "|" + word);
  if (!std::strchr(word.c_str(), ' ') && word[0] && len == whole.size())
    FUZZ_CHECK(strhas(list.bytes.get(), word.c_str()), start + "|" + word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string seps = in.ConsumeRandomLengthString(4);
  size_t buf = in.ConsumeIntegralInRange<size_t>(1, 40);
  int index = in.ConsumeIntegralInRange<int>(-2, 12);
  char sep = in.ConsumeIntegral<char>();
  std::string word = in.ConsumeRandomLengthString(64);
  std::string text = in.ConsumeRemainingBytesAsString();
  if (seps.empty()) seps = " ";
  check_walk(text, seps, buf);
  check_fields(text, sep);
  check_entry(text, seps, index, buf);
  check_entry(text, ">:", index, buf);
  check_attach(text, word, buf);
  return 0;
}
