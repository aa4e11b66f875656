// The outside hotspot service's fixed endpoints, and the portals' built-in
// secrets.  The endpoints belong to the service the router joins; an image
// for a real service sets them here.  The secrets are build settings
// (CMakeLists.txt: HOTSPOT_SHARED_SECRET, CHILLI_DEFAULT_MACPASSWD),
// compiled into this file alone; either may be set empty, and then no
// secret is built in.
#include "services/hotspot/hotspot.h"

#ifndef HOTSPOT_SHARED_SECRET
#define HOTSPOT_SHARED_SECRET ""
#endif
#ifndef CHILLI_DEFAULT_MACPASSWD
#define CHILLI_DEFAULT_MACPASSWD ""
#endif
#ifndef HOTSPOT_CHECKALIVE_HOST
#define HOTSPOT_CHECKALIVE_HOST "checkalive.hotspot.invalid"
#endif

const HotspotService &hotspot_service() {
  static const HotspotService service = {
      "radius1.hotspot.invalid",
      "radius2.hotspot.invalid",
      HOTSPOT_SHARED_SECRET,
      "customer.hotspot.invalid",
      "hotspot.invalid",
      "HotSpot",
      // Registration and the hourly check-alive job reach the same service.
      HOTSPOT_CHECKALIVE_HOST,
      "payments.hotspot.invalid",
      {"192.0.2.0/25", "192.0.2.128/25", "198.51.100.0/24", "203.0.113.0/25",
       "203.0.113.128/25"},
      {".payments.invalid", ".checkout.invalid", ".hotspot.invalid"},
  };
  return service;
}

const char *chilli_default_macpasswd() { return CHILLI_DEFAULT_MACPASSWD; }
