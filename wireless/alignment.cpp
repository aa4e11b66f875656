// The antenna-alignment aids: a buzzer that beeps faster as the link's
// signal-to-noise ratio rises (continuous from 31 dB), and an LED that
// blinks faster up to a ratio the user gives.  Both wait for the link, read
// it again after each step and never return.  Every step waits, also when
// the reading is no use, so neither loops without pause.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "framework/platform/board/board.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/nl80211.h"
#include "wireless/radio_services.h"

namespace {

// The pause after a reading that shows nothing (a negative ratio) or after
// setting the continuous tone.
constexpr useconds_t kReadingPause = 250 * 1000;

std::string format(const char *fmt, int a, int b = 0) {
  char line[96];
  std::snprintf(line, sizeof line, fmt, a, b);
  return line;
}

// Waits until the interface has a peer, then its signal minus the noise.
int link_snr(const char *ifname) {
  while (true) {
    if (getassoclist(ifname) > 0) {
      std::optional<int> signal = getWifiInfo(ifname, WifiInfo::Signal);
      std::optional<int> noise = getWifiInfo(ifname, WifiInfo::Noise);
      if (signal && noise) return *signal - *noise;
    }
    std::fputs("not associated, wait 5 seconds\n", stderr);
    sleep(5);
  }
}

bool number(const char *text, long low, long high, int *out) {
  if (!sv_valid_range(text, low, high)) return false;
  *out = std::atoi(text);
  return true;
}

}  // namespace

AidStep beep_step(int snr) {
  AidStep s;
  if (snr < 0) {
    s.valid = false;
    s.message = format("snr is %d, invalid\n", snr);
  } else if (snr < 31) {
    s.on_ms = (31 - snr) * 66;
    s.message = format("snr is %d, beep interval %d\n", snr, s.on_ms);
  } else {
    s.message = format("snr perfect, full beep (%d)\n", snr);
  }
  return s;
}

AidStep ledtracking_step(int snr, int snr_max, int polarity, int state) {
  AidStep s;
  if (snr < 0) {
    s.valid = false;
    s.message = format("snr is %d, invalid\n", snr);
    return s;
  }
  int low = snr_max / 6, v = std::max(0, snr - low), span = snr_max - low;
  if (v < span) {
    s.message = "else\n";
    s.delay_us = (1000 - v * 875 / span) * 500;
    s.state = !state;
  } else {
    s.message = "snr >= snr_max - snr_min\n";
    s.delay_us = 100 * 500;
    s.state = polarity;
  }
  return s;
}

int beep_main(int argc, char **argv) {
  int gpio = 0, polarity = 0;
  if (argc != 4 || !sv_valid_ifname(argv[1]) || !number(argv[2], 0, 4095, &gpio) || !number(argv[3], 0, 1, &polarity)) {
    std::fprintf(stderr, "%s <interface> <gpio> <polarity>\n", argv[0]);
    return 1;
  }
  while (true) {
    AidStep s = beep_step(link_snr(argv[1]));
    std::fputs(s.message.c_str(), stderr);
    if (!s.valid) {
      usleep(kReadingPause);
      continue;
    }
    set_gpio(gpio, 1 - polarity);
    if (!s.on_ms) {
      usleep(kReadingPause);
      continue;
    }
    usleep(static_cast<useconds_t>(s.on_ms) * 1000);
    set_gpio(gpio, polarity);
    usleep(static_cast<useconds_t>(s.on_ms) * 1000);
  }
}

int ledtracking_main(int argc, char **argv) {
  int gpio = 0, polarity = 0, snr_max = 0, test = 0;
  if (argc < 5 || !sv_valid_ifname(argv[1]) || !number(argv[2], 0, 4095, &gpio) || !number(argv[3], 0, 1, &polarity) ||
      !number(argv[4], 1, 1000, &snr_max) || (argc > 5 && !number(argv[5], -1000, 1000, &test))) {
    std::fprintf(stderr, "%s <interfacex> <gpio> <polarity> <snr-max>\n", argv[0]);
    return 1;
  }
  if (test) std::fprintf(stderr, "use testsnr %d\n", test);
  int state = 0;
  while (true) {
    AidStep s = ledtracking_step(test ? test : link_snr(argv[1]), snr_max, polarity, state);
    std::fputs(s.message.c_str(), stderr);
    if (!s.valid) {
      usleep(kReadingPause);
      continue;
    }
    usleep(static_cast<useconds_t>(s.delay_us));
    state = s.state;
    set_gpio(gpio, state);
    std::fprintf(stderr, "%d,%d\n", gpio, state);
  }
}
