// Internals of the configuration store, shared by its own source files only
// (nvram.cpp: files, locking and the snapshot; nvram_api.cpp: the calls built
// on top).  Nothing outside framework/platform/nvram*.cpp includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvram_internal {

// A key the store accepts: not empty, no '=' and no newline.
bool valid_key(const char *key);

// The current value of key as a pointer that stays valid, with the same
// content, until the process exits; null when unset.
const char *lookup(const char *key);

// Sets (value non-null) or removes (value null) one key.  0 or -1.
int put(const char *key, const char *value);
// Removes every key.
int clear_all();
// Copies the live store to the committed copy, durably.
int commit();

// Every entry "key=value\0" of the current snapshot, and their number.  The
// view is valid until the next call into the store.
std::string_view entries(size_t *count);

// Change records (beside the live store).  Compares the record under name
// with record (or removes it when record is null); stores the new one.
// Returns 1 when it differed or none existed, 0 when equal, -1 on error.
int swap_record(const std::string &name, const std::string *record);

// File format, shared by the live store, the committed copy and the records:
//   "NVRAM1 <generation> <entries> <body bytes> <checksum hex>\n" then the
//   body, every entry "key=value" ended by a NUL; then, in the live store
//   and the committed copy, the changes made since (the journal, see
//   nvram.cpp), each a record with its own checksum.
uint64_t checksum(std::string_view body);
std::string header(uint32_t generation, size_t count, std::string_view body);
struct Parsed {
  uint32_t generation = 0;  // a larger number in the file is taken modulo 2^32
  size_t count = 0;
  std::string_view body;
  std::string_view journal;  // what follows the body
};
// False (with the reason in why) when the file is damaged: no header, a
// body shorter than the header says, a last entry without its end, more
// entries than the body has room for.  A full check adds the checksum and
// the entry count: files on persistent storage get it; the live store, on a
// RAM file system, is read without it so that a one-lookup process touches
// little of it.  What follows the body is the journal, whose changes check
// themselves: a torn one at its end is no damage of the file.
bool parse(std::string_view file, Parsed *out, const char **why, bool full = true);

// Rows of a defaults file: "key=value" a line, '#' comments and blank lines
// skipped, "\n" and "\\" unescaped in values.
std::vector<std::pair<std::string, std::string>> parse_defaults(std::string_view text);

}  // namespace nvram_internal
