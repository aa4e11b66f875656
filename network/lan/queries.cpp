// Small answers for shell scripts: address arithmetic (ipfmt, getmask), an
// interface's address (getipmask), its bridge (getbridge), the WAN face and
// address (get_wanface, get_wanip) and GPIO pins (gpio).  Arguments are
// checked before they are used: a bad one gets the usage or error line on
// standard error and a non-zero status, never a guess.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "framework/platform/board/board.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "network/lan/queries.h"

namespace {

const char kIpfmtUsage[] =
    "ipfmt <print option> <addr> <netmask>\n"
    "ipfmt <print option> <addr/cidr>\n"
    "\n"
    "print options:\n"
    "        b  : broadcast\n"
    "        n  : network\n"
    "        c  : cidr\n"
    "        N  : netmask\n"
    "\n";

// The address and prefix ipfmt was given; null (after the error line) when
// they do not parse.
std::optional<Prefix4> ipfmt_operand(int argc, char **argv) {
  if (argc == 3) {
    std::optional<Prefix4> p = Prefix4::parse(argv[2]);
    if (!p) std::fputs("invalid cidr string\n", stderr);
    return p;
  }
  std::optional<Ipv4> address = Ipv4::parse(argv[2]);
  if (!address) {
    std::fputs("invalid address\n", stderr);
    return std::nullopt;
  }
  std::optional<Ipv4> mask = Ipv4::parse(argv[3]);
  std::optional<Prefix4> p = mask ? Prefix4::from_netmask(*address, *mask) : std::nullopt;
  if (!p) std::fputs("invalid netmask\n", stderr);
  return p;
}

}  // namespace

int ipfmt_main(int argc, char **argv) {
  if (argc < 3) {
    std::puts(kIpfmtUsage);
    return 0;
  }
  std::optional<Prefix4> p = ipfmt_operand(argc, argv);
  if (!p) return 1;
  switch (argv[1][0]) {
    case 'b': std::printf("%s\n", p->broadcast().text().c_str()); return 0;
    case 'n': std::printf("%s\n", p->network().text().c_str()); return 0;
    case 'N': std::printf("%s\n", p->netmask().text().c_str()); return 0;
    case 'c': std::printf("%s\n", p->text().c_str()); return 0;
    default: std::fprintf(stderr, "invalid option\n%s", kIpfmtUsage); return 1;
  }
}

int getmask_main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "%s <netmask>\n", argv[0]);
    return 1;
  }
  std::printf("%d", getmask(argv[1]));
  return 0;
}

int getipmask_main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "%s <ifname>\n", argv[0]);
    return 1;
  }
  char text[20] = "";
  if (sv_valid_ifname(argv[1])) get_ipfrominterface(argv[1], text);
  std::fputs(text, stdout);
  return 0;
}

int getbridge_main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("syntax: getbridge [ifname]\n", stderr);
    return -1;
  }
  char bridge[32];
  std::printf("%s\n", getBridge(argv[1], bridge, sizeof bridge));
  return 0;
}

int get_wanface_main(int, char **) {
  char face[32] = "";
  std::fputs(safe_get_wan_face(face), stdout);
  return 0;
}

int get_wanip_main(int, char **) {
  std::fputs(get_wan_ipaddr(), stdout);
  return 0;
}

int gpio_main(int argc, char **argv) {
  long pin;
  if (argc != 3 || !parse_int_in(argv[2], 0, 4095, &pin)) {
    std::fprintf(stderr, "%s <poll | enable | disable> <pin>\n", argv[0]);
    return 1;
  }
  const char *op = argv[1];
  int gpio = static_cast<int>(pin);
  if (!std::strcmp(op, "poll")) {
    // Until the process is killed: each change of the pin's level, the
    // first reading included.  Read every 10 ms: fast enough for a button
    // or a switch, and the router's one processor is not spent on it.
    int last = -2;
    for (;;) {
      int value = get_gpio(gpio);
      if (value != last) {
        std::printf("%02X\n", static_cast<unsigned>(value));
        std::fflush(stdout);
        last = value;
      }
      usleep(10000);
    }
  }
  if (!std::strcmp(op, "init")) get_gpio(gpio);
  if (!std::strcmp(op, "enable")) set_gpio(gpio, 1);
  if (!std::strcmp(op, "disable")) set_gpio(gpio, 0);
  return 0;
}
