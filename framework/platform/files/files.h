// Plain files and kernel settings under /proc and /sys.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Files and kernel settings.  The writers return 0 on success, -1 on error.
bool f_exists(const char *path);  // anything there (links followed)
// Writes a generated file whole (atomically, mode 0644, a link at path is
// replaced, never followed); paths under /proc, /sys and /dev go through
// writeproc.  Use write_file_atomic (safefile.h) for files with secrets.
int buf_to_file(const char *path, const char *text);
// Writes text (as it is, no newline added) into an existing file: never
// creates one (a plain file is rewritten whole).  A short or refused write
// is an error.
int writeproc(const char *path, const char *text);
// writeproc, skipped when the file already holds the same value (the same
// words, whatever blanks, tabs and line ends separate them).  1 when it was
// left as it was, 0 when written, -1 on error.
int writeproc_if_changed(const char *path, const char *text);
// name: "net.ipv4.ip_forward" (dots separate) or, once it holds a '/', a
// path whose dots are literal ("net/ipv4/conf/eth0.1/rp_filter").  Empty,
// "." and ".." components are refused.
int writeprocsys(const char *name, const char *text);     // under /proc/sys/
int writeprocsysnet(const char *name, const char *text);  // under /proc/sys/net/
int writevaproc(const char *text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int writeint(const char *path, int n);
std::string file_to_string(const char *path);  // "" when unreadable
// The names in dir that start with prefix, as a shell's "dir/prefix*"
// finds them: none starting with '.', in name order.  Empty when dir
// cannot be read.
std::vector<std::string> dir_entries(const char *dir, std::string_view prefix = "");
// Whether the persistent flash file system is mounted at /jffs.
bool jffs_mounted();
// Reads the time zone again (TZ, else /etc/localtime), for this process and
// what it starts.
void update_timezone();
// t as local time in that zone, as localtime_r gives it (the zone is read
// on first use); tm_zone is empty.
struct tm local_time(time_t t);

// Calls callback(directory, key, file name, nullptr, cleanup) for each
// kernel setting under /proc/sys that can be read and written and whose
// configuration key the store holds, in key order; directory is its full
// directory path ("/proc/sys/net/ipv4"), key the configuration key that
// mirrors it: the path below /proc/sys with '/' replaced by '.'
// ("net.ipv4.ip_forward").  Write-only triggers, read-only values and
// fs/binfmt_misc are left out.
using sysctl_callback = void (*)(const char *directory, const char *key, const char *name,
                                 void *ignored, int cleanup);
void sysctl_apply(int cleanup, sysctl_callback callback);
