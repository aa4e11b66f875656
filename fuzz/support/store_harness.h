// The configuration store loaded from a file the fuzzer made, then checked
// for agreement between its calls.
#pragma once

#include <string>
#include <string_view>

// The live and committed store directories of the scratch directory, made
// and emptied: the caller puts its file in and points the store at them.
struct StoreDirs {
  std::string live, commit;
};
StoreDirs empty_store_dirs();

// Puts file in place as the live store (committed false) or as the
// committed copy with no live store (a boot), loads it through the store's
// own calls and checks: a damaged file gives an empty store; lookups by scan
// and by index, the whole-store listing and the entries agree; a set is seen
// by the next get and changes no other key; a commit leaves a committed copy
// that loads again with the full check.
void exercise_store(std::string_view file, bool committed);
