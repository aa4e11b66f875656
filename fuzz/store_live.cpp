// The live store file: whatever is on the RAM file system when a process
// first reads the store.
// The store keeps every value it hands out for the life of the process, so
// each run ends with more memory in use by design: no leak checks.
// fuzz-options: -detect_leaks=0
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/store_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  exercise_store(std::string_view(reinterpret_cast<const char *>(data), size), false);
  return 0;
}
