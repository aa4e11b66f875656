// The channel and frequency table of 802.11: channel numbers of the 2.4,
// 5 and 6 GHz bands, and where a 20 MHz channel sits inside the 40, 80 and
// 160 MHz blocks of its band.  Pure: nothing here asks the kernel.
//
// Position flags.  A channel record carries one bit for its place in the
// block of the width it was listed for, counted from the block's lowest
// 20 MHz channel and centred on the eight bits:
//   40 MHz:  0x08 lower, 0x10 upper
//   80 MHz:  0x04, 0x08, 0x10, 0x20 from the lowest
//   160 MHz: 0x01 ... 0x80 from the lowest
// A 2.4 GHz channel has no fixed block; it gets 0x08 when a channel 20 MHz
// above exists (secondary above) and 0x10 when one 20 MHz below does.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class Band { None, Ghz24, Ghz5, Ghz6 };

Band band_of(int mhz);
// Channel number of a frequency in MHz; 0 when it is in no band.
int ieee80211_mhz2ieee(int mhz);
// Frequency of a channel number in a band; 0 when there is none.
int ieee80211_ieee2mhz(int channel, Band band);

// One usable 20 MHz channel for a width.
struct ChannelRecord {
  int freq = -1;   // MHz
  int flags = 0;   // position flags as above
  bool radar = false;
  bool no_ir = false;
};

// The position flag of mhz inside its block of width (20, 40, 80, 160);
// 0 when the width has no block there (20 MHz, 2.4 GHz above 40 MHz, a
// channel outside the band plan).
int block_position_flag(int mhz, int width);
// The frequencies of the 20 MHz channels of the block of width that holds
// mhz (lowest first); empty when there is none.
std::vector<int> block_members(int mhz, int width);

// Where the centre of the wide channel lies relative to the control
// channel, in steps of 5 MHz (centre = freq + sign * offset * 5), and the
// HT word of the control channel's 40 MHz half.
struct ChannelOffset {
  int sign = 0;
  int offset = 6;
  std::string ht = "HT20";
};
// The offset of a channel from its position flag in a block of width: the
// tables of the 40, 80 and 160 MHz blocks.  Null when the flag names no
// position of that width.
std::optional<ChannelOffset> offset_for_position(int flag, int width);
