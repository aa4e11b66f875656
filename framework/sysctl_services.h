// Kernel settings mirrored in the configuration store: applied at boot and
// removed from the store on request.
#pragma once

// Operations and routines the rest of the program calls.
void start_sysctl_cleanup();
void start_sysctl_config();
void write_sysctl_setting(const char *directory, const char *key, const char *name, void *ignored,
                          int cleanup);
