// Configuration store: files, locking and the in-process snapshot.
//
// Files (all mode 0600, created that way):
//   <live>/shared   one page, mmap'ed by every process: the generation number
//                   of the live store (moved by every change) and the lock
//                   (flock) every writer holds.
//   <live>/store    the live store, replaced whole by rename on every change.
//   <live>/states   change records of nvram_states().
//   <commit>/store  the committed copy, fsync'ed file and directory.
// A store file is a header line then the entries (see nvram_internal.h).
//
// A process keeps the last store file it read (the snapshot, mapped) and the
// generation it belonged to.  Each read compares that generation with the
// shared page (one memory read) and reads the file again only when it moved.
// The first lookups scan the snapshot; a process that keeps looking up builds
// an index (and copies the file).  Values handed out are copied once and
// never freed, so pointers stay valid while the store changes.
//
// A writer takes the lock, catches up with the file when the generation
// moved, writes a temporary file, publishes the next generation and renames
// the file over the store: a kill at any instant leaves the old or the new
// file.  Every store file carries its generation, and a snapshot takes the
// number of the file it came from, so a reader never keeps an old file under
// a new number.
// Readers check a store file's header only (its length, its last entry, an
// entry count the body has room for): a one-lookup process must not touch the
// whole file.  Whatever a writer builds on, and whatever is committed, passes
// the full check (checksum and entry count) first, so damage is never carried
// into a new live file or into the committed copy.
// No live store (a boot) means starting from the committed copy; a damaged
// one is logged and replaced by the committed copy (or an empty store).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "framework/platform/files/fd.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"

namespace nvram_internal {
namespace {

constexpr const char kMagic[] = "NVRAM1";
constexpr size_t kSharedSize = 4096;
constexpr unsigned kScansBeforeIndex = 8;

// The generation sits in a page that processes share, so it has a width
// every router CPU loads and stores in one instruction: 32 bits.  (An 8-byte
// atomic on 32-bit MIPS or ARM may be a call into libatomic, which takes a
// lock in the calling process's own memory: nothing another process sees.)
// It moves by one per change and wraps at 2^32.  Generations are only ever
// compared for equality, which the wrap does not disturb: to be fooled, a
// process would have to sleep through exactly 2^32 changes between two reads.
using Generation = uint32_t;
static_assert(__atomic_always_lock_free(sizeof(Generation), nullptr),
              "the shared generation must be a plain load and store on the CPU");

struct Shared {
  Generation generation;
};

struct Slot {
  std::string_view value;
  const char *stable;
};

struct Handed {
  const char *text;
  size_t size;
};

struct State {
  std::string live_dir = NVRAM_LIVE_DIR;
  std::string commit_dir = NVRAM_COMMIT_DIR;
  bool initialized = false;
  Shared *shared = nullptr;
  int lock_fd = -1;
  pid_t lock_pid = 0;
  bool locked = false;
  bool repairing = false;  // refresh_locked() is at work (it logs)
  // The snapshot.
  bool loaded = false;
  bool verified = false;  // the snapshot passed the full check or was built here
  Generation generation = 0;
  std::string file;             // the snapshot's bytes when it was built here
  void *map = nullptr;          // or the store file, mapped read-only
  size_t map_size = 0;
  std::string_view body;
  size_t count = 0;
  unsigned scans = 0;
  bool indexed = false;
  std::unordered_map<std::string_view, Slot> index;
  // The copy handed out last, by key.
  std::unordered_map<std::string, Handed> handed;
};

// Every copy ever handed out: never freed, and kept reachable so that leak
// checkers see them as the deliberate process-long memory they are.
std::vector<char *> &kept_copies() {
  static std::vector<char *> *kept = new std::vector<char *>;
  return *kept;
}

// Never destroyed: exit handlers may still read the store.
State &st() {
  static State *s = new State;
  return *s;
}

std::string live_path(const char *name) { return st().live_dir + "/" + name; }
std::string commit_path(const char *name) { return st().commit_dir + "/" + name; }

// Creates dir mode 0700 (missing parents 0755).  Refuses anything but a real
// directory there, and a store directory that another user owns; one of
// ours that others could write to is closed first.
bool make_dir(const std::string &dir, mode_t mode = 0700) {
  struct stat sb;
  if (lstat(dir.c_str(), &sb) == 0) {
    if (!S_ISDIR(sb.st_mode)) return false;
    if (mode != 0700) return true;
    if (sb.st_uid != geteuid()) {
      orvane_loginfo("nvram", "%s belongs to another user: not used", dir.c_str());
      return false;
    }
    return (sb.st_mode & 077) == 0 || chmod(dir.c_str(), 0700) == 0;
  }
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dir(dir.substr(0, slash), 0755))
    return false;
  if (mkdir(dir.c_str(), mode) == 0) return true;
  return errno == EEXIST && lstat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

void sync_dir(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes head+body to dir/name through dir/name.tmp (mode 0600 from its
// creation; the caller holds the lock, so the temporary name is ours).  When
// publish is given, that generation goes into the shared page just before the
// rename (see write_live).
bool write_store_file(const std::string &dir, const char *name, std::string_view head,
                      std::string_view body, bool durable, const Generation *publish = nullptr) {
  std::string path = dir + "/" + name;
  std::string tmp = path + ".tmp";
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    orvane_loginfo("nvram", "cannot create %s: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = write_all(fd, head) && write_all(fd, body) && (!durable || fsync(fd) == 0);
  ok = (close(fd) == 0) && ok;
  if (ok && publish) __atomic_store_n(&st().shared->generation, *publish, __ATOMIC_RELEASE);
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    orvane_loginfo("nvram", "cannot write %s: %s", path.c_str(), std::strerror(errno));
    unlink(tmp.c_str());
    return false;
  }
  if (durable) sync_dir(dir);
  return true;
}

// 0 when read, -1 when missing, -2 on any other error.  Only a regular file
// is read: O_NONBLOCK keeps a FIFO put in its place from stalling the open.
int read_file(const std::string &path, std::string *out) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -1 : -2;
  struct stat sb;
  int rc = 0;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    rc = -2;
  } else {
    out->resize(static_cast<size_t>(sb.st_size));
    size_t got = 0;
    while (got < out->size()) {
      ssize_t n = read(fd, &(*out)[got], out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out->resize(got);
  }
  close(fd);
  return rc;
}

// The live directory sits in /tmp, where anyone may have made that name
// first: only a directory of ours that nobody else can write is used, and
// anything else there is moved aside and the directory made anew.
bool make_live_dir(const std::string &dir) {
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dir(dir.substr(0, slash), 0755))
    return false;
  return ensure_trusted_dir(dir.c_str(), 0700) == 0;
}

bool open_shared() {
  State &s = st();
  if (!make_live_dir(s.live_dir)) return false;
  std::string path = live_path("shared");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) ||
      (static_cast<size_t>(sb.st_size) < kSharedSize && ftruncate(fd, kSharedSize) != 0)) {
    close(fd);
    return false;
  }
  void *map = mmap(nullptr, kSharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return false;
  }
  s.shared = static_cast<Shared *>(map);
  s.lock_fd = fd;
  s.lock_pid = getpid();
  return true;
}

bool ready() {
  State &s = st();
  if (!s.initialized) {
    s.initialized = true;
    if (!open_shared())
      orvane_loginfo("nvram", "cannot open the live store in %s: %s", s.live_dir.c_str(),
                     std::strerror(errno));
  }
  return s.shared != nullptr;
}

Generation shared_generation() { return __atomic_load_n(&st().shared->generation, __ATOMIC_ACQUIRE); }

// The exclusive writer lock.  A forked child opens the file again: a flock
// belongs to the open file, which parent and child would otherwise share.
class Lock {
 public:
  Lock() {
    State &s = st();
    if (s.locked) {  // an outer call of this process holds it
      ok_ = true;
      return;
    }
    if (!ready()) return;
    if (s.lock_pid != getpid()) {
      close(s.lock_fd);
      s.lock_fd = open(live_path("shared").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      s.lock_pid = getpid();
      if (s.lock_fd < 0) return;
    }
    while (flock(s.lock_fd, LOCK_EX) != 0)
      if (errno != EINTR) return;
    ok_ = owner_ = true;
    s.locked = true;
  }
  ~Lock() {
    if (!owner_) return;
    st().locked = false;
    flock(st().lock_fd, LOCK_UN);
  }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool owner_ = false;
};

void drop_snapshot() {
  State &s = st();
  s.index.clear();
  s.indexed = false;
  s.scans = 0;
  s.body = {};
  if (s.map) munmap(s.map, s.map_size);
  s.map = nullptr;
  s.map_size = 0;
}

void set_snapshot(std::string &&file, std::string_view body, size_t count, Generation generation,
                  bool verified = true) {
  State &s = st();
  drop_snapshot();
  size_t offset = static_cast<size_t>(body.data() - file.data());
  s.file = std::move(file);
  s.body = std::string_view(s.file).substr(offset, body.size());
  s.count = count;
  s.generation = generation;
  s.loaded = true;
  s.verified = verified;
}

// A mapped store file as the snapshot.  Store files are never changed in
// place (writers rename a new one over them), so the mapping stays intact.
void set_snapshot_mapped(void *map, size_t size, std::string_view body, size_t count,
                         Generation generation, bool verified) {
  State &s = st();
  drop_snapshot();
  s.file.clear();
  s.file.shrink_to_fit();
  s.map = map;
  s.map_size = size;
  s.body = body;
  s.count = count;
  s.generation = generation;
  s.loaded = true;
  s.verified = verified;
}

void set_snapshot_text(std::string_view body, size_t count, Generation generation) {
  std::string head = header(generation, count, body);
  std::string file = head;
  file.append(body);
  std::string_view view = std::string_view(file).substr(head.size());
  set_snapshot(std::move(file), view, count, generation);
}

// Reads the committed copy into body/count; a damaged one is logged and an
// empty store used instead.
void load_committed(std::string *body, size_t *count) {
  body->clear();
  *count = 0;
  std::string path = commit_path("store");
  std::string file;
  int rc = read_file(path, &file);
  if (rc == -1) return;
  Parsed p;
  const char *why = "unreadable";
  if (rc == 0 && parse(file, &p, &why)) {
    body->assign(p.body);
    *count = p.count;
    return;
  }
  orvane_loginfo("nvram", "committed copy %s is damaged (%s): starting from an empty store",
                 path.c_str(), why);
}

// Replaces the live store (lock held) and makes it the snapshot.  The new
// generation is published before the rename: a reader that catches the old
// file under the new number sees the file's own number differ and reads
// again next time, and a writer killed in between leaves readers reading the
// file afresh (correct, only slower) until the next write.
bool write_live(std::string_view body, size_t count) {
  State &s = st();
  Generation next = shared_generation() + 1;
  std::string head = header(next, count, body);
  if (!write_store_file(s.live_dir, "store", head, body, false, &next)) return false;
  std::string file = head;
  file.append(body);
  std::string_view view = std::string_view(file).substr(head.size());
  set_snapshot(std::move(file), view, count, next);
  return true;
}

// Maps the live store (mapping, rather than reading, spares a one-lookup
// process touching fresh memory).  The snapshot takes the file's own
// generation.  full: the whole check (see parse), for a snapshot that will be
// written on.  0 when the snapshot is now that file, -1 when there is none,
// -2 when it is damaged (why says how).
int read_live(const char **why, bool full) {
  int fd = open(live_path("store").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = "unreadable";
    return errno == ENOENT ? -1 : -2;
  }
  struct stat sb;
  void *map = MAP_FAILED;
  *why = "unreadable";
  bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
  if (!regular) *why = "not a regular file";
  // Only a file of ours is the store; one that others could read is closed.
  if (regular && sb.st_uid == geteuid() && ((sb.st_mode & 077) == 0 || fchmod(fd, 0600) == 0)) {
    if (sb.st_size == 0) *why = "empty";
    else
      map = mmap(nullptr, static_cast<size_t>(sb.st_size), PROT_READ, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (map == MAP_FAILED) return -2;
  size_t size = static_cast<size_t>(sb.st_size);
  Parsed p;
  if (!parse(std::string_view(static_cast<const char *>(map), size), &p, why, full)) {
    munmap(map, size);
    return -2;
  }
  set_snapshot_mapped(map, size, p.body, p.count, p.generation, full);
  return 0;
}

// Brings the snapshot up to date and fully checked, for a write or a commit
// to build on; the lock is held.  A missing live store is rebuilt from the
// committed copy, and so is a damaged one after logging.
void refresh_locked() {
  State &s = st();
  Generation generation = shared_generation();
  if (s.loaded && s.verified && generation == s.generation) return;
  const char *why = "";
  int rc = read_live(&why, true);
  if (rc == 0) return;
  // Whatever the log reads meanwhile comes from the snapshot as it is.
  s.repairing = true;
  if (rc == -2)
    orvane_loginfo("nvram", "live store %s is damaged (%s): restoring the committed copy",
                   live_path("store").c_str(), why);
  std::string body;
  size_t count;
  load_committed(&body, &count);
  if (!write_live(body, count)) set_snapshot_text(body, count, generation);
  s.repairing = false;
}

// Brings the snapshot up to date for a reader.
void refresh() {
  State &s = st();
  if (s.repairing) return;
  // A process's first read needs only the file: the shared page matters from
  // the second read on, to tell whether the file changed since.  Most
  // processes read once.
  const char *why = "";
  if (!s.initialized && !s.loaded && read_live(&why, false) == 0) return;
  if (!ready()) {  // no live store to be had: the committed copy, read once
    if (s.loaded) return;
    s.repairing = true;
    std::string body;
    size_t count;
    load_committed(&body, &count);
    set_snapshot_text(body, count, 0);
    s.repairing = false;
    return;
  }
  Generation generation = shared_generation();
  if (s.loaded && generation == s.generation) return;
  if (read_live(&why, false) == 0) return;
  Lock lock;
  if (lock.ok()) {
    refresh_locked();
  } else if (!s.loaded) {
    set_snapshot_text({}, 0, generation);
  }
}

// Eight bytes as a little-endian word: byte j in bits 8j..8j+7 on any machine.
inline uint64_t load_le(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// The high bit of every byte of w that is zero (exact, no false hits).
inline uint64_t zero_bytes(uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }

size_t count_nuls(std::string_view text) {
  size_t n = 0, i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w = load_le(text.data() + i);
    n += static_cast<size_t>(((zero_bytes(w) >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); i++) n += text[i] == '\0';
  return n;
}

// Sixteen bytes at a time, with the compiler's vector types (SIMD where the
// machine has it, plain words elsewhere).
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

inline Bytes16 load16(const char *p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The entry "key=value\0" of key in body: its start, or null.  An entry of
// key shows as an '=' right after the key's last byte, with a NUL (or the
// body's start) the key's length before; that is tested sixteen positions at
// a time, and only the rare positions that pass are compared with the key.
const char *find_entry(std::string_view body, const char *key, size_t klen) {
  const char *p = body.data();
  const size_t size = body.size();
  if (klen == 0 || size <= klen) return nullptr;
  const unsigned char last = static_cast<unsigned char>(key[klen - 1]);
  auto entry_at = [&](size_t eq) -> const char * {  // eq >= klen
    size_t e = eq - klen;
    if (e > 0 && p[e - 1] != '\0') return nullptr;
    return std::memcmp(p + e, key, klen) == 0 ? p + e : nullptr;
  };
  if (p[klen] == '=')
    if (const char *e = entry_at(klen)) return e;
  const Bytes16 equals = Bytes16{} + static_cast<unsigned char>('=');
  const Bytes16 lasts = Bytes16{} + last;
  const Bytes16 nul = Bytes16{};
  size_t i = klen + 1;
  for (; i + 16 <= size; i += 16) {
    auto m = (load16(p + i) == equals) & (load16(p + i - 1) == lasts) &
             (load16(p + i - klen - 1) == nul);
    uint64_t half[2];
    std::memcpy(half, &m, sizeof half);
    if ((half[0] | half[1]) == 0) continue;
    for (size_t j = 0; j < 16; j++)
      if (m[j])
        if (const char *e = entry_at(i + j)) return e;
  }
  for (; i < size; i++)
    if (p[i] == '=' && static_cast<unsigned char>(p[i - 1]) == last)
      if (const char *e = entry_at(i)) return e;
  return nullptr;
}

std::string_view entry_value(const char *entry, size_t klen) {
  const char *v = entry + klen + 1;
  return std::string_view(v, std::strlen(v));
}

// A process that keeps looking up gets an index, and its own copy of a
// mapped file: it may live long, and a mapping would not survive someone
// cutting the file short in place.
void build_index() {
  State &s = st();
  if (s.map) {
    std::string copy(s.body);
    std::string_view view(copy);
    set_snapshot(std::move(copy), view, s.count, s.generation, s.verified);
  }
  s.index.clear();
  s.index.reserve(s.count);
  const char *p = s.body.data(), *end = p + s.body.size();
  while (p < end) {
    const char *e = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
    if (!e) break;
    const char *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(e - p)));
    if (eq && eq > p)
      s.index.emplace(std::string_view(p, static_cast<size_t>(eq - p)),
                      Slot{std::string_view(eq + 1, static_cast<size_t>(e - eq - 1)), nullptr});
    p = e + 1;
  }
  s.indexed = true;
}

// A copy of value that never moves: the one handed out last for key when it
// has the same content, else a new one.
const char *stabilize(std::string_view key, std::string_view value) {
  State &s = st();
  auto it = s.handed.find(std::string(key));
  if (it != s.handed.end() && it->second.size == value.size() &&
      std::memcmp(it->second.text, value.data(), value.size()) == 0)
    return it->second.text;
  char *copy = new char[value.size() + 1];
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  kept_copies().push_back(copy);
  Handed h{copy, value.size()};
  if (it != s.handed.end())
    it->second = h;
  else
    s.handed.emplace(std::string(key), h);
  return copy;
}

}  // namespace

bool valid_key(const char *key) {
  return key && *key && !std::strchr(key, '=') && !std::strchr(key, '\n');
}

const char *lookup(const char *key) {
  if (!valid_key(key)) return nullptr;
  refresh();
  State &s = st();
  size_t klen = std::strlen(key);
  if (s.indexed) {
    auto it = s.index.find(std::string_view(key, klen));
    if (it == s.index.end()) return nullptr;
    Slot &slot = it->second;
    if (!slot.stable) slot.stable = stabilize(it->first, slot.value);
    return slot.stable;
  }
  if (++s.scans >= kScansBeforeIndex) {
    build_index();
    return lookup(key);
  }
  const char *entry = find_entry(s.body, key, klen);
  if (!entry) return nullptr;
  return stabilize(std::string_view(key, klen), entry_value(entry, klen));
}

int put(const char *key, const char *value) {
  if (!valid_key(key)) return -1;
  Lock lock;
  if (!lock.ok()) return -1;
  refresh_locked();
  State &s = st();
  size_t klen = std::strlen(key);
  const char *entry = find_entry(s.body, key, klen);
  std::string_view old = entry ? entry_value(entry, klen) : std::string_view();
  if (entry && value && old == value) return 0;
  if (!entry && !value) return 0;
  std::string body;
  size_t before = entry ? static_cast<size_t>(entry - s.body.data()) : s.body.size();
  size_t after = entry ? before + klen + 1 + old.size() + 1 : s.body.size();
  size_t count = s.count - (entry ? 1 : 0);
  body.reserve(s.body.size() + klen + (value ? std::strlen(value) : 0) + 2);
  body.append(s.body.substr(0, before));
  if (value) {
    body.append(key, klen).append(1, '=').append(value).append(1, '\0');
    count++;
  }
  body.append(s.body.substr(after));
  return write_live(body, count) ? 0 : -1;
}

int clear_all() {
  Lock lock;
  if (!lock.ok()) return -1;
  return write_live({}, 0) ? 0 : -1;
}

int commit() {
  Lock lock;
  if (!lock.ok()) return -1;
  refresh_locked();
  State &s = st();
  bool fresh = access(s.commit_dir.c_str(), F_OK) != 0;
  if (!make_dir(s.commit_dir)) {
    orvane_loginfo("nvram", "cannot create %s: %s", s.commit_dir.c_str(), std::strerror(errno));
    return -1;
  }
  if (fresh) {
    size_t slash = s.commit_dir.rfind('/');
    if (slash != std::string::npos) sync_dir(slash ? s.commit_dir.substr(0, slash) : "/");
  }
  // Flash wears with every write: a copy that already holds these entries
  // stays as it is.
  std::string file;
  Parsed p;
  const char *why = "";
  if (read_file(commit_path("store"), &file) == 0 && parse(file, &p, &why) && p.body == s.body)
    return 0;
  std::string head = header(s.generation, s.count, s.body);
  return write_store_file(s.commit_dir, "store", head, s.body, true) ? 0 : -1;
}

std::string_view entries(size_t *count) {
  refresh();
  if (count) *count = st().count;
  return st().body;
}

// True when the records file already says what swap_record would make it
// say (set to this record, or no record at all): nothing to write, so no lock
// is needed.  The file is only ever replaced whole, so a read without the
// lock sees one version of it.  *differs is swap_record's result then.
static bool record_current(const std::string &name, const std::string *record, int *differs) {
  std::string file;
  Parsed p;
  const char *why = "";
  int rc = read_file(live_path("states"), &file);
  if (rc == -1) {
    *differs = 1;
    return !record;
  }
  if (rc != 0 || !parse(file, &p, &why)) return false;
  const char *entry = find_entry(p.body, name.c_str(), name.size());
  *differs = 1;
  if (!record) return !entry;
  if (!entry || entry_value(entry, name.size()) != *record) return false;
  *differs = 0;
  return true;
}

int swap_record(const std::string &name, const std::string *record) {
  if (!valid_key(name.c_str()) || name.size() != std::strlen(name.c_str())) return -1;
  // A start whose keys did not change (the common case) only reads.
  int differs = 0;
  if (ready() && record_current(name, record, &differs)) return differs;
  Lock lock;
  if (!lock.ok()) return -1;
  State &s = st();
  std::string path = live_path("states"), file;
  Parsed p;
  const char *why = "unreadable";
  int rc = read_file(path, &file);
  if (rc != -1 && (rc != 0 || !parse(file, &p, &why))) {
    orvane_loginfo("nvram", "change records %s are damaged (%s): starting afresh", path.c_str(), why);
    p = Parsed();
  }
  const char *entry = find_entry(p.body, name.c_str(), name.size());
  std::string_view old = entry ? entry_value(entry, name.size()) : std::string_view();
  differs = (!entry || !record || old != *record) ? 1 : 0;
  if (record && !differs) return 0;
  if (!record && !entry) return 1;
  std::string body;
  size_t before = entry ? static_cast<size_t>(entry - p.body.data()) : p.body.size();
  size_t after = entry ? before + name.size() + 1 + old.size() + 1 : p.body.size();
  size_t count = p.count - (entry ? 1 : 0);
  body.append(p.body.substr(0, before));
  if (record) {
    body.append(name).append(1, '=').append(*record).append(1, '\0');
    count++;
  }
  body.append(p.body.substr(after));
  std::string head = header(0, count, body);
  if (!write_store_file(s.live_dir, "states", head, body, false)) return -1;
  return differs;
}

uint64_t checksum(std::string_view body) {
  // Four independent lanes of a multiply-xor hash: a few µs for 100 KB.
  uint64_t lane[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                      0x27d4eb2f165667c5ULL ^ body.size()};
  constexpr uint64_t mul = 0x100000001b3ULL * 0x9e3779b1ULL + 1;
  size_t i = 0;
  for (; i + 32 <= body.size(); i += 32)
    for (int k = 0; k < 4; k++) {
      uint64_t w = load_le(body.data() + i + 8 * k);
      lane[k] = (lane[k] ^ w) * mul;
      lane[k] ^= lane[k] >> 31;
    }
  uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
  for (; i < body.size(); i++) {
    h = (h ^ static_cast<unsigned char>(body[i])) * mul;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

std::string header(uint32_t generation, size_t count, std::string_view body) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %" PRIu32 " %zu %zu %016" PRIx64 "\n", kMagic, generation,
                count, body.size(), checksum(body));
  return line;
}

bool parse(std::string_view file, Parsed *out, const char **why, bool full) {
  size_t nl = file.find('\n');
  if (nl == std::string_view::npos || nl >= 120) {
    *why = file.empty() ? "empty" : "no header";
    return false;
  }
  char line[128], magic[8];
  std::memcpy(line, file.data(), nl);
  line[nl] = '\0';
  unsigned long long generation, count, size, sum;
  int used = 0;
  if (std::sscanf(line, "%7s %llu %llu %llu %llx%n", magic, &generation, &count, &size, &sum,
                  &used) != 5 ||
      static_cast<size_t>(used) != nl || std::strcmp(magic, kMagic) != 0) {
    *why = "bad header";
    return false;
  }
  std::string_view body = file.substr(nl + 1);
  if (body.size() != size) {
    *why = body.size() < size ? "truncated" : "wrong length";
    return false;
  }
  // Every entry takes three bytes at least ("k=" and its NUL): a count the
  // body has no room for is damage, and must never size an allocation.
  if (count > size / 3) {
    *why = "bad entry count";
    return false;
  }
  if (full && checksum(body) != sum) {
    *why = "bad checksum";
    return false;
  }
  if ((!body.empty() && body.back() != '\0') || (full && count_nuls(body) != count)) {
    *why = "bad entries";
    return false;
  }
  out->generation = static_cast<uint32_t>(generation);
  out->count = static_cast<size_t>(count);
  out->body = body;
  return true;
}

}  // namespace nvram_internal

void nvram_use_dirs_for_tests(const char *live_dir, const char *commit_dir) {
  using nvram_internal::st;
  nvram_internal::State &s = st();
  nvram_internal::drop_snapshot();
  if (s.shared) munmap(s.shared, nvram_internal::kSharedSize);
  if (s.lock_fd >= 0) close(s.lock_fd);
  std::string live = live_dir, commit = commit_dir;
  s = nvram_internal::State();
  s.live_dir = live;
  s.commit_dir = commit;
}
