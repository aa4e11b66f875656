// Mirroring kernel settings in the configuration store.
//
// A kernel setting /proc/sys/<path> is mirrored by the configuration key
// that is its path with '/' replaced by '.' (/proc/sys/net/ipv4/ip_forward
// -> "net.ipv4.ip_forward").  sysctl_apply hands the callback the settings
// whose keys the store holds, in key order: the store's few such keys are
// looked up in /proc/sys, instead of walking its thousands of entries.  A
// name with dots of its own (the interface eth0.1 in
// net.ipv4.conf.eth0.1.rp_filter) is found, when the path with every dot a
// '/' is none, by trying the shorter components first.  Only settings that
// can be both read and written count: write-only entries are triggers, not
// settings (vm/drop_caches, net/ipv4/route/flush), and are left out with the
// read-only ones.  So is fs/binfmt_misc, a control interface whose files
// register interpreters rather than hold values.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/store/nvram.h"

namespace {

bool skipped_subtree(const std::string &key) {
  return key == "fs.binfmt_misc" || key.compare(0, 15, "fs.binfmt_misc.") == 0;
}

// Read and written by its owner (root): the mode says it, for /proc/sys.
bool is_setting(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) &&
         (st.st_mode & S_IWUSR);
}

bool is_directory(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The setting of key's parts from parts[i] on, below dir: its directory
// and file name.
bool find_setting(const std::vector<std::string> &parts, size_t i, const std::string &dir,
                  std::string &directory, std::string &name) {
  std::string component;
  for (size_t j = i; j < parts.size(); ++j) {
    component += (j > i ? "." : "") + parts[j];
    std::string path = dir + "/" + component;
    if (j + 1 == parts.size()) {
      if (!is_setting(path)) return false;
      directory = dir;
      name = component;
      return true;
    }
    if (is_directory(path) && find_setting(parts, j + 1, path, directory, name))
      return true;
  }
  return false;
}

}  // namespace

namespace shutils_detail {

void sysctl_keys(const std::string &root, std::vector<std::string> keys, int cleanup,
                 sysctl_callback callback) {
  if (!callback) return;
  std::string top = root;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  std::vector<std::string> dirs = dir_entries(top.c_str());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const std::string &key : keys) {
    std::vector<std::string> parts;
    bool empty_part = false;
    for (std::string_view p : split_fields(key, '.')) {
      empty_part |= p.empty();
      parts.emplace_back(p);
    }
    if (empty_part || parts.size() < 2 || skipped_subtree(key)) continue;
    if (std::find(dirs.begin(), dirs.end(), parts[0]) == dirs.end()) continue;
    // Most keys have no dot inside a component: one look finds them.
    std::string directory = top, name = parts.back();
    for (size_t i = 0; i + 1 < parts.size(); ++i) directory += "/" + parts[i];
    if (is_setting(directory + "/" + name) ||
        find_setting(parts, 1, top + "/" + parts[0], directory, name))
      callback(directory.c_str(), key.c_str(), name.c_str(), nullptr, cleanup);
  }
}

}  // namespace shutils_detail

void sysctl_apply(int cleanup, sysctl_callback callback) {
  std::vector<std::string> keys;
  std::string all(nvram_size(), '\0');
  if (!all.empty() && nvram_getall(all.data(), all.size()) == 0) {
    for (std::string_view entry : split_fields(all, '\0')) {
      size_t eq = entry.find('=');
      // A key with a dot in it may mirror a setting; the others never do.
      if (eq != std::string_view::npos && entry.substr(0, eq).find('.') != std::string_view::npos)
        keys.emplace_back(entry.substr(0, eq));
    }
  }
  shutils_detail::sysctl_keys("/proc/sys", std::move(keys), cleanup, callback);
}
