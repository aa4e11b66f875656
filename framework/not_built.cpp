// Stand-ins for the operations that are not written yet.  Each one says so
// on standard error and in the log and changes nothing; a main entry that is
// not written returns 1.  A real definition elsewhere in the program replaces
// its stand-in when the program is linked, so this file lists what remains.
#include "framework/not_built.h"
#include "framework/service_ops.h"

#include <cstdio>

#include "framework/platform/shutils.h"

#define WEAK __attribute__((weak))



// Routines that fixed rows of the table call.

// Shared routines of services not written yet.

void not_built(const char *service, const char *operation) {
  std::fprintf(stderr, "%s: %s is not built yet\n", service, operation);
  orvane_loginfo(service, "%s is not built yet", operation);
}
