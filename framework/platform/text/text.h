// Bounded text in fixed buffers.
#pragma once

#include <cstddef>

// ---------------------------------------------------------------------------
// Bounded text.
void *orvane_malloc(size_t size);  // aborts with a log line when out of memory
int orvane_snprintf(char *buffer, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Appends text, the result bounded by the whole size of buffer.
char *orvane_strncat(char *buffer, size_t size, const char *text);
