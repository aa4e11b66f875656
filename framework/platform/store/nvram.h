// Configuration store: text values under text keys, shared by every process
// of the router.
//
// The live store sits on a RAM file system and is seen by all processes at
// once; nvram_commit() copies it to persistent storage, and the first access
// after a boot (no live store yet) starts from that committed copy.  Values
// are text with any byte but NUL; an unset key reads "".
//
// Pointers returned by the getters stay valid, with unchanged content, until
// the process exits, even when the key is set again afterwards.
//
// Keys are non-empty and hold no '=' and no newline (setting such a key
// fails).  Store files are mode 0600: only root reads the store.  The calls
// are meant for single-threaded processes (a forked child is fine).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Where the store lives; both are overridable at build time.
#ifndef NVRAM_LIVE_DIR
#define NVRAM_LIVE_DIR "/tmp/.nvram"
#endif
#ifndef NVRAM_COMMIT_DIR
#define NVRAM_COMMIT_DIR "/jffs/nvram"
#endif

// For unit tests only: puts the live store and the committed copy in other
// directories and forgets everything this process had loaded.
void nvram_use_dirs_for_tests(const char *live_dir, const char *commit_dir);

// Reading.
const char *nvram_safe_get(const char *key);  // never null
const char *nvram_get(const char *key);       // null when unset
int nvram_geti(const char *key);              // 0 when unset or not a number
bool nvram_exists(const char *key);           // set, even to ""
bool nvram_empty(const char *key);            // value is ""
bool nvram_match(const char *key, const char *text);
bool nvram_matchi(const char *key, int n);
bool nvram_invmatch(const char *key, const char *text);  // set and differs
bool nvram_invmatchi(const char *key, int n);
bool nvhas(const char *key, const char *word);  // word is one of the value's words

// Reading with a default: an unset key is given the default in the live store
// (not committed), so that every later reader sees the same value.
const char *nvram_default_get(const char *key, const char *def);
int nvram_default_geti(const char *key, int def);
bool nvram_default_match(const char *key, const char *text, const char *def);
bool nvram_default_matchi(const char *key, int n, int def);

// Keys built printf-style.
const char *nvram_nget(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int nvram_ngeti(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool nvram_nmatch(const char *text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int nvram_nset(const char *value, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int nvram_nseti(int n, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
const char *nvram_default_nget(const char *def, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
int nvram_default_ngeti(int def, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool nvram_default_nmatchi(int n, int def, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
const char *nvram_prefix_get(const char *name, const char *prefix);  // "<prefix>_<name>"

// Writing.  nvram_set(key, nullptr) unsets.  Return 0 on success, -1 on error.
int nvram_set(const char *key, const char *value);
int nvram_seti(const char *key, int n);
int nvram_unset(const char *key);
int nvram_safe_unset(const char *key);  // unset only when set
int nvram_clear();                      // remove every key
int nvram_commit();                     // persisted when it returns
int nvram_async_commit();               // persisted in the background

// The whole store.
size_t nvram_size();  // bytes nvram_getall() needs
// Every entry as "key=value\0", then an empty text; -1 when it does not fit.
int nvram_getall(char *buffer, size_t size);
size_t nvram_count();

// A value into a file, or onto a stream.  0 on success, -1 on error.
int write_nvram(const char *path, const char *key);
int writenvram(const char *key, const char *path);
int nvram2file(const char *key, const char *path);
int fwritenvram(const char *key, FILE *stream);

// Change records.  nvram_states(list): non-zero when any key of the blank-
// separated list has a value other than the one recorded for this list, or
// nothing is recorded; then records the current values.  The same list in
// other blanks is the same list.  nvram_state_change(key): the same for one
// key, recorded apart from the lists.  Records outlive the process (they live
// beside the live store, are never committed and are not entries).
int nvram_states(const char *list);
void nvram_delstates(const char *list);
int nvram_state_change(const char *key);

// Factory defaults compiled into the program.
struct nvram_tuple {
  const char *name;
  const char *value;
};
// The table, ended by a null name.  Stays valid until free_defaults().
const nvram_tuple *load_defaults();
void free_defaults();
// Value of a factory default, or null when the table has none.
const char *nvram_factory_default(const char *key);

// Path the daemon `service` reads its configuration file `file` from: the
// user's override /jffs/etc/<file> when that is a regular file, otherwise the
// file the system writes, /tmp/<file>.  Written into buffer (size bytes) and
// returned; "" when file is not a plain file name or the path does not fit.
char *getdefaultconfig(const char *service, char *buffer, size_t size, const char *file);
