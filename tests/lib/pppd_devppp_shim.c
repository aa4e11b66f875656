/* LD_PRELOAD shim for checking pppd option files without kernel PPP
 * support: opening /dev/ppp opens /dev/null instead, so that
 * `pppd file F pty true dryrun` gets past the PPPoE plugin's kernel check
 * and finishes parsing.  Only ever used by tests, inside the sandbox.
 *
 *   cc -shared -fPIC -o shim.so pppd_devppp_shim.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

typedef int (*open_fn)(const char *, int, ...);

static const char *mapped(const char *path) {
    return (path && strcmp(path, "/dev/ppp") == 0) ? "/dev/null" : path;
}

static int forward(const char *symbol, const char *path, int flags, va_list ap) {
    open_fn real = (open_fn)dlsym(RTLD_NEXT, symbol);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = (mode_t)va_arg(ap, int);
    return real(mapped(path), flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = forward("open", path, flags, ap);
    va_end(ap);
    return fd;
}

int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = forward("open64", path, flags, ap);
    va_end(ap);
    return fd;
}
