// The services the shaper knows by name are the router's one list.
#include "qos/shaper.h"

const std::vector<FilterService> &get_filters_list() { return filter_services(); }
