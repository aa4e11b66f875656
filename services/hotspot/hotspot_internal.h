// Pieces the hotspot renderers and operations share.
#pragma once

#include <string>
#include <string_view>

#include "framework/platform/text/rendered.h"

namespace hotspot {

inline constexpr char kChilliDir[] = "/tmp/chilli";
inline constexpr char kIpUp[] = "/tmp/chilli/ip-up.sh";
inline constexpr char kIpDown[] = "/tmp/chilli/ip-down.sh";
inline constexpr char kHotssConf[] = "/tmp/chilli/hotss.conf";
inline constexpr char kChilliConf[] = "/tmp/chilli/chilli.conf";
inline constexpr char kLocalUsers[] = "/tmp/chilli/fonusers.local";
inline constexpr char kConUp[] = "/jffs/etc/chilli/con-up.sh";
inline constexpr char kConDown[] = "/jffs/etc/chilli/con-down.sh";

// Whether value may go on a line of its own (no line end or other control
// character); otherwise a skip names key (never the value: it may be a
// secret).
bool fits_line(Rendered &out, const std::string &key, std::string_view value);
// "<name><separator><value>", when value fits a line.
void option(Rendered &out, std::string_view name, const std::string &key, std::string_view value,
            char separator = ' ');

}  // namespace hotspot
