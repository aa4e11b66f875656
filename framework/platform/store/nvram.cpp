// Configuration store: files, locking and the in-process snapshot.
//
// Files (all mode 0600, created that way):
//   <live>/shared   one page, mmap'ed by every process: the generation number
//                   of the live store (moved by every change), the mark of
//                   the store file the last writer left whole, and the lock
//                   (flock) every writer holds.
//   <live>/store    the live store: a snapshot of every entry, then the
//                   changes made since, appended one by one (the journal).
//   <live>/states   change records of nvram_states().
//   <commit>/store  the committed copy, in the same form, fsync'ed.
// A store file is a header line, the snapshot's entries and the changes
// (see nvram_internal.h).
//
// A change appends one record to the live store: a set costs what its
// record costs, not a rewrite of every entry.  When the changes outgrow an
// eighth of the snapshot (8 to 32 KiB), the next change folds them in:
// a new file with the snapshot only is written and renamed over the store.
// Each record carries its length, the generation it published and a
// checksum: a writer killed while appending leaves a torn record at the end,
// which every reader ignores and the next writer cuts off before it appends.
//
// A process keeps the last store file it read (the snapshot, mapped, and
// the changes) and the generation it belonged to.  Each read compares that
// generation with the shared page (one memory read) and, when it moved,
// reads only the changes appended since (or the whole file again when it
// was replaced).  The first lookups scan; a process that keeps looking up
// builds an index (and copies the file).  Values handed out are copied once
// and never freed, so pointers stay valid while the store changes.
//
// A writer takes the lock, catches up with the file, publishes the next
// generation and then appends (or renames a folded file into place): a kill
// at any instant leaves the old or the new state.  A snapshot takes the
// generation of the file it came from, or of its last change, so a reader
// never keeps an old state under a new number.
// Readers check a store file's header only (its length, its last entry, an
// entry count the body has room for), and each change's checksum: a
// one-lookup process must not touch the whole file.  Whatever a writer
// builds a new file on (a fold, a repair, a commit of the whole file) passes
// the full check (checksum and entry count) first, so damage is never carried
// into a new live file or into the committed copy.  An append, and a commit
// that continues the committed copy, write only changes, each checked by its
// own checksum; they need the full check only of a file other than the one
// the last writer left: the shared page keeps that file's identity, size,
// change time and header (the mark), which any other write to it changes.
// A commit writes only what the committed copy lacks: when it holds the same
// snapshot and the first of the changes, the rest are appended to it (and
// nothing at all when they leave every value as it is committed); otherwise
// it is replaced whole.  A boot copies it as it stands, so that the commits
// after it go on appending.
// No live store (a boot) means starting from the committed copy; a damaged
// one is logged and replaced by the committed copy (or an empty store).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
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
constexpr size_t kFoldAtLeast = 8 * 1024;  // journal bytes a fold waits for, at least
constexpr size_t kFoldAtMost = 32 * 1024;  // and at most (a writer checks every change)
constexpr size_t kMaxJournalRead = 8 << 20;  // a committed copy's journal beyond this is damage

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

// What a writer last found whole: the live store file (identity, size,
// change time) and its header line, as the writer that wrote it or checked it
// in full left it.  Only writers read and write it, under the lock; valid is
// cleared while the fields change, so a writer killed halfway leaves no mark.
struct CheckedFile {
  uint32_t valid;
  uint32_t head_size;
  uint64_t dev, ino, size;
  int64_t ctime_sec, ctime_nsec;
  char head[120];  // a header line is shorter (see parse)
};

struct Shared {
  Generation generation;
  uint32_t unused;
  CheckedFile checked;
};
static_assert(sizeof(Shared) <= kSharedSize, "the shared page holds the generation and the mark");

struct Slot {
  std::string_view value;
  const char *stable;
};

struct Handed {
  const char *text;
  size_t size;
};

// One change of the journal; the views point into the bytes read.
struct Change {
  std::string_view key, value;
  bool set;
  Generation generation;
  std::string_view bytes;  // the whole record as it is in the file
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
  bool verified = false;  // fit to append to: checked, or as the last writer left it
  bool checked = false;   // the snapshot passed the full check or was built here
  Generation generation = 0;    // of the last change, or of the snapshot
  std::string file;             // the file's bytes when built or copied here
  void *map = nullptr;          // or the store file, mapped read-only
  size_t map_size = 0;
  int fd = -1;                  // the file read, for the changes appended later
  dev_t dev = 0;                // and its identity
  ino_t ino = 0;
  std::string_view head;        // the header line, its line end included
  std::string_view body;
  size_t count = 0;
  std::vector<Change> changes;  // the journal, in file order
  std::deque<std::string> tails;  // bytes of changes read after the file
  size_t end = 0;               // file offset after the last whole change
  unsigned scans = 0;
  // The key table of the mapped snapshot (see "The key table"), once looked for.
  bool table_tried = false;
  int table_fd = -1;  // open while it belongs to the snapshot
  size_t table_slots = 0;
  bool indexed = false;
  std::unordered_map<std::string_view, Slot> index;      // the snapshot's entries
  std::unordered_map<std::string_view, size_t> latest;   // key -> last change, once indexed
  // The merged entries (snapshot and changes) handed out by entries().
  std::string merged;
  size_t merged_count = 0;
  bool merged_valid = false;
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

// ---------------------------------------------------------------------------
// Bytes.

// Eight bytes as a little-endian word: byte j in bits 8j..8j+7 on any machine.
__attribute__((always_inline)) inline uint64_t load_le(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

inline uint32_t load_le32(const char *p) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void put_le(std::string &out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// The high bit of every byte of w that is zero (exact, no false hits).
__attribute__((always_inline)) inline uint64_t zero_bytes(uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }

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

// ---------------------------------------------------------------------------
// The journal.  A change is, with little-endian numbers:
//   'J', 'S' (set) or 'U' (unset), key length (4 bytes), value length (4),
//   generation (4), then "\0key=value\0" (for an unset "\0key\0"), then
//   the checksum (8) of all that precedes it.
// The entry stands between NULs as in the snapshot, so the file reads as
// entries for a person (or a script) that splits it at NULs.

constexpr size_t kChangeHead = 14, kChangeSum = 8;

// A key as the store keeps them: no '=', line end or NUL.
bool plain_key(std::string_view key) {
  for (char c : key)
    if (c == '=' || c == '\n' || c == '\0') return false;
  return true;
}

size_t change_size(size_t klen, size_t vlen, bool set) {
  return kChangeHead + 1 + klen + (set ? 1 + vlen : 0) + 1 + kChangeSum;
}

std::string encode_change(std::string_view key, const char *value, Generation generation) {
  size_t vlen = value ? std::strlen(value) : 0;
  std::string rec;
  rec.reserve(change_size(key.size(), vlen, value != nullptr));
  rec.push_back('J');
  rec.push_back(value ? 'S' : 'U');
  put_le(rec, key.size(), 4);
  put_le(rec, vlen, 4);
  put_le(rec, generation, 4);
  rec.push_back('\0');
  rec.append(key);
  if (value) rec.append(1, '=').append(value, vlen);
  rec.push_back('\0');
  put_le(rec, checksum(rec), 8);
  return rec;
}

// The whole changes at the start of bytes, appended to out; the number of
// bytes they take.  A change that is torn, damaged or not one ends the list.
size_t read_changes(std::string_view bytes, std::vector<Change> *out) {
  size_t at = 0;
  while (bytes.size() - at >= change_size(1, 0, false)) {
    const char *p = bytes.data() + at;
    bool set = p[1] == 'S';
    if (p[0] != 'J' || (!set && p[1] != 'U')) break;
    uint64_t klen = load_le32(p + 2), vlen = load_le32(p + 6);
    if (klen == 0 || (!set && vlen) || klen + vlen > bytes.size()) break;
    size_t size = change_size(klen, vlen, set);
    if (size > bytes.size() - at) break;
    std::string_view rec(p, size), covered = rec.substr(0, size - kChangeSum);
    if (load_le(p + size - kChangeSum) != checksum(covered)) break;
    std::string_view key = covered.substr(kChangeHead + 1, klen);
    std::string_view value = set ? covered.substr(kChangeHead + 2 + klen, vlen) : std::string_view();
    if (!plain_key(key) || value.find('\0') != std::string_view::npos) break;
    out->push_back({key, value, set, load_le32(p + 10), rec});
    at += size;
  }
  return at;
}

// ---------------------------------------------------------------------------
// Files.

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

// Writes the pieces to dir/name through dir/name.tmp (mode 0600 from its
// creation; the caller holds the lock, so the temporary name is ours).  When
// publish is given, that generation goes into the shared page just before the
// rename (see write_live).  The new file's identity goes to *id.
bool write_store_file(const std::string &dir, const char *name,
                      std::initializer_list<std::string_view> pieces, bool durable,
                      const Generation *publish = nullptr, struct stat *id = nullptr) {
  std::string path = dir + "/" + name;
  std::string tmp = path + ".tmp";
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    orvane_loginfo("nvram", "cannot create %s: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (std::string_view piece : pieces) ok = ok && write_all(fd, piece);
  ok = ok && (!durable || fsync(fd) == 0) && (!id || fstat(fd, id) == 0);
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

// Reads size bytes at offset into out; false unless all of them came.
bool read_at(int fd, size_t offset, size_t size, std::string *out) {
  out->resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, &(*out)[got], size - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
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

// ---------------------------------------------------------------------------
// The snapshot.

void drop_snapshot() {
  State &s = st();
  s.index.clear();
  s.latest.clear();
  s.indexed = false;
  s.scans = 0;
  if (s.table_fd >= 0) close(s.table_fd);
  s.table_fd = -1;
  s.table_slots = 0;
  s.table_tried = false;
  s.head = s.body = {};
  s.count = 0;
  s.changes.clear();
  s.tails.clear();
  s.end = 0;
  s.merged_valid = false;
  if (s.map) munmap(s.map, s.map_size);
  s.map = nullptr;
  s.map_size = 0;
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.dev = 0;
  s.ino = 0;
}

// Takes the store file in bytes (already where it stays: the mapping or
// s.file) as the snapshot.  False, with why, when it is damaged.
bool take_file(std::string_view bytes, bool full, const char **why) {
  State &s = st();
  Parsed p;
  if (!parse(bytes, &p, why, full)) return false;
  s.head = bytes.substr(0, static_cast<size_t>(p.body.data() - bytes.data()));
  s.body = p.body;
  s.count = p.count;
  size_t used = read_changes(p.journal, &s.changes);
  s.end = s.head.size() + s.body.size() + used;
  s.generation = s.changes.empty() ? p.generation : s.changes.back().generation;
  s.loaded = true;
  s.verified = s.checked = full;
  return true;
}

// A store file built or read here as the snapshot.
void set_snapshot_owned(std::string &&file, bool verified) {
  State &s = st();
  drop_snapshot();
  s.file = std::move(file);
  const char *why = "";
  if (!take_file(s.file, false, &why)) {  // never: the file was made or checked here
    s.file.clear();
    take_file(header(0, 0, {}), false, &why);
  }
  s.verified = s.checked = verified;
}

// The entries as a snapshot of its own, not yet in any file (no live store
// to be had).
void set_snapshot_text(std::string_view body, size_t count, Generation generation) {
  std::string file = header(generation, count, body);
  file.append(body);
  set_snapshot_owned(std::move(file), true);
}

// The changes the file has gained since it was read (fd: the same file).
// False when they cannot be read.
bool read_appended() {
  State &s = st();
  struct stat sb;
  if (s.fd < 0 || fstat(s.fd, &sb) != 0) return false;
  size_t size = static_cast<size_t>(sb.st_size);
  if (size <= s.end) return true;
  std::string tail;
  if (size - s.end > kMaxJournalRead || !read_at(s.fd, s.end, size - s.end, &tail)) return false;
  s.tails.push_back(std::move(tail));
  size_t first = s.changes.size();
  s.end += read_changes(s.tails.back(), &s.changes);
  if (s.changes.size() == first) return true;
  s.generation = s.changes.back().generation;
  s.merged_valid = false;
  if (s.indexed)
    for (size_t i = first; i < s.changes.size(); ++i) s.latest[s.changes[i].key] = i;
  return true;
}

// Whether the live store at its path is still the file this snapshot came
// from (a fold replaces it).
bool same_live_file() {
  State &s = st();
  struct stat sb;
  return s.fd >= 0 && stat(live_path("store").c_str(), &sb) == 0 && sb.st_dev == s.dev &&
         sb.st_ino == s.ino;
}

// How much of a live store file a reader checks (see parse): a reader the
// header; a writer that appends the whole file, unless it is the very file
// the last writer left (the mark in the shared page); a writer that builds a
// new file on it (a fold, a whole commit) the whole file always.
enum class Check { kHeader, kAppend, kFull };

// The header line at the start of a store file ("" when there is none).
std::string_view head_line(std::string_view file) {
  size_t nl = file.find('\n');
  return nl == std::string_view::npos || nl >= sizeof(CheckedFile::head) ? std::string_view()
                                                                         : file.substr(0, nl + 1);
}

// Whether the live store file (sb, its first bytes in file) is the one the
// mark describes: the same file, size and change time, the same header.  Any
// write to it by other means than a writer of the store (which moves the
// mark along) changes its change time or size.
bool marked(const struct stat &sb, std::string_view file) {
  const CheckedFile &m = st().shared->checked;
  std::string_view head = head_line(file);
  return __atomic_load_n(&m.valid, __ATOMIC_ACQUIRE) == 1 && m.dev == uint64_t(sb.st_dev) &&
         m.ino == uint64_t(sb.st_ino) && m.size == uint64_t(sb.st_size) &&
         m.ctime_sec == int64_t(sb.st_ctim.tv_sec) && m.ctime_nsec == int64_t(sb.st_ctim.tv_nsec) &&
         !head.empty() && m.head_size == head.size() &&
         std::memcmp(m.head, head.data(), head.size()) == 0;
}

// Marks the live store file (sb, starting with file) as whole; the lock is
// held.  A mark that cannot hold the header is no mark.
void mark(const struct stat &sb, std::string_view file) {
  CheckedFile &m = st().shared->checked;
  __atomic_store_n(&m.valid, 0, __ATOMIC_RELEASE);
  std::string_view head = head_line(file);
  if (head.empty()) return;
  m.dev = uint64_t(sb.st_dev);
  m.ino = uint64_t(sb.st_ino);
  m.size = uint64_t(sb.st_size);
  m.ctime_sec = int64_t(sb.st_ctim.tv_sec);
  m.ctime_nsec = int64_t(sb.st_ctim.tv_nsec);
  m.head_size = uint32_t(head.size());
  std::memcpy(m.head, head.data(), head.size());
  __atomic_store_n(&m.valid, 1, __ATOMIC_RELEASE);
}

// Maps the live store (mapping, rather than reading, spares a one-lookup
// process touching fresh memory).  The snapshot takes the file's own
// generation.  check: how much of it is checked (the writers' checks run
// under the lock).  0 when the snapshot is now that file, -1 when there is
// none, -2 when it is damaged (why says how).
int read_live(const char **why, Check check) {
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
  if (map == MAP_FAILED) {
    close(fd);
    return -2;
  }
  State &s = st();
  drop_snapshot();
  s.file.clear();
  s.file.shrink_to_fit();
  s.map = map;
  s.map_size = static_cast<size_t>(sb.st_size);
  std::string_view bytes(static_cast<const char *>(map), s.map_size);
  bool vouched = check == Check::kAppend && marked(sb, bytes);
  bool full = check == Check::kFull || (check == Check::kAppend && !vouched);
  if (!take_file(bytes, full, why)) {
    drop_snapshot();
    s.loaded = false;
    close(fd);
    return -2;
  }
  if (vouched) s.verified = true;
  if (full) mark(sb, bytes);
  s.fd = fd;
  s.dev = sb.st_dev;
  s.ino = sb.st_ino;
  return 0;
}

// The bytes of the store file as this snapshot knows it: the snapshot and
// its whole changes.
std::string snapshot_bytes() {
  State &s = st();
  std::string out;
  out.reserve(s.end);
  out.append(s.head).append(s.body);
  for (const Change &c : s.changes) out.append(c.bytes);
  return out;
}

// The live store just written (identity id) as the file of the snapshot,
// for the changes others append to it later.
void keep_live_file(const struct stat &id) {
  State &s = st();
  s.dev = id.st_dev;
  s.ino = id.st_ino;
  int fd = open(live_path("store").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat sb;
  if (fd >= 0 && fstat(fd, &sb) == 0 && sb.st_dev == id.st_dev && sb.st_ino == id.st_ino) {
    s.fd = fd;
    mark(sb, s.head);  // built here: whole
  } else if (fd >= 0) {
    close(fd);
  }
}

// ---------------------------------------------------------------------------
// The key table.  Beside the live store, <live>/keys tells where each key of
// the snapshot stands, so that a lookup of a key the snapshot lacks (the
// common case of a switch that is off) or holds far in need not scan the
// whole snapshot:
//   "NVKEYS1\0", the slot count (4 bytes, a power of two), the length of the
//   header line (4), the snapshot's header line as the store file has it
//   (kTableHead bytes, the rest zero), then the slots: 4 bytes each, 0 for
//   none, else 1 + the offset of an entry in the body.
// Slots are found by a hash of the key, the next one on a collision.  A
// writer writes the table (under the lock) after every new live file; a
// reader uses it only for the snapshot whose header it copies (the header
// names the generation, the size and the checksum of the body) and checks
// every entry it points at, so a table that is missing, stale or cut short
// only costs the scan.  It is never committed.

constexpr char kTableMagic[8] = {'N', 'V', 'K', 'E', 'Y', 'S', '1', '\0'};
constexpr size_t kTableHead = 120, kTableStart = 16 + kTableHead;
// A smaller snapshot is scanned in less time than the table takes to open.
constexpr size_t kTableMin = 16 * 1024;

uint32_t key_hash(std::string_view key) {
  uint32_t h = 2166136261u;
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Whether the entry at offset off of body is key's.
bool entry_is(std::string_view body, size_t off, std::string_view key) {
  return off < body.size() && (off == 0 || body[off - 1] == '\0') &&
         body.size() - off > key.size() && body[off + key.size()] == '=' &&
         std::memcmp(body.data() + off, key.data(), key.size()) == 0;
}

// The key table of the snapshot in head and body.
std::string build_table(std::string_view head, std::string_view body, size_t count) {
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  std::vector<uint32_t> table(slots, 0);
  const char *p = body.data(), *end = p + body.size();
  while (p < end) {
    const char *e = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
    if (!e) break;
    const char *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(e - p)));
    if (eq && eq > p) {
      std::string_view key(p, static_cast<size_t>(eq - p));
      size_t off = static_cast<size_t>(p - body.data());
      // A key standing twice is its first entry, as for a scan.
      size_t mask = slots - 1;
      for (size_t i = key_hash(key) & mask, n = 0; n < slots; i = (i + 1) & mask, ++n) {
        if (table[i] == 0) {
          table[i] = uint32_t(off + 1);
          break;
        }
        if (entry_is(body, table[i] - 1, key)) break;
      }
    }
    p = e + 1;
  }
  std::string out(kTableMagic, sizeof kTableMagic);
  put_le(out, slots, 4);
  put_le(out, head.size(), 4);
  out.append(head.substr(0, kTableHead));
  out.append(kTableHead - std::min(head.size(), kTableHead), '\0');
  out.append(reinterpret_cast<const char *>(table.data()), slots * sizeof(uint32_t));
  return out;
}

// Writes the key table of the snapshot just made the live store (lock held).
// A body too large for the table's offsets, or a failed write, leaves the
// old table, which no reader of this snapshot uses (the scan stands in).
void write_table() {
  State &s = st();
  if (s.body.size() < kTableMin || s.body.size() >= UINT32_MAX || s.head.size() > kTableHead)
    return;
  write_store_file(s.live_dir, "keys", {build_table(s.head, s.body, s.count)}, false);
}

// Opens the key table when it belongs to the mapped snapshot; false when
// there is none to use.  The slots are read as they are wanted: a process
// looks up a few keys (and builds an index of its own when it looks up
// more), so reading them costs less than mapping the table.
bool open_table() {
  State &s = st();
  if (s.table_fd >= 0) return true;
  if (s.table_tried || !s.map || s.body.size() < kTableMin) return false;
  s.table_tried = true;
  Fd fd(open(live_path("keys").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat sb;
  std::string head;
  if (fd.fd < 0 || fstat(fd.fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid() ||
      !read_at(fd.fd, 0, kTableStart, &head))
    return false;
  size_t slots = load_le32(head.data() + 8), line = load_le32(head.data() + 12);
  bool ok = std::memcmp(head.data(), kTableMagic, sizeof kTableMagic) == 0 && slots >= 16 &&
            (slots & (slots - 1)) == 0 &&
            static_cast<size_t>(sb.st_size) == kTableStart + slots * sizeof(uint32_t) &&
            line == s.head.size() && head.compare(16, line, s.head) == 0;
  if (!ok) return false;
  s.table_fd = fd.fd;
  fd.fd = -1;
  s.table_slots = slots;
  return true;
}

// The entry of key in the snapshot's body, or null: by the key table where
// there is one, else by a scan.
const char *snapshot_entry(std::string_view key) {
  State &s = st();
  if (key.empty() || !open_table()) return find_entry(s.body, key.data(), key.size());
  constexpr size_t kRun = 8;  // slots read at once
  size_t mask = s.table_slots - 1, i = key_hash(key) & mask;
  for (size_t n = 0; n < s.table_slots;) {
    uint32_t run[kRun];
    size_t want = std::min(kRun, s.table_slots - i);
    size_t bytes = want * sizeof(uint32_t);
    if (pread(s.table_fd, run, bytes, off_t(kTableStart + i * sizeof(uint32_t))) != ssize_t(bytes))
      break;
    for (size_t j = 0; j < want; ++j, ++n) {
      uint32_t slot = run[j];  // written on this CPU: its own byte order
      if (slot == 0) return nullptr;
      // Beyond the body: not a table of this body after all.
      if (slot - 1 >= s.body.size()) return find_entry(s.body, key.data(), key.size());
      if (entry_is(s.body, slot - 1, key)) return s.body.data() + (slot - 1);
    }
    i = (i + want) & mask;
  }
  return find_entry(s.body, key.data(), key.size());
}

// Writes file as the live store (lock held) under generation and makes it
// the snapshot, with its key table.
bool install_live(std::string &&file, Generation generation) {
  struct stat id;
  if (!write_store_file(st().live_dir, "store", {file}, false, &generation, &id)) return false;
  set_snapshot_owned(std::move(file), true);
  keep_live_file(id);
  write_table();
  return true;
}

// Replaces the live store (lock held) with a file of the entries alone and
// makes it the snapshot.  The new generation is published before the rename:
// a reader that catches the old file under the new number sees the file's own
// number differ and reads again next time, and a writer killed in between
// leaves readers reading the file afresh (correct, only slower) until the next
// write.
bool write_live(std::string_view body, size_t count) {
  Generation next = shared_generation() + 1;
  std::string file = header(next, count, body);
  file.append(body);
  return install_live(std::move(file), next);
}

// The live store made from the committed copy as it stands (a boot), so that
// later commits can go on appending to it; the shared generation follows the
// file's.
bool copy_committed_live(std::string &&file, Generation generation) {
  return install_live(std::move(file), generation);
}

// Reads the committed copy, fully checked: its whole bytes (snapshot and
// whole changes) into *file and their last generation.  -1 when there is
// none, -2 (logged) when it is damaged.
int read_committed(std::string *file, Generation *generation) {
  std::string path = commit_path("store");
  int rc = read_file(path, file);
  if (rc == -1) return -1;
  Parsed p;
  const char *why = "unreadable";
  if (rc == 0 && parse(*file, &p, &why)) {
    std::vector<Change> changes;
    size_t used = read_changes(p.journal, &changes);
    *generation = changes.empty() ? p.generation : changes.back().generation;
    size_t whole = static_cast<size_t>(p.journal.data() - file->data()) + used;
    // A commit cut short (or a copy cut in place): what came before stands.
    if (whole < file->size())
      orvane_loginfo("nvram", "committed copy %s is damaged at its end: %zu bytes after its last "
                     "whole change are left out", path.c_str(), file->size() - whole);
    file->resize(whole);
    return 0;
  }
  orvane_loginfo("nvram", "committed copy %s is damaged (%s): starting from an empty store",
                 path.c_str(), why);
  return -2;
}

std::string merged_entries(size_t *count);

// Brings the snapshot up to date for a write or a commit; the lock is held.
// Fit to append to (checked in full, or the file as the last writer left
// it), or, with full, checked in full: a new file is built on it.  A missing
// live store is rebuilt from the committed copy, and so is a damaged one
// after logging.
void refresh_locked(bool full = false) {
  State &s = st();
  Generation generation = shared_generation();
  if (s.loaded && s.verified && (s.checked || !full)) {
    if (generation == s.generation) return;
    if (same_live_file() && read_appended()) return;
  }
  const char *why = "";
  int rc = read_live(&why, full ? Check::kFull : Check::kAppend);
  if (rc == 0) return;
  // Whatever the log reads meanwhile comes from the snapshot as it is.
  s.repairing = true;
  if (rc == -2)
    orvane_loginfo("nvram", "live store %s is damaged (%s): restoring the committed copy",
                   live_path("store").c_str(), why);
  std::string file;
  Generation committed = 0;
  int crc = read_committed(&file, &committed);
  // A boot (a fresh shared page) takes the committed copy as it is; a repair
  // under readers that may know other generations makes a new snapshot.
  bool copied = crc == 0 && rc == -1 && generation == 0 && copy_committed_live(std::move(file), committed);
  if (!copied) {
    if (crc == 0) {
      set_snapshot_owned(std::move(file), true);
    } else {
      set_snapshot_text({}, 0, generation);
    }
    size_t count = 0;
    std::string body = merged_entries(&count);
    if (!write_live(body, count)) set_snapshot_text(body, count, generation);
  }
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
  if (!s.initialized && !s.loaded && read_live(&why, Check::kHeader) == 0) return;
  if (!ready()) {  // no live store to be had: the committed copy, read once
    if (s.loaded) return;
    s.repairing = true;
    std::string file;
    Generation generation = 0;
    if (read_committed(&file, &generation) == 0)
      set_snapshot_owned(std::move(file), true);
    else
      set_snapshot_text({}, 0, 0);
    s.repairing = false;
    return;
  }
  Generation generation = shared_generation();
  if (s.loaded && generation == s.generation) return;
  if (s.loaded && same_live_file() && read_appended()) return;
  if (read_live(&why, Check::kHeader) == 0) return;
  Lock lock;
  if (lock.ok()) {
    refresh_locked();
  } else if (!s.loaded) {
    set_snapshot_text({}, 0, generation);
  }
}

// ---------------------------------------------------------------------------
// Lookups.

// A process that keeps looking up gets an index, and its own copy of a
// mapped file: it may live long, and a mapping would not survive someone
// cutting the file short in place.
void build_index() {
  State &s = st();
  if (s.map) {
    std::string copy = snapshot_bytes();
    int fd = s.fd;
    dev_t dev = s.dev;
    ino_t ino = s.ino;
    Generation generation = s.generation;
    bool verified = s.verified, checked = s.checked;
    s.fd = -1;  // kept for the changes to come
    set_snapshot_owned(std::move(copy), checked);
    s.verified = verified;
    s.fd = fd, s.dev = dev, s.ino = ino, s.generation = generation;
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
  s.latest.clear();
  for (size_t i = 0; i < s.changes.size(); ++i) s.latest[s.changes[i].key] = i;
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

// The last change of key among the first n changes, or null.
const Change *last_change(std::string_view key, size_t n) {
  const std::vector<Change> &changes = st().changes;
  for (size_t i = std::min(n, changes.size()); i-- > 0;)
    if (changes[i].key == key) return &changes[i];
  return nullptr;
}

// The current value of key in the snapshot and its changes: found (set or
// unset) with *value, without a stable copy.
bool current_value(std::string_view key, std::string_view *value) {
  State &s = st();
  if (const Change *c = last_change(key, s.changes.size())) {
    *value = c->value;
    return c->set;
  }
  const char *entry = snapshot_entry(key);
  if (!entry) return false;
  *value = entry_value(entry, key.size());
  return true;
}

// Every entry of the snapshot with its changes applied, in the order the
// store keeps: a changed entry where it stood, a new one after the others in
// the order it came, an unset one gone.
std::string merged_entries(size_t *count) {
  State &s = st();
  struct Item {
    std::string_view key, value;
    bool alive;
  };
  std::vector<Item> items;
  items.reserve(s.count + s.changes.size());
  std::unordered_map<std::string_view, size_t> where;
  const char *p = s.body.data(), *end = p + s.body.size();
  while (p < end) {
    const char *e = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
    if (!e) break;
    std::string_view entry(p, static_cast<size_t>(e - p));
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0) {
      // A key standing twice (a file edited by hand) is its first entry, as
      // for a lookup: a change applies there, and the later ones, which no
      // lookup ever sees, are left out.
      if (where.try_emplace(entry.substr(0, eq), items.size()).second)
        items.push_back({entry.substr(0, eq), entry.substr(eq + 1), true});
    }
    p = e + 1;
  }
  for (const Change &c : s.changes) {
    auto it = where.find(c.key);
    if (it != where.end() && items[it->second].alive) {
      items[it->second].value = c.value;
      items[it->second].alive = c.set;
    } else if (c.set) {
      where[c.key] = items.size();
      items.push_back({c.key, c.value, true});
    }
  }
  std::string out;
  size_t n = 0, bytes = 0;
  for (const Item &i : items)
    if (i.alive) bytes += i.key.size() + i.value.size() + 2;
  out.reserve(bytes);
  for (const Item &i : items) {
    if (!i.alive) continue;
    out.append(i.key).push_back('=');
    out.append(i.value).push_back('\0');
    n++;
  }
  *count = n;
  return out;
}

// The journal's bytes, and when they call for a fold.
size_t journal_bytes() {
  State &s = st();
  return s.end - s.head.size() - s.body.size();
}

bool fold_due(size_t more) {
  State &s = st();
  return journal_bytes() + more > std::clamp(s.body.size() / 8, kFoldAtLeast, kFoldAtMost);
}

// Appends one change to the live store (lock held, snapshot current): a torn
// change a killed writer left at the end is cut off first, the generation is
// published, then the record is written where the last whole change ends.
bool append_change(std::string_view key, const char *value) {
  State &s = st();
  Fd fd(open(live_path("store").c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat sb;
  if (fd.fd < 0 || fstat(fd.fd, &sb) != 0 || sb.st_dev != s.dev || sb.st_ino != s.ino) return false;
  if (static_cast<size_t>(sb.st_size) != s.end && ftruncate(fd.fd, off_t(s.end)) != 0) return false;
  Generation next = shared_generation() + 1;
  std::string rec = encode_change(key, value, next);
  __atomic_store_n(&s.shared->generation, next, __ATOMIC_RELEASE);
  size_t done = 0;
  while (done < rec.size()) {
    ssize_t n = pwrite(fd.fd, rec.data() + done, rec.size() - done, off_t(s.end + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      orvane_loginfo("nvram", "cannot write %s: %s", live_path("store").c_str(), std::strerror(errno));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The file as this writer leaves it: the next one need not check it again.
  struct stat after;
  if (s.verified && fstat(fd.fd, &after) == 0) mark(after, s.head);
  s.tails.push_back(std::move(rec));
  size_t first = s.changes.size();
  read_changes(s.tails.back(), &s.changes);
  if (s.changes.size() == first) return false;  // never: made here
  s.end += s.tails.back().size();
  s.generation = next;
  s.merged_valid = false;
  if (s.indexed) s.latest[s.changes.back().key] = s.changes.size() - 1;
  return true;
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
  std::string_view k(key, klen);
  if (s.indexed) {
    auto changed = s.latest.find(k);
    if (changed != s.latest.end()) {
      const Change &c = s.changes[changed->second];
      return c.set ? stabilize(c.key, c.value) : nullptr;
    }
    auto it = s.index.find(k);
    if (it == s.index.end()) return nullptr;
    Slot &slot = it->second;
    if (!slot.stable) slot.stable = stabilize(it->first, slot.value);
    return slot.stable;
  }
  if (++s.scans >= kScansBeforeIndex) {
    build_index();
    return lookup(key);
  }
  std::string_view value;
  if (!current_value(k, &value)) return nullptr;
  return stabilize(k, value);
}

int put(const char *key, const char *value) {
  if (!valid_key(key)) return -1;
  Lock lock;
  if (!lock.ok()) return -1;
  refresh_locked();
  State &s = st();
  std::string_view k(key, std::strlen(key)), old;
  bool exists = current_value(k, &old);
  if (exists && value && old == value) return 0;
  if (!exists && !value) return 0;
  size_t more = change_size(k.size(), value ? std::strlen(value) : 0, value != nullptr);
  if (!fold_due(more) && s.ino && append_change(k, value)) return 0;
  // A fold builds a new file on the snapshot: checked in full first (a
  // repair may leave room to append after all).
  if (!s.checked) {
    refresh_locked(true);
    if (!fold_due(more) && s.ino && append_change(k, value)) return 0;
  }
  // A fold: the snapshot with every change, this one included (for the
  // merge only, until the new file is the snapshot).
  s.tails.push_back(encode_change(k, value, 0));
  read_changes(s.tails.back(), &s.changes);
  size_t count = 0;
  std::string body = merged_entries(&count);
  if (write_live(body, count)) return 0;
  s.changes.pop_back();
  s.tails.pop_back();
  s.merged_valid = false;
  return -1;
}

int clear_all() {
  Lock lock;
  if (!lock.ok()) return -1;
  return write_live({}, 0) ? 0 : -1;
}

namespace {

// Whether the committed copy's changes (theirs: the bytes after its
// snapshot) are our first changes, byte for byte, and at most a torn one
// after them: then *prefix is how many of ours it holds.
bool continues(std::string_view theirs, size_t *prefix) {
  State &s = st();
  size_t at = 0, n = 0;
  for (; n < s.changes.size(); ++n) {
    std::string_view ours = s.changes[n].bytes;
    if (theirs.size() - at < ours.size() || theirs.compare(at, ours.size(), ours) != 0) break;
    at += ours.size();
  }
  std::vector<Change> other;
  if (read_changes(theirs.substr(at), &other) > 0) return false;  // a change we lack
  *prefix = n;
  return true;
}

// Whether the changes after the first n leave every value as it was after
// them: nothing to commit.
bool changes_after_are_void(size_t n) {
  State &s = st();
  for (size_t i = n; i < s.changes.size(); ++i) {
    std::string_view key = s.changes[i].key, before, now;
    const Change *earlier = last_change(key, n);
    bool was = earlier ? earlier->set : false;
    if (earlier) {
      before = earlier->value;
    } else if (const char *entry = snapshot_entry(key)) {
      was = true;
      before = entry_value(entry, key.size());
    }
    bool is = current_value(key, &now);
    if (was != is || (is && before != now)) return false;
  }
  return true;
}

// Appends the changes after the first n to the committed copy, open as fd
// with its whole changes ending at end; durable before it returns.
bool append_committed(int fd, size_t end, size_t n) {
  State &s = st();
  std::string more;
  for (size_t i = n; i < s.changes.size(); ++i) more.append(s.changes[i].bytes);
  struct stat sb;
  if (fstat(fd, &sb) != 0) return false;
  if (static_cast<size_t>(sb.st_size) != end && ftruncate(fd, off_t(end)) != 0) return false;
  size_t done = 0;
  while (done < more.size()) {
    ssize_t w = pwrite(fd, more.data() + done, more.size() - done, off_t(end + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return fsync(fd) == 0;
}

// The committed copy continued in place when it holds this snapshot: 1 when
// that was done (or nothing was needed), 0 when it must be replaced whole,
// -1 on an error.
int commit_in_place() {
  State &s = st();
  Fd fd(open(commit_path("store").c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat sb;
  if (fd.fd < 0 || fstat(fd.fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
  size_t snapshot = s.head.size() + s.body.size(), size = static_cast<size_t>(sb.st_size);
  std::string head, changes;
  if (size < snapshot || size - snapshot > kMaxJournalRead ||
      !read_at(fd.fd, 0, s.head.size(), &head) || head != s.head ||
      !read_at(fd.fd, snapshot, size - snapshot, &changes))
    return 0;
  size_t prefix = 0;
  if (!continues(changes, &prefix)) return 0;
  size_t end = snapshot;
  for (size_t i = 0; i < prefix; ++i) end += s.changes[i].bytes.size();
  // Flash wears with every write: a copy whose values are these stays as it is.
  if (changes_after_are_void(prefix)) return 1;
  if (!append_committed(fd.fd, end, prefix)) {
    orvane_loginfo("nvram", "cannot write %s: %s", commit_path("store").c_str(), std::strerror(errno));
    return -1;
  }
  return 1;
}

}  // namespace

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
  int in_place = fresh ? 0 : commit_in_place();
  if (in_place != 0) return in_place > 0 ? 0 : -1;
  // The whole snapshot goes to the committed copy: checked in full first.
  refresh_locked(true);
  // Flash wears with every write: a copy that already holds these entries
  // stays as it is.
  std::string file;
  Parsed p;
  const char *why = "";
  size_t count = 0;
  std::string entries = merged_entries(&count);
  if (read_file(commit_path("store"), &file) == 0 && parse(file, &p, &why) && p.journal.empty() &&
      p.body == entries)
    return 0;
  std::string bytes = snapshot_bytes();
  return write_store_file(s.commit_dir, "store", {bytes}, true) ? 0 : -1;
}

std::string_view entries(size_t *count) {
  refresh();
  State &s = st();
  if (s.changes.empty()) {
    if (count) *count = s.count;
    return s.body;
  }
  if (!s.merged_valid) {
    s.merged = merged_entries(&s.merged_count);
    s.merged_valid = true;
  }
  if (count) *count = s.merged_count;
  return s.merged;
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
  if (rc != 0 || !parse(file, &p, &why) || !p.journal.empty()) return false;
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
  if (rc != -1 && (rc != 0 || !parse(file, &p, &why) || !p.journal.empty())) {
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
  if (!write_store_file(s.live_dir, "states", {head, body}, false)) return -1;
  return differs;
}

namespace {

// The checksum of body and, when nuls is given, the number of its NUL bytes,
// in one pass: four independent lanes of a multiply-xor hash.
uint64_t sum_and_count(std::string_view body, size_t *nuls) {
  uint64_t a = 0x9e3779b97f4a7c15ULL, b = 0xc2b2ae3d27d4eb4fULL, c = 0x165667b19e3779f9ULL,
           d = 0x27d4eb2f165667c5ULL ^ body.size();
  constexpr uint64_t mul = 0x100000001b3ULL * 0x9e3779b1ULL + 1;
  size_t i = 0, n = 0;
  const char *p = body.data();
  for (; i + 32 <= body.size(); i += 32) {
    uint64_t w0 = load_le(p + i), w1 = load_le(p + i + 8), w2 = load_le(p + i + 16),
             w3 = load_le(p + i + 24);
    a = (a ^ w0) * mul, a ^= a >> 31;
    b = (b ^ w1) * mul, b ^= b >> 31;
    c = (c ^ w2) * mul, c ^= c >> 31;
    d = (d ^ w3) * mul, d ^= d >> 31;
    // One per NUL in each byte lane, at most four: summed at once.
    if (nuls)
      n += (((zero_bytes(w0) >> 7) + (zero_bytes(w1) >> 7) + (zero_bytes(w2) >> 7) +
             (zero_bytes(w3) >> 7)) *
            kOnes) >> 56;
  }
  uint64_t h = a ^ (b * 3) ^ (c * 5) ^ (d * 7);
  for (; i < body.size(); i++) {
    h = (h ^ static_cast<unsigned char>(body[i])) * mul;
    h ^= h >> 29;
    if (nuls) n += body[i] == '\0';
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  if (nuls) *nuls = n;
  return h;
}

}  // namespace

uint64_t checksum(std::string_view body) { return sum_and_count(body, nullptr); }

namespace {

void append_decimal(std::string &out, uint64_t n) {
  char digits[24];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (k) out.push_back(digits[--k]);
}

// The next blank-ended field of line as a number: decimal, or with hex 16
// digits at most.  False when it is none.
bool take_number(std::string_view &line, bool hex, uint64_t *out) {
  size_t end = line.find(' ');
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
  if (field.empty() || field.size() > (hex ? 16 : 20)) return false;
  uint64_t n = 0;
  for (char c : field) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    uint64_t next = n * (hex ? 16 : 10) + uint64_t(d);
    if (!hex && next / 10 != n) return false;  // beyond 64 bits
    n = next;
  }
  *out = n;
  return true;
}

}  // namespace

std::string header(uint32_t generation, size_t count, std::string_view body) {
  static const char hex[] = "0123456789abcdef";
  std::string line = kMagic;
  line.push_back(' ');
  append_decimal(line, generation);
  line.push_back(' ');
  append_decimal(line, count);
  line.push_back(' ');
  append_decimal(line, body.size());
  line.push_back(' ');
  uint64_t sum = checksum(body);
  for (int i = 15; i >= 0; i--) line.push_back(hex[(sum >> (4 * i)) & 0xf]);
  line.push_back('\n');
  return line;
}

bool parse(std::string_view file, Parsed *out, const char **why, bool full) {
  size_t nl = file.find('\n');
  if (nl == std::string_view::npos || nl >= 120) {
    *why = file.empty() ? "empty" : "no header";
    return false;
  }
  std::string_view line = file.substr(0, nl), magic = "NVRAM1 ";
  uint64_t generation, count, size, sum;
  bool ok = line.substr(0, magic.size()) == magic;
  line.remove_prefix(std::min(line.size(), magic.size()));
  ok = ok && take_number(line, false, &generation) && take_number(line, false, &count) &&
       take_number(line, false, &size) && take_number(line, true, &sum) && line.empty();
  if (!ok) {
    *why = "bad header";
    return false;
  }
  std::string_view rest = file.substr(nl + 1);
  if (rest.size() < size) {
    *why = "truncated";
    return false;
  }
  std::string_view body = rest.substr(0, size);
  // Every entry takes three bytes at least ("k=" and its NUL): a count the
  // body has no room for is damage, and must never size an allocation.
  if (count > size / 3) {
    *why = "bad entry count";
    return false;
  }
  size_t nuls = 0;
  if (full && sum_and_count(body, &nuls) != sum) {
    *why = "bad checksum";
    return false;
  }
  if ((!body.empty() && body.back() != '\0') || (full && nuls != count)) {
    *why = "bad entries";
    return false;
  }
  out->generation = static_cast<uint32_t>(generation);
  out->count = static_cast<size_t>(count);
  out->body = body;
  out->journal = rest.substr(size);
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
