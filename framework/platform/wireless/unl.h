// A small generic-netlink client for nl80211: a handle on a family, request
// messages with attributes, dumps answered one reply at a time, and the
// attribute parser that reads the replies.  Every read of a reply is bounded
// by the lengths the reply itself gives: an attribute that claims more bytes
// than are left ends the walk, and one shorter than its policy asks for
// fails the parse.
#pragma once

#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A message being built: netlink header, generic-netlink header, then
// attributes.  Nests (nla_nest_start/nla_nest_end) are for building replies
// in tests as much as for requests.
struct nl_msg {
  std::vector<unsigned char> buf;
  nlmsghdr *header() { return reinterpret_cast<nlmsghdr *>(buf.data()); }
  const nlmsghdr *header() const { return reinterpret_cast<const nlmsghdr *>(buf.data()); }
};
using NlMsg = std::unique_ptr<nl_msg>;

// A generic-netlink socket bound to one family; closed when it goes away.
struct unl {
  unl() = default;
  unl(const unl &) = delete;
  unl &operator=(const unl &) = delete;
  ~unl();
  int fd = -1;
  uint16_t family = 0;
  uint32_t seq = 0;
};

// Opens the socket and looks the family ("nl80211") up: 0, or -errno
// (-ENOENT when the kernel has no such family).
int unl_genl_init(unl *handle, const char *family);
// Closes the socket (the destructor does the same).
void unl_free(unl *handle);

// A new request for command of the handle's family, with the dump flag when
// dump is set.
NlMsg unl_genl_msg(const unl *handle, uint8_t command, bool dump);
// A message of any family and command, for replies built in tests.
NlMsg genl_msg(uint16_t family, uint8_t command, uint16_t flags);
// Adds an attribute: 0, or -1 when the message would pass its size limit
// (64 KiB) or the attribute is longer than an attribute can be.
int nla_put(nl_msg *msg, int type, size_t length, const void *data);
int nla_put_u32(nl_msg *msg, int type, uint32_t value);
// Opens a nested attribute (its offset, -1 when it does not fit) and closes
// it, fixing its length.
long nla_nest_start(nl_msg *msg, int type);
void nla_nest_end(nl_msg *msg, long start);
// Frees a message that is not sent.
void nlmsg_free(NlMsg msg);

// Sends the request and calls callback for every reply of the dump (or the
// one answer of a plain request) until the kernel says it is done: 0, or
// -errno (the kernel's error for the request, or the socket's).
using unl_callback = std::function<void(const nlmsghdr *reply)>;
int unl_request(unl *handle, NlMsg msg, const unl_callback &callback);

// The attribute area of a generic-netlink reply (after the generic header);
// an empty area (null, 0) when the reply is too short to have one.
const nlattr *genlmsg_attrdata(const nlmsghdr *reply);
int genlmsg_attrlen(const nlmsghdr *reply);

// What an attribute must hold.  Unknown types are not checked.
enum NlaType : uint8_t { NLA_UNSPEC, NLA_U8, NLA_U16, NLA_U32, NLA_U64, NLA_STRING, NLA_FLAG, NLA_NESTED };
struct nla_policy {
  NlaType type = NLA_UNSPEC;
  uint16_t minlen = 0;  // for NLA_UNSPEC: the least payload
};

// Fills table[0..maxtype] with the attributes of the area by type (later
// ones of a type replace earlier ones; types above maxtype are ignored).
// policy (null: none) has maxtype+1 entries.  Returns 0, or -1 when an
// attribute is shorter than its policy asks for; the walk stops at the
// first attribute whose length does not fit in what is left.
int nla_parse(const nlattr *table[], int maxtype, const nlattr *head, int length, const nla_policy *policy);
// The same over the payload of a nested attribute.
int nla_parse_nested(const nlattr *table[], int maxtype, const nlattr *nest, const nla_policy *policy);

// An attribute's payload and its length.
const void *nla_data(const nlattr *attr);
int nla_len(const nlattr *attr);
// Fixed-size values, read whatever the alignment; an attribute too short
// for the value reads as 0 (the parse with a policy has refused such).
uint8_t nla_get_u8(const nlattr *attr);
uint16_t nla_get_u16(const nlattr *attr);
uint32_t nla_get_u32(const nlattr *attr);
uint64_t nla_get_u64(const nlattr *attr);
