// What the board is: its model code, radios and hardware quirks.  This build
// runs on a generic board: no vendor model code, radios as the kernel shows
// them.
#pragma once

#include <cstddef>

int getRouterBrand();   // the board's model code; 0 for a generic board
int check_hw_type();    // the board's hardware type; 0 for a generic board
int check_now_boot();   // non-zero on boards whose boot loader forbids port priorities
int getdevicecount();   // radios present: phys in /sys/class/ieee80211 and legacy wifiN devices

// LEDs: the platform's numbers (see led.cpp for which function each one
// is); actions 0 on, 1 off, 2 blink.  /sys/class/leds where present, else
// nothing.
void led_control(int led, int action);

// GPIO pins (/sys/class/gpio, exported on first use).  get_gpio: the pin's
// level, 0 or 1, or -1 when the board has no such pin.  set_gpio makes the
// pin an output at value (non-zero: high); nothing where there is none.
int get_gpio(int pin);
void set_gpio(int pin, int value);
