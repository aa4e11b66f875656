// Files in shared directories.  /tmp is writable by every local user, and
// the router runs daemons under other users; a file someone else planted
// there must never be read, run or trusted as if it were ours.
//
// The rule, in one place: whatever the program reads, runs or trusts under a
// shared directory must be a regular file (or directory) owned by this
// process's user (root on the router) and not writable by group or others.
// It is opened with O_NOFOLLOW|O_NONBLOCK (a link is not followed, a FIFO
// does not block) and checked with fstat after the open.  Anything else is
// logged and moved aside ("<path>.untrusted.<random>") so that the name can
// be made again; everything the program creates there gets an unpredictable
// name with O_EXCL.  State only the program needs (locks, message files,
// temporary rule files) lives in private_dir(), a directory only root can
// enter.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "framework/platform/files/fd.h"

// Opens path read-only when it is a trusted regular file.  Returns the
// descriptor, or -1: errno ENOENT when nothing is there (not logged), EPERM
// when something untrusted was there (logged and moved aside), another
// errno when the open failed.
int open_trusted(const char *path);
// The whole content of a trusted regular file into out (at most max bytes;
// more is an error).  false when missing, untrusted or unreadable.
bool read_trusted(const char *path, std::string *out, size_t max = 1 << 20);
// Whether path is a trusted regular file (for a script about to be run).
// An untrusted one is logged and moved aside; a missing one is just false.
bool is_trusted_file(const char *path);
// Makes path a trusted directory with mode: created when missing; when a
// link, a file, or a directory of another user or writable by others is
// there, it is logged, moved aside and made again.  0 on success.
int ensure_trusted_dir(const char *path, mode_t mode);

// The program's private state directory ("/tmp/.service", mode 0700),
// made trusted on first use.  Returns its path, or null when it cannot be
// made.
const char *private_dir();

// Creates a new file in dir with an unpredictable name "<prefix>XXXXXXXX"
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode set exactly), trying until one is free
// (decoys planted under guessable names cost the attacker, not us).
// Returns the descriptor and sets *path, or -1.
int create_unique(const char *dir, const char *prefix, mode_t mode, std::string *path);

// The same for a symbolic link to target (symlink(2) never reuses a name
// either).  0 with *path set, or -1.
int create_unique_link(const char *target, const char *dir, const char *prefix,
                       std::string *path);

// Moves whatever is at path aside as "<path>.untrusted.<random>" and logs
// why; removes it when it cannot be moved.  For callers that found a bad
// file by other means.
void move_aside(const char *path, const char *why);

// A file of private_dir() under an unpredictable name "<prefix>XXXXXXXX",
// mode 0600, removed when it goes out of scope (unless path was cleared):
// the input or the messages of a program while it runs.
struct PrivateFile {
  std::string path;
  Fd fd;
  explicit PrivateFile(const char *prefix);
  ~PrivateFile();
  PrivateFile(const PrivateFile &) = delete;
  PrivateFile &operator=(const PrivateFile &) = delete;
  bool ok() const { return fd.fd >= 0; }
  // Replaces the whole content.
  bool rewrite(std::string_view text);
  // The whole content.
  std::string text() const;
};
