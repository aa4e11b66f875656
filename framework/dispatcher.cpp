#include <cstdio>

#include "framework/entry.h"

int service_main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  std::puts("service: dispatcher not built yet");
  return 0;
}
