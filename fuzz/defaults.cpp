// The factory-default table: "key=value" lines with '#' comments and the
// "\n" and "\\" escapes in values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/platform/store/nvram_internal.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// The value as the table writes it: backslashes and line ends escaped.
std::string escaped(const std::string &value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto rows = nvram_internal::parse_defaults(text);
  FUZZ_CHECK(rows.size() <= split_fields(text, '\n').size(), text);
  std::string again;
  for (const auto &row : rows) {
    // A NUL would cut the text where the table hands it out (no file of
    // ours holds one).
    if (row.first.find('\0') != std::string::npos || row.second.find('\0') != std::string::npos)
      continue;
    // Every row names a key the store takes.
    FUZZ_CHECK(nvram_internal::valid_key(row.first.c_str()), row.first);
    FUZZ_CHECK(row.first[0] != '#', row.first);
    // (a value ending in a carriage return cannot be written: the reader drops it)
    if (!row.second.empty() && row.second.back() == '\r') continue;
    again += row.first + "=" + escaped(row.second) + "\n";
  }
  // Written back in the table's own format, the rows read the same.
  auto reread = nvram_internal::parse_defaults(again);
  size_t n = 0;
  for (const auto &row : rows) {
    if (row.first.find('\0') != std::string::npos || row.second.find('\0') != std::string::npos ||
        (!row.second.empty() && row.second.back() == '\r'))
      continue;
    FUZZ_CHECK(n < reread.size() && reread[n] == row, again);
    n++;
  }
  FUZZ_CHECK(n == reread.size(), again);
  return 0;
}
