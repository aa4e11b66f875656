// What the board is: its model code, radios and hardware quirks.  This build
// runs on a generic board: no vendor model code, radios as the kernel shows
// them.
#pragma once

#include <cstddef>
#include <string_view>

int getRouterBrand();   // the board's model code; 0 for a generic board
int check_hw_type();    // the board's hardware type; 0 for a generic board
int check_now_boot();   // non-zero on boards whose boot loader forbids port priorities
int getdevicecount();   // radios present: phys in /sys/class/ieee80211 and legacy wifiN devices
// The switch port behind each of the six logical ports (4 LAN ports, WAN,
// processor), for boards that wire them in another order; map comes in as
// 0 to 5 and a generic board leaves it so.
void getPortMapping(int map[6]);

// Flash partitions (/proc/mtd): the number of the partition with that name
// ("mtd3: 00020000 00010000 \"nvram\"" is 3), -1 when there is none.
// mtd_number reads a text of that form.
int getMTD(const char *name);
int mtd_number(std::string_view proc_mtd, std::string_view name);

// LEDs: the platform's numbers (see led.cpp for which function each one
// is); actions 0 on, 1 off, 2 blink.  /sys/class/leds where present, else
// nothing.
void led_control(int led, int action);

// GPIO pins (/sys/class/gpio, exported on first use).  get_gpio: the pin's
// level, 0 or 1, or -1 when the board has no such pin.  set_gpio makes the
// pin an output at value (non-zero: high); nothing where there is none.
int get_gpio(int pin);
void set_gpio(int pin, int value);
