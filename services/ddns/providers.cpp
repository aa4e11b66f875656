// The provider tables: the update client's names for each provider index.
// Index 0 holds nothing, so that the index is the position; index 5 is the
// custom provider, which has no name of its own.
//
// The IPv4 names are "default@<domain>" (nsupdate.info's is
// "ipv4@nsupdate.info"), the IPv6 names "ipv6@<domain>" of the same
// provider, for the 46 providers that take IPv6 updates.  Debian 12's
// inadyn 2.10.0 knows 29 of the IPv4 names and none of the IPv6 ones; the
// others are names of the firmware's own inadyn build
// (tests/lib/patched_only.txt lists them for the checks with the stock one).
#include "services/ddns/ddns.h"

namespace {

struct Provider {
  const char *ipv4;
  const char *ipv6;
};

constexpr Provider kProviders[kDdnsProviders + 1] = {
    {nullptr, nullptr},
    {"default@dyndns.org", nullptr},  // 1
    {"default@freedns.afraid.org", "ipv6@freedns.afraid.org"},
    {"default@noip.com", "ipv6@noip.com"},
    {"default@easydns.com", "ipv6@easydns.com"},
    {nullptr, nullptr},  // 5: custom
    {"default@dnsomatic.com", "ipv6@dnsomatic.com"},
    {"default@zoneedit.com", "ipv6@zoneedit.com"},  // 7: period 900
    {"default@changeip.com", "ipv6@changeip.com"},
    {"default@dnsexit.com", "ipv6@dnsexit.com"},
    {"default@ovh.com", "ipv6@ovh.com"},            // 10
    {"default@freemyip.com", "ipv6@freemyip.com"},  // 11: password only
    {"default@loopia.com", "ipv6@loopia.com"},
    {"default@dynu.com", "ipv6@dynu.com"},
    {"ipv4@nsupdate.info", "ipv6@nsupdate.info"},
    {"default@sitelutions.com", nullptr},               // 15
    {"default@cloudflare.com", "ipv6@cloudflare.com"},  // 16: IPv6 alone
    {"default@selfhost.de", "ipv6@selfhost.de"},
    {"default@dnspod.cn", nullptr},
    {"default@ddnss.de", "ipv6@ddnss.de"},
    {"default@spdyn.de", "ipv6@spdyn.de"},  // 20
    {"default@strato.com", "ipv6@strato.com"},
    {"default@gira.de", nullptr},
    {"default@pdd.yandex.ru", nullptr},
    {"default@domains.google.com", "ipv6@domains.google.com"},
    {"default@duiadns.net", "ipv6@duiadns.net"},  // 25
    {"default@tunnelbroker.net", "ipv6@tunnelbroker.net"},
    {"default@duckdns.org", "ipv6@duckdns.org"},  // 27: placeholder password
    {"default@dhis.org", nullptr},                // 28: password only
    {"default@desec.io", "ipv6@desec.io"},
    {"default@cloudxns.net", nullptr},  // 30
    {"default@dy.fi", nullptr},
    {"default@dynv6.com", "ipv6@dynv6.com"},  // 32: placeholder password
    {"default@dnshome.de", "ipv6@dnshome.de"},
    {"default@gandi.net", "ipv6@gandi.net"},
    {"default@goip.de", nullptr},  // 35
    {"default@infomaniak.com", "ipv6@infomaniak.com"},
    {"default@myonlineportal.net", "ipv6@myonlineportal.net"},
    {"default@now-dns.com", "ipv6@now-dns.com"},
    {"default@porkbun.com", "ipv6@porkbun.com"},
    {"default@simply.com", "ipv6@simply.com"},  // 40
    {"default@twodns.de", "ipv6@twodns.de"},
    {"default@ipv64.net", "ipv6@ipv64.net"},
    {"default@domeneshop.no", "ipv6@domeneshop.no"},
    {"default@regfish.de", "ipv6@regfish.de"},
    {"default@mythic-beasts.com", "ipv6@mythic-beasts.com"},  // 45
    {"default@inwx.com", "ipv6@inwx.com"},
    {"default@dnsmadeeasy.com", "ipv6@dnsmadeeasy.com"},
    {"default@servercow.de", "ipv6@servercow.de"},
    {"default@opendns.com", nullptr},
    {"default@all-inkl.com", "ipv6@all-inkl.com"},  // 50
    {"default@dtdns.com", nullptr},
    {"default@system-ns.com", nullptr},
    {"default@zerigo.com", nullptr},
    {"default@dnsdynamic.org", nullptr},
    {"default@variomedia.de", "ipv6@variomedia.de"},  // 55
    {"default@joker.com", nullptr},
    {"default@schokokeks.org", "ipv6@schokokeks.org"},
    {"default@3322.org", nullptr},
    {"default@nic.ru", nullptr},
    {"default@hosting.de", "ipv6@hosting.de"},  // 60
    {"default@core-networks.de", "ipv6@core-networks.de"},
    {"default@zonomi.com", nullptr},
    {"default@dnsimple.com", "ipv6@dnsimple.com"},
    {"default@luadns.com", "ipv6@luadns.com"},
    {"default@hetzner.com", "ipv6@hetzner.com"},  // 65
};

}  // namespace

const char *ddns_ipv4_identifier(int index) {
  return index >= 1 && index <= kDdnsProviders ? kProviders[index].ipv4 : nullptr;
}

const char *ddns_ipv6_identifier(int index) {
  return index >= 1 && index <= kDdnsProviders ? kProviders[index].ipv6 : nullptr;
}
