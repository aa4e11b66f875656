// Actions on the whole host: mounts, device nodes, the kernel log level,
// the clock, the host and domain names.  Each runs the program that does it
// (mount, mknod, dmesg, date), so that a test sandbox, which replaces those
// programs by recording stubs, sees the call and the machine stays as it
// was; the names, which a UTS namespace keeps apart, are set directly.
// Results: 0 on success, otherwise the program's exit status or -1.
#pragma once

#include <sys/types.h>

// mount [-t type] [-o options] [source] target; null or "" words are left
// out ("mount -o remount,rw /" is mount_fs(nullptr, nullptr, "/",
// "remount,rw")).
int mount_fs(const char *type, const char *source, const char *target, const char *options);
// A character device node with permissions perms (the file type is implied).
// Output discarded: a node that is already there is no error worth a line.
int make_char_device(const char *path, int major, int minor, mode_t perms);
// The console log level (klogctl action 8): 1 to 8.
int set_console_loglevel(int level);
// The system clock to seconds since the epoch.
int set_system_clock(long seconds);
// sethostname/setdomainname, cut to the kernel's 64 bytes.
int set_host_name(const char *name);
int set_domain_name(const char *name);
