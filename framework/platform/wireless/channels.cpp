/*
 * Converts between frequencies in MHz and channel numbers, and works out which 20 MHz channels
 * share a 40, 80 or 160 MHz block. The band is settled first, because the same channel number can
 * occur in more than one band. A channel's place in its block becomes a bit flag, and
 * offset_for_position turns a single such bit into the direction and distance of the block's
 * centre. Input outside the tables gives 0, an empty list or nullopt rather than an error.
 */
#include "framework/platform/wireless/channels.h"

namespace {

// The 5 and 6 GHz band plans: runs of 20 MHz channels, 4 numbers apart,
// that wide blocks are cut from, from the run's first channel on.
struct Run {
  Band band;
  int first, last;  // channel numbers
};
const Run kRuns[] = {
    {Band::Ghz5, 36, 64}, {Band::Ghz5, 100, 144}, {Band::Ghz5, 149, 177},
    {Band::Ghz6, 1, 233},
};

// The step test refuses numbers between the 20 MHz channels, such as 38, and keeps 6 GHz channel 2
// out of the run that starts at 1.
const Run *run_of(int mhz) {
  Band band = band_of(mhz);
  int ch = ieee80211_mhz2ieee(mhz);
  for (const Run &r : kRuns)
    if (r.band == band && ch >= r.first && ch <= r.last && (ch - r.first) % 4 == 0) return &r;
  return nullptr;
}

int channels_in(int width) { return width == 40 ? 2 : width == 80 ? 4 : width == 160 ? 8 : 0; }

}  // namespace

Band band_of(int mhz) {
  if (mhz >= 2412 && mhz <= 2484) return Band::Ghz24;
  if (mhz >= 5935 && mhz <= 7115) return Band::Ghz6;
  if (mhz >= 4910 && mhz <= 5895) return Band::Ghz5;
  return Band::None;
}

int ieee80211_mhz2ieee(int mhz) {
  switch (band_of(mhz)) {
    case Band::Ghz24:
      // Channel 14 lies off the 5 MHz grid: the formula would give 15 for 2484.
      return mhz == 2484 ? 14 : (mhz - 2407) / 5;
    case Band::Ghz5:
      // Channels below 5000 MHz count from 4000, so 4910 is 182 while 5180 is 36.
      return mhz < 5000 ? (mhz - 4000) / 5 : (mhz - 5000) / 5;
    case Band::Ghz6:
      return mhz == 5935 ? 2 : (mhz - 5950) / 5;
    case Band::None:
      break;
  }
  return 0;
}

int ieee80211_ieee2mhz(int channel, Band band) {
  switch (band) {
    case Band::Ghz24:
      if (channel == 14) return 2484;
      return channel >= 1 && channel <= 13 ? 2407 + channel * 5 : 0;
    case Band::Ghz5:
      if (channel >= 182 && channel <= 196) return 4000 + channel * 5;
      return channel >= 32 && channel <= 177 ? 5000 + channel * 5 : 0;
    case Band::Ghz6:
      if (channel == 2) return 5935;
      return channel >= 1 && channel <= 233 ? 5950 + channel * 5 : 0;
    case Band::None:
      break;
  }
  return 0;
}

// Blocks are aligned to the start of the run, so the index is rounded down to a multiple of n. For
// 5785 MHz (channel 157) at width 80, index 2 rounds to 0 and the block is channels 149, 153, 157
// and 161.
std::vector<int> block_members(int mhz, int width) {
  int n = channels_in(width);
  const Run *run = run_of(mhz);
  if (!n || !run) return {};
  int index = (ieee80211_mhz2ieee(mhz) - run->first) / 4;
  int start = index - index % n;
  // A run may end in a partial block: channel 132 at width 160 would need channels up to 160, but
  // its run stops at 144.
  if (run->first + (start + n - 1) * 4 > run->last) return {};
  std::vector<int> members;
  for (int i = 0; i < n; i++)
    members.push_back(ieee80211_ieee2mhz(run->first + (start + i) * 4, run->band));
  return members;
}

int block_position_flag(int mhz, int width) {
  int n = channels_in(width);
  if (!n) return 0;
  if (band_of(mhz) == Band::Ghz24) {
    if (width != 40) return 0;
    int ch = ieee80211_mhz2ieee(mhz);
    if (ch < 1 || ch > 13) return 0;
    // On 2.4 GHz the partner channel may lie above or below, so both bits can be set: channel 6
    // gives 0x18. Such a pair matches no row of offset_for_position, so one bit has to be picked
    // first.
    return (ch + 4 <= 13 ? 0x08 : 0) | (ch - 4 >= 1 ? 0x10 : 0);
  }
  std::vector<int> members = block_members(mhz, width);
  // The shift centres narrower blocks in the eight bits: width 40 uses 0x08 and 0x10, width 80
  // uses 0x04 to 0x20. Channel 157 at width 80 is member 2, giving 1 << 4, or 0x10.
  for (int i = 0; i < static_cast<int>(members.size()); i++)
    if (members[i] == mhz) return 1 << (i + (8 - n) / 2);
  return 0;
}

// Offsets count in channel numbers from the given channel to the block's centre: 0x10 at width 80
// gives -2, so channel 157 leads to centre 155. The HT40 sign alternates because it names the
// neighbour within the channel's own 40 MHz pair, not the side of the centre.
std::optional<ChannelOffset> offset_for_position(int flag, int width) {
  struct Row {
    int width, flag, sign, offset;
    const char *ht;
  };
  // offset 0 leaves the offset as it is (the 40 MHz rows).
  static const Row rows[] = {
      {40, 0x08, +1, 0, "HT40+"},   {40, 0x10, -1, 0, "HT40-"},
      {80, 0x04, +1, 6, "HT40+"},   {80, 0x08, +1, 2, "HT40-"},
      {80, 0x10, -1, 2, "HT40+"},   {80, 0x20, -1, 6, "HT40-"},
      {160, 0x01, +1, 14, "HT40+"}, {160, 0x02, +1, 10, "HT40-"},
      {160, 0x04, +1, 6, "HT40+"},  {160, 0x08, +1, 2, "HT40-"},
      {160, 0x10, -1, 2, "HT40+"},  {160, 0x20, -1, 6, "HT40-"},
      {160, 0x40, -1, 10, "HT40+"}, {160, 0x80, -1, 14, "HT40-"},
  };
  for (const Row &r : rows)
    if (r.width == width && r.flag == flag) {
      ChannelOffset o;
      o.sign = r.sign;
      if (r.offset) o.offset = r.offset;
      o.ht = r.ht;
      return o;
    }
  return std::nullopt;
}
