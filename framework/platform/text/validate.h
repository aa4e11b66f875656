// Checks for values that reach rule text, daemon files, paths or argument
// vectors.  Every value from the configuration store or the network passes
// one of these before it is used; a value that fails is logged and skipped by
// the caller.
#pragma once

#include <string_view>

bool sv_valid_ifname(std::string_view s);     // 1-15 of [A-Za-z0-9._-], not "." or "..", no leading "-"
bool sv_valid_ipaddr(std::string_view s);     // dotted IPv4, four numbers 0-255
bool sv_valid_ip6addr(std::string_view s);    // IPv6 text form
bool sv_valid_netmask(std::string_view s);    // contiguous dotted IPv4 mask
bool sv_valid_cidr(std::string_view s);       // a.b.c.d/0-32
bool sv_valid_cidr6(std::string_view s);      // IPv6/0-128
bool sv_valid_hwaddr(std::string_view s);     // xx:xx:xx:xx:xx:xx
bool sv_valid_port(std::string_view s);       // 1-65535
bool sv_valid_portrange(std::string_view s);  // port, or port:port / port-port with low <= high
bool sv_valid_hostname(std::string_view s);   // one label or more, RFC 1123 letters/digits/hyphens
bool sv_valid_domain(std::string_view s);     // host name that may end in "."
bool sv_valid_cron_field(std::string_view s); // *, numbers, ranges, lists, steps
bool sv_valid_crypt(std::string_view s);      // crypt(3) string: $id$salt$hash or DES
bool sv_valid_uint(std::string_view s);       // decimal digits only, fits in 32 bits
// A decimal number from low to high ("-" first only when low is negative).
bool sv_valid_range(std::string_view s, long low, long high);
bool sv_valid_hex(std::string_view s);        // even number of hex digits, at least one
bool has_control_chars(std::string_view s);   // any byte below 0x20 or 0x7f
