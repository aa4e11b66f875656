// Daemon control: stopping and reloading daemons by their process name, and
// store writes that change nothing when the value is already there.
#pragma once

// Operations and routines the rest of the program calls.
int stop_process(const char *name, const char *description);  // 1 when one was running
int reload_daemon(const char *name);                           // 0 when one was found
int nvram_set_if_changed(const char *key, const char *value);  // value null: unset
