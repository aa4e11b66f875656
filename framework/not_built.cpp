// Stand-ins for operations that the service table names before their
// service is written.  Every row of the table is built, so none is listed
// here now.  A row added ahead of its service gets its operations declared
// in service_ops.h and a weak stand-in here for each, for example
//
//   WEAK void start_foo() { not_built("foo", "start"); }
//   WEAK int foo_main(int, char **) { return not_built("foo", "main"), 1; }
//
// A stand-in says that its operation is not written yet and changes
// nothing.  The service's real definition replaces it when the program is
// linked, and cmake/check_stand_ins.sh fails the build while both exist
// (whatever their signatures), so writing the service deletes its stand-ins
// and this file lists what remains.
#include "framework/not_built.h"
#include "framework/service_ops.h"

#include <cstdio>

#include "framework/platform/shutils.h"

#define WEAK __attribute__((weak))

void not_built(const char *service, const char *operation) {
  std::fprintf(stderr, "%s: %s is not built yet\n", service, operation);
  orvane_loginfo(service, "%s is not built yet", operation);
}
