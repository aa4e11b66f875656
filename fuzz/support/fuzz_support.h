// Shared pieces of the fuzz targets: invariant checks that end the run with
// a report, and a scratch directory of the process's own.
#pragma once

#include <string>
#include <string_view>

// Reports "fuzz check failed: WHAT (FILE:LINE)" with the value that broke it
// and aborts, so that libFuzzer saves the input.
[[noreturn]] void fuzz_fail(const char *what, std::string_view detail, const char *file, int line);
#define FUZZ_CHECK(cond, detail)                                 \
  do {                                                          \
    if (!(cond)) fuzz_fail(#cond, (detail), __FILE__, __LINE__); \
  } while (0)

// A check that a known finding breaks: skipped while id is listed in
// fuzz/known_findings.txt (the faults found and not yet mended), so the run
// goes on checking everything else.
bool fuzz_known(const char *id);
#define FUZZ_CHECK_UNLESS_KNOWN(id, cond, detail)                                  \
  do {                                                                            \
    if (!(cond) && !fuzz_known(id)) fuzz_fail(#cond " [" id "]", (detail), __FILE__, __LINE__); \
  } while (0)

// A private directory made at the first call and removed at exit.
const std::string &fuzz_scratch_dir();
// Writes bytes to path (replacing it, mode 0600); false on error.
bool fuzz_write_file(const std::string &path, std::string_view bytes);
// Reads path whole; "" when it cannot be read.
std::string fuzz_read_file(const std::string &path);
// Removes every entry of dir (not dir itself).
void fuzz_empty_dir(const std::string &dir);
// Printable form of a value for a report.
std::string fuzz_shown(std::string_view s);
