// Flash partitions by name, from the kernel's table /proc/mtd:
//
//   dev:    size   erasesize  name
//   mtd0: 00040000 00020000 "RedBoot"
#include <cstdlib>
#include <string>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/text/words.h"

int mtd_number(std::string_view proc_mtd, std::string_view name) {
  for (std::string_view line : split_fields(proc_mtd, '\n')) {
    if (line.substr(0, 3) != "mtd") continue;
    const size_t colon = line.find(':');
    const size_t open = line.find('"');
    if (colon == std::string_view::npos || open == std::string_view::npos) continue;
    const size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos || line.substr(open + 1, close - open - 1) != name) continue;
    // The line starts with "mtd", so colon is at least 3 and the subtraction cannot wrap.
    std::string_view digits = line.substr(3, colon - 3);
    // Four digits at most keep atoi within the range of int.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    return std::atoi(std::string(digits).c_str());
  }
  return -1;
}

int getMTD(const char *name) {
  // A null name must not reach the string_view parameter, whose construction would read it. The
  // temporary text of the table lives until mtd_number returns, so the views into it stay valid.
  return name ? mtd_number(file_to_string("/proc/mtd"), name) : -1;
}
