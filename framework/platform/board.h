// What the board is: its model code, radios and hardware quirks.  This build
// runs on a generic board: no vendor model code, radios as the kernel shows
// them.
#pragma once

#include <cstddef>

int getRouterBrand();   // the board's model code; 0 for a generic board
int check_hw_type();    // the board's hardware type; 0 for a generic board
int check_now_boot();   // non-zero on boards whose boot loader forbids port priorities
int getdevicecount();   // wireless devices present (/sys/class/ieee80211)

// Word lists held in fixed buffers.
// Appends word to the blank-separated text in list (size bytes), cut to fit.
char *strspcattach(char *list, size_t size, const char *word);
bool strhas(const char *list, const char *word);  // word is one of list's words
