// Data files of the repository's data/ folder, compiled into the program by
// the build (cmake/embed.cmake).  Each is NUL-terminated; _size excludes the
// NUL.
#pragma once

#define DECLARE_EMBEDDED(symbol)   \
  extern const char symbol[];     \
  extern const unsigned long symbol##_size;

DECLARE_EMBEDDED(embedded_defaults_txt)
