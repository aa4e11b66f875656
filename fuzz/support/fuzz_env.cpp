/*
 * Cuts fuzz input at NUL bytes and builds an environment table from the pieces; a separate check
 * judges messages.
 */
#include "fuzz/support/fuzz_env.h"

#include "network/common/wanstate.h"

std::vector<std::string> fuzz_fields(std::string_view input, size_t count) {
  std::vector<std::string> out;
  // Stops one short of count, leaving room for the rest, which is added even when empty.
  while (out.size() + 1 < count) {
    size_t end = input.find('\0');
    if (end == std::string_view::npos) break;
    out.emplace_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  out.emplace_back(input);
  return out;
}

TableView fuzz_env(std::string_view block) {
  TableView env;
  // A block of n bytes holds at most n + 1 fields, so this count never merges entries.
  for (const std::string &entry : fuzz_fields(block, block.size() + 1)) {
    size_t eq = entry.find('=');
    if (eq == 0 || eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (!env.exists(name.c_str())) env.set(name, chomp(entry.substr(eq + 1)));
  }
  return env;
}

bool fuzz_log_safe(std::string_view message) {
  if (message.empty() || message.size() > 200) return false;
  for (unsigned char c : message)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}
