// Logging to the system log.
#pragma once

#include <cstdarg>

// ---------------------------------------------------------------------------
// Logging.  orvane_loginfo goes to the system log (facility daemon) with the
// tag; orvane_debug (tag "debug<category>", priority debug) only when the
// configuration key "console_debug" is 1 or the category's number is one of
// the words of "debug_categories"; when console_debug is 1 and standard error
// is a terminal, the line is shown there too.
void orvane_loginfo(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void orvane_debug(int category, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void orvane_logstart(const char *service, int result);
// One line to the system log under tag and to standard error as "tag: line",
// for the steps whose caller watches the console as well.
void orvane_vlogsay(const char *tag, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
