/*
 * Answers every call with one line on standard error and status 1.
 */
#include <cstdio>

#include "framework/entry.h"

int nvram_cmd_main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  std::fputs("nvram: not built yet\n", stderr);
  return 1;
}
