// Writing files without following links: every file the system generates
// goes through here, with its mode set when it is created.
#pragma once

#include <string_view>
#include <sys/types.h>

// Writes text to path whole: a temporary file in the same directory, created
// with mode, then renamed over path.  A link at path is replaced, never
// followed.  0 on success, -1 on error (logged with the path).
int write_file_atomic(const char *path, std::string_view text, mode_t mode = 0644);
// Appends text to path, creating it with mode; refuses to follow a link at
// path.  0 on success, -1 on error.
int append_file(const char *path, std::string_view text, mode_t mode = 0644);
// Creates a directory (and its parents) with mode when missing; refuses a link
// at path.  0 on success or when it already is a directory.
int mkdir_p(const char *path, mode_t mode = 0755);
// Replaces whatever is at path with a symbolic link to target.
int symlink_force(const char *target, const char *path);
// write_file_atomic, skipped when path already is a regular file of ours
// (owned by this process's user, not writable by group or others, with
// exactly mode) holding exactly text: a rewrite with the same bytes leaves
// the file, and so the daemon that reads it, alone.  Returns 1 when the file
// was left as it was, 0 when it was written, -1 on error.
int write_file_if_changed(const char *path, std::string_view text, mode_t mode = 0644);
