// Text forms of the mark plan's values.
#include "qos/marks.h"

#include <cstdio>

namespace marks {

std::string hex(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", n);
  return buf;
}

std::string text(uint32_t value, uint32_t mask) { return hex(value) + "/" + hex(mask); }

}  // namespace marks
