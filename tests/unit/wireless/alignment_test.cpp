// The steps of the two alignment aids for a signal-to-noise ratio: the
// buzzer's interval and the LED's wait and level, negative readings
// included.
#include <gtest/gtest.h>

#include "wireless/radio_services.h"

namespace {

TEST(Beep, IntervalFromTheRatio) {
  AidStep s = beep_step(21);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(660, s.on_ms);
  EXPECT_EQ("snr is 21, beep interval 660\n", s.message);
  EXPECT_EQ(2046, beep_step(0).on_ms);
  EXPECT_EQ(66, beep_step(30).on_ms);
  for (int snr : {31, 60}) {
    s = beep_step(snr);
    EXPECT_EQ(0, s.on_ms) << snr;  // continuous
    EXPECT_EQ("snr perfect, full beep (" + std::to_string(snr) + ")\n", s.message);
  }
  s = beep_step(-3);
  EXPECT_FALSE(s.valid);
  EXPECT_EQ("snr is -3, invalid\n", s.message);
}

TEST(LedTracking, WaitAndLevelFromTheRatio) {
  // snr-max 60: the lowest sixth (10) blinks slowest, 1000 half-periods of 500 us.
  AidStep s = ledtracking_step(10, 60, 1, 0);
  EXPECT_EQ(500000, s.delay_us);
  EXPECT_EQ(1, s.state);
  EXPECT_EQ("else\n", s.message);
  EXPECT_EQ(0, ledtracking_step(10, 60, 1, 1).state);  // toggles
  s = ledtracking_step(35, 60, 0, 0);                  // v 25 of span 50: 1000 - 437
  EXPECT_EQ((1000 - 25 * 875 / 50) * 500, s.delay_us);
  for (int snr : {60, 90}) {
    s = ledtracking_step(snr, 60, 1, 0);
    EXPECT_EQ(50000, s.delay_us) << snr;
    EXPECT_EQ(1, s.state) << snr;  // the polarity, steadily
    EXPECT_EQ("snr >= snr_max - snr_min\n", s.message);
  }
  s = ledtracking_step(1000, 1, 0, 1);  // the smallest snr-max
  EXPECT_EQ(0, s.state);
  EXPECT_FALSE(ledtracking_step(-1, 60, 1, 0).valid);
}

}  // namespace
