// Configuration store: the calls the services use, built on the store's
// lookup and put (nvram.cpp).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"

namespace {

// Integers are stored as decimal text.
std::string decimal(int n) { return std::to_string(n); }

// Reads the leading decimal number as strtol does: "12abc" gives 12, while null, "" and "abc" give
// 0. A caller cannot tell a stored 0 from text that is no number.
int to_int(const char *text) {
  if (!text) return 0;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text) return 0;
  // Where long has 64 bits the cast alone would drop the high half, so that "4294967297" read as
  // 1; clamped, it reads as 2147483647. Where long is as narrow as int, strtol has already stopped
  // at the limit.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

std::string vformat(const char *fmt, va_list ap) {
  char small[256];
  va_list copy;
  // The first pass uses up its argument list, so it gets the copy and leaves ap fresh for the
  // second pass below.
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&big[0], big.size(), fmt, ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

// The key of a printf-style call, as the local std::string `name`.
#define FORMAT_KEY(fmt, name)          \
  va_list ap;                          \
  va_start(ap, fmt);                   \
  std::string name = vformat(fmt, ap); \
  va_end(ap)

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> words_of(const char *text) {
  std::vector<std::string> out;
  const char *p = text ? text : "";
  while (*p) {
    while (*p && is_blank(*p)) p++;
    const char *start = p;
    while (*p && !is_blank(*p)) p++;
    if (p > start) out.emplace_back(start, static_cast<size_t>(p - start));
  }
  return out;
}

// Writes the value to path whole, mode 0600 (values may be keys or
// passwords); a link at path is replaced, never followed.
int write_value_file(const char *path, const char *key) {
  if (!path || !*path || !key) return -1;
  return write_file_atomic(path, nvram_safe_get(key), 0600) == 0 ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading.

const char *nvram_get(const char *key) { return nvram_internal::lookup(key); }

const char *nvram_safe_get(const char *key) {
  const char *v = nvram_internal::lookup(key);
  return v ? v : "";
}

int nvram_geti(const char *key) { return to_int(nvram_internal::lookup(key)); }
bool nvram_exists(const char *key) { return nvram_internal::lookup(key) != nullptr; }
bool nvram_empty(const char *key) { return *nvram_safe_get(key) == '\0'; }

bool nvram_match(const char *key, const char *text) {
  return std::strcmp(nvram_safe_get(key), text ? text : "") == 0;
}

// Compares texts, not numbers: a stored "01" does not match 1, though nvram_geti() reads it as 1.
bool nvram_matchi(const char *key, int n) { return nvram_match(key, decimal(n).c_str()); }

// Not the opposite of nvram_match(): for an unset key this is false whatever the text, so with "x"
// both calls return false.
bool nvram_invmatch(const char *key, const char *text) {
  const char *v = nvram_internal::lookup(key);
  return v && std::strcmp(v, text ? text : "") != 0;
}

bool nvram_invmatchi(const char *key, int n) { return nvram_invmatch(key, decimal(n).c_str()); }

// Only a whole word counts: "lan" is not found in "vlan1 wan". A word with a blank in it can never
// match.
bool nvhas(const char *key, const char *word) {
  if (!word || !*word) return false;
  for (const std::string &w : words_of(nvram_safe_get(key)))
    if (w == word) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Reading with a default.

const char *nvram_default_get(const char *key, const char *def) {
  const char *v = nvram_internal::lookup(key);
  if (v) return v;
  if (!def) return "";
  // The default is stored, so a first read also changes the store. It is looked up again because
  // the store's pointer stays valid until the process exits, while def lasts only as long as the
  // caller keeps it.
  if (nvram_set(key, def) == 0) {
    v = nvram_internal::lookup(key);
    if (v) return v;
  }
  return def;
}

int nvram_default_geti(const char *key, int def) {
  // The temporary decimal text lives until the end of this whole expression, so to_int() can still
  // read it when nvram_default_get() hands back def itself.
  return to_int(nvram_default_get(key, decimal(def).c_str()));
}

bool nvram_default_match(const char *key, const char *text, const char *def) {
  return std::strcmp(nvram_default_get(key, def), text ? text : "") == 0;
}

bool nvram_default_matchi(const char *key, int n, int def) {
  return std::strcmp(nvram_default_get(key, decimal(def).c_str()), decimal(n).c_str()) == 0;
}

// ---------------------------------------------------------------------------
// Keys built printf-style.

const char *nvram_nget(const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  // key dies on return, but the result does not point into it: it is the store's own text or the
  // constant "".
  return nvram_safe_get(key.c_str());
}

int nvram_ngeti(const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_geti(key.c_str());
}

bool nvram_nmatch(const char *text, const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_match(key.c_str(), text);
}

int nvram_nset(const char *value, const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_set(key.c_str(), value);
}

int nvram_nseti(int n, const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_seti(key.c_str(), n);
}

const char *nvram_default_nget(const char *def, const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_default_get(key.c_str(), def);
}

int nvram_default_ngeti(int def, const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_default_geti(key.c_str(), def);
}

bool nvram_default_nmatchi(int n, int def, const char *fmt, ...) {
  FORMAT_KEY(fmt, key);
  return nvram_default_matchi(key.c_str(), n, def);
}

// The prefix comes second but leads the key: ("mtu", "wan0") reads "wan0_mtu".
const char *nvram_prefix_get(const char *name, const char *prefix) {
  std::string key = std::string(prefix ? prefix : "") + "_" + (name ? name : "");
  return nvram_safe_get(key.c_str());
}

// ---------------------------------------------------------------------------
// Writing.

int nvram_set(const char *key, const char *value) { return nvram_internal::put(key, value); }
int nvram_seti(const char *key, int n) { return nvram_internal::put(key, decimal(n).c_str()); }
int nvram_unset(const char *key) { return nvram_internal::put(key, nullptr); }

int nvram_safe_unset(const char *key) {
  return nvram_exists(key) ? nvram_internal::put(key, nullptr) : 0;
}

int nvram_clear() { return nvram_internal::clear_all(); }
int nvram_commit() { return nvram_internal::commit(); }

// A grandchild commits, so that nobody has to collect it; the child is
// collected at once.  The committed copy is replaced by rename, so neither
// this process's later changes nor a kill can tear it.
int nvram_async_commit() {
  pid_t child = fork();
  if (child < 0) return nvram_commit();
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) _exit(nvram_commit() == 0 ? 0 : 1);
    // Exit status 0 normally means just that the grandchild was started: its own result reaches
    // nobody. If the second fork fails, the child commits itself and reports how that went.
    _exit(grandchild < 0 ? (nvram_commit() == 0 ? 0 : 1) : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// The whole store.

size_t nvram_size() {
  size_t count = 0;
  // One more than the entries take, for the closing NUL of nvram_getall(): this is the smallest
  // buffer it accepts for the same content.
  return nvram_internal::entries(&count).size() + 1;
}

size_t nvram_count() {
  size_t count = 0;
  nvram_internal::entries(&count);
  return count;
}

// Each entry keeps its own NUL and one more ends the list: a=1 and b=2 take 8 bytes, so size must
// be at least 9. A buffer that is too small is left untouched.
int nvram_getall(char *buffer, size_t size) {
  std::string_view body = nvram_internal::entries(nullptr);
  if (!buffer || size < body.size() + 1) return -1;
  std::memcpy(buffer, body.data(), body.size());
  buffer[body.size()] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// A value into a file, or onto a stream.

int write_nvram(const char *path, const char *key) { return write_value_file(path, key); }
int writenvram(const char *key, const char *path) { return write_value_file(path, key); }
int nvram2file(const char *key, const char *path) { return write_value_file(path, key); }

int fwritenvram(const char *key, FILE *stream) {
  if (!stream || !key) return -1;
  const char *value = nvram_safe_get(key);
  size_t size = std::strlen(value);
  return std::fwrite(value, 1, size, stream) == size ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Change records: per list, the current values, each as "<length>:<value>"
// so that no value can run into the next.

namespace {

// Values "1" and "23" give "1:12:23", "12" and "3" give "2:121:3"; joined bare, both would be
// "123". An unset key and an empty one are recorded alike, as "0:".
std::string record_of(const std::vector<std::string> &keys) {
  std::string record;
  for (const std::string &k : keys) {
    const char *v = nvram_safe_get(k.c_str());
    record += std::to_string(std::strlen(v));
    record += ':';
    record += v;
  }
  return record;
}

// Records of a list are kept under its words joined by single blanks.
std::string list_name(const std::vector<std::string> &keys) {
  std::string name = "list:";
  for (size_t i = 0; i < keys.size(); i++) name += (i ? " " : "") + keys[i];
  return name;
}

}  // namespace

// Returns 1 when a value differs from the last call with this list, and also on the first call or
// an error. A successful call stores the current values, so a second one straight after it returns
// 0.
int nvram_states(const char *list) {
  std::vector<std::string> keys = words_of(list);
  std::string record = record_of(keys);
  int rc = nvram_internal::swap_record(list_name(keys), &record);
  return rc == 0 ? 0 : 1;
}

// With the record gone, the next nvram_states() for the list returns 1 even if no value changed.
void nvram_delstates(const char *list) {
  nvram_internal::swap_record(list_name(words_of(list)), nullptr);
}

int nvram_state_change(const char *key) {
  if (!key) return 1;
  std::string record = record_of({key});
  int rc = nvram_internal::swap_record(std::string("key:") + key, &record);
  return rc == 0 ? 0 : 1;
}
