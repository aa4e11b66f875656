// The packet-mark plan: every part of the program that marks packets owns a
// field of the 32-bit mark and changes only its own bits, with a mask
// (--set-xmark value/mask, --mark value/mask, CONNMARK with --mask).  A
// mark set by one owner survives the marking of every other.
//
//   0x000000ff  routing: the administrator's policy rules, the dual link
//   0x000fff00  QoS: the level of the class a packet goes to (0: none yet)
//   0x00100000  firewall: the packet crosses the WAN (VLAN priority, TOS)
//   0x0f000000  hotspot gateways (numbers 1-15)
//   0x70000000  forwarding services: NAT loopback (numbers 1-7)
//   0x80000000  free
#pragma once

#include <cstdint>
#include <string>

namespace marks {

constexpr uint32_t kRoutingMask = 0x000000ffu;
constexpr int kQosShift = 8;
constexpr uint32_t kQosMask = 0x000fff00u;
constexpr int kQosMaxLevel = int(kQosMask >> kQosShift);  // 4095
constexpr uint32_t kWanFlag = 0x00100000u;
constexpr int kHotspotShift = 24;
constexpr uint32_t kHotspotMask = 0x0f000000u;
constexpr int kForwardShift = 28;
constexpr uint32_t kForwardMask = 0x70000000u;
// What QoS keeps in the connection mark, so that a connection once
// classified stays in its class both ways: its own field and the
// forwarding services'.
constexpr uint32_t kConnMask = kQosMask | kForwardMask;

static_assert((kRoutingMask & kQosMask) == 0 && (kQosMask & kWanFlag) == 0 &&
                  (kWanFlag & kHotspotMask) == 0 && (kHotspotMask & kForwardMask) == 0 &&
                  ((kRoutingMask | kQosMask | kWanFlag | kHotspotMask) & kForwardMask) == 0,
              "the fields of the mark plan overlap");

// "0x<value>/0x<mask>", as --set-xmark, --set-mark and --mark take it.
std::string text(uint32_t value, uint32_t mask);
// "0x<n>" (tc writes value and mask apart).
std::string hex(uint32_t n);

// The firewall's WAN flag, to set (--set-xmark) and to match (--mark).
inline std::string wan_flag() { return text(kWanFlag, kWanFlag); }

}  // namespace marks
