// Word lists, record fields and bounded text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/shutils.h"

namespace {

// Exercises the word, field and bounded-text helpers with small tables. This loop drives
// foreach_first and foreach_last the way callers do and collects each word, so that a test can
// compare whole lists; it ends on an empty word, not on a null cursor. The field tests tell an
// empty field from a missing one, and the text tests put marker bytes behind the buffer to catch a
// write past its size.
std::vector<std::string> loop_words(const char *list, const char *separators, size_t size) {
  std::vector<std::string> out;
  std::vector<char> word(size ? size : 1);
  for (const char *p = foreach_first(list, word.data(), separators, size); word[0];
       p = foreach_last(p, word.data(), separators, size)) {
    out.emplace_back(word.data());
  }
  return out;
}

struct WordCase {
  const char *list;
  const char *separators;
  size_t size;
  std::vector<std::string> words;
};

TEST(HelpersWords, ForeachLoopsOverWords) {
  const WordCase cases[] = {
      {"eth0 eth1 wlan0", " ", 16, {"eth0", "eth1", "wlan0"}},
      {"  eth0   eth1  ", " ", 16, {"eth0", "eth1"}},  // runs and edges
      {"", " ", 16, {}},
      {"   ", " ", 16, {}},
      {"a,b;;c", ",;", 16, {"a", "b", "c"}},
      {"longword short", " ", 5, {"long", "shor"}},  // cut to size-1, cursor still moves on
      {"x\ty\nz", " \t\n", 4, {"x", "y", "z"}},
  };
  for (const WordCase &c : cases) {
    EXPECT_EQ(loop_words(c.list, c.separators, c.size), c.words) << '"' << c.list << '"';
    // Only the counts are compared, since split_words takes no size and does not cut: "longword
    // short" gives two words here too, but whole ones instead of "long" and "shor".
    EXPECT_EQ(split_words(c.list, c.separators).size(), c.words.size()) << '"' << c.list << '"';
  }
}

TEST(HelpersWords, NullListAndSplitKeepsWholeWords) {
  // Filled beforehand, so that the empty string below proves the call itself ended the word for a
  // null list.
  char word[8] = "junk";
  const char *cursor = foreach_first(nullptr, word, " ", sizeof word);
  EXPECT_STREQ(word, "");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(split_words("  averyveryverylongword b ", " "),
            (std::vector<std::string>{"averyveryverylongword", "b"}));
  EXPECT_EQ(split_words("a b"), (std::vector<std::string>{"a", "b"}));
}

// Unlike words, fields keep their empty pieces (blank lines, empty argv
// words), and only a separator at the very end adds nothing.
TEST(HelpersWords, SplitFieldsKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_fields("a\n\nb\n", '\n'), (V{"a", "", "b"}));
  EXPECT_EQ(split_fields("a\nb", '\n'), (V{"a", "b"}));
  EXPECT_EQ(split_fields("\n", '\n'), (V{""}));
  EXPECT_EQ(split_fields("", '\n'), V{});
  // The explicit length of 6 keeps the NUL bytes inside the view; a plain literal would end after
  // "sh". The last NUL closes "x" and adds no fourth piece.
  EXPECT_EQ(split_fields(std::string_view("sh\0\0x\0", 6), '\0'), (V{"sh", "", "x"}));
}

struct FieldCase {
  const char *record;
  int index;
  const char *delimiters;  // null: getentrybyidx's own
  const char *expected;    // null: no such field
};

TEST(HelpersWords, GetEntryByIndex) {
  const FieldCase cases[] = {
      {"1>eth0:192.168.1.1", 0, nullptr, "1"},
      {"1>eth0:192.168.1.1", 1, nullptr, "eth0"},
      {"1>eth0:192.168.1.1", 2, nullptr, "192.168.1.1"},
      {"1>eth0:192.168.1.1", 3, nullptr, nullptr},
      {"a::b", 1, nullptr, ""},  // empty fields count
      {"a::b", 2, nullptr, "b"},
      {"a:", 1, nullptr, ""},
      {"a:", 2, nullptr, nullptr},
      {"", 0, nullptr, ""},
      {"", 1, nullptr, nullptr},
      {"abc", -1, nullptr, nullptr},
      {"a,b c", 1, ", ", "b"},
      {"a,b c", 2, ", ", "c"},
      {"a>b", 1, ",", nullptr},  // only the given delimiters split
  };
  for (const FieldCase &c : cases) {
    // The old text shows up in the comparison if a call returns the buffer without writing to it,
    // which matters most for rows that expect an empty field.
    char buffer[32] = "stale";
    char *r = c.delimiters ? getentrybyidx_d(buffer, c.record, c.index, c.delimiters)
                           : getentrybyidx(buffer, c.record, c.index);
    if (!c.expected) {
      EXPECT_EQ(r, nullptr) << c.record << " #" << c.index;
    } else {
      // A field that exists gives back the caller's own buffer, even when it is empty; null is
      // kept for an index outside the record.
      ASSERT_EQ(r, buffer) << c.record << " #" << c.index;
      EXPECT_STREQ(r, c.expected) << c.record << " #" << c.index;
    }
  }
}

TEST(HelpersWords, GetEntryByIndexCutsToBuffer) {
  char small[5];
  // No size is passed, yet the result must stop at 4 characters and a NUL, which is what the
  // 5-byte array holds.
  EXPECT_STREQ(getentrybyidx(small, "x:abcdefgh:y", 1), "abcd");
  EXPECT_EQ(getentrybyidx(small, nullptr, 0), nullptr);
  char canary[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  // Here the size is given as 3 although the array has 8 bytes: "12" and its NUL fill indexes 0 to
  // 2, and index 3 must keep its marker.
  EXPECT_STREQ(getentrybyidx(canary, 3, "a:123456", 1), "12");
  EXPECT_EQ(canary[3], '#');
}

TEST(HelpersText, SnprintfBoundsAndResult) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(orvane_snprintf(buffer, 4, "%s", "abcdef"), 6);  // what would have been written
  EXPECT_STREQ(buffer, "abc");
  // Size 4 covers indexes 0 to 3, so this is the first byte the call may not touch.
  EXPECT_EQ(buffer[4], 'x');
  // With size 0 nothing is written and a null buffer is allowed; the call only measures.
  EXPECT_EQ(orvane_snprintf(nullptr, 0, "%d", 12345), 5);
  EXPECT_EQ(orvane_snprintf(buffer, sizeof buffer, "%d-%s", 7, "a"), 3);
  EXPECT_STREQ(buffer, "7-a");
}

TEST(HelpersText, StrncatBoundedByWholeSize) {
  struct Case {
    const char *start;
    const char *add;
    // The size of the whole buffer, not the room left: "abc" in 8 bytes leaves 4 characters and
    // the NUL.
    size_t size;
    const char *expected;
  } cases[] = {
      {"abc", "def", 16, "abcdef"},
      {"abc", "defghij", 8, "abcdefg"},  // cut
      {"abcdefg", "x", 8, "abcdefg"},    // already full
      {"", "abc", 1, ""},
      {"ab", "", 8, "ab"},
      {"ab", nullptr, 8, "ab"},
  };
  for (const Case &c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.start);
    // Keeps a start text that does not fit its size terminated within it; "abc" with size 2 would
    // become "a".
    if (c.size <= std::strlen(c.start)) buffer[c.size - 1] = '\0';
    EXPECT_STREQ(orvane_strncat(buffer, c.size, c.add), c.expected) << c.start << "+" << c.add;
    // Sizes in the table must stay below 32, or this marker lies outside the buffer.
    EXPECT_EQ(buffer[c.size], '#') << "wrote past size: " << c.start << "+" << c.add;
  }
  // A buffer with no NUL inside its size is cut, never read past.
  char full[4] = {'a', 'b', 'c', 'd'};
  // The last byte becomes the NUL, which leaves no room for the "e".
  EXPECT_STREQ(orvane_strncat(full, sizeof full, "e"), "abc");
  EXPECT_EQ(orvane_strncat(nullptr, 8, "e"), nullptr);
}

TEST(HelpersText, MallocGivesUsableMemory) {
  // C lets malloc(0) return null; this wrapper must give a pointer that can be freed.
  void *p = orvane_malloc(0);
  ASSERT_NE(p, nullptr);
  free(p);
  char *q = static_cast<char *>(orvane_malloc(64));
  ASSERT_NE(q, nullptr);
  std::memset(q, 1, 64);
  free(q);
}

}  // namespace
