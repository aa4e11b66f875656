// An event hook's environment made from fuzz input, as the hooks' view of
// their environment (env_view) hands it to the parsers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"

// The input as an environment block: "NAME=VALUE" entries, each ended by a
// NUL (so a value may hold anything else, line ends included).  The first
// entry of a name counts, as getenv finds it; each value loses its line end,
// as the hook's view reads it.
TableView fuzz_env(std::string_view block);

// The NUL-ended fields of the input, at most count; the last takes the rest.
std::vector<std::string> fuzz_fields(std::string_view input, size_t count);

// A message for a log line or a skip list: short, printable, on one line;
// a value from outside is named in it, never quoted whole.
bool fuzz_log_safe(std::string_view message);
