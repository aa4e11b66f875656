// A configuration for the WAN renderers, as a table of keys: what a key
// lookup of the store would answer (an unset key reads "").
#pragma once

#include <map>
#include <string>

#include "network/wan/wan.h"

namespace wan_test {

using Keys = std::map<std::string, std::string>;

inline KeyLookup lookup(const Keys &keys) {
  return [keys](const char *key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
}

}  // namespace wan_test
