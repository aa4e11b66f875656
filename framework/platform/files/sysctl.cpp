// Mirroring kernel settings in the configuration store.
//
// sysctl_apply walks /proc/sys in name order and hands every setting that
// can be both read and written to the callback, with the configuration key
// that mirrors it: the path below /proc/sys with '/' replaced by '.'
// (/proc/sys/net/ipv4/ip_forward -> "net.ipv4.ip_forward").  Write-only
// entries are triggers, not settings (vm/drop_caches, net/ipv4/route/flush),
// and are left out with the read-only ones.  So is fs/binfmt_misc, a control
// interface whose files register interpreters rather than hold values.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/platform/process/shutils_detail.h"

namespace {

constexpr int max_depth = 12;

bool skipped_subtree(const std::string &key) { return key == "fs.binfmt_misc"; }

std::vector<std::string> sorted_entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void walk(const std::string &dir, const std::string &prefix, int depth, int cleanup,
          sysctl_callback callback) {
  for (const std::string &name : sorted_entries(dir)) {
    std::string path = dir + "/" + name;
    std::string key = prefix.empty() ? name : prefix + "." + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < max_depth && !skipped_subtree(key)) walk(path, key, depth + 1, cleanup, callback);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (!(st.st_mode & S_IRUSR) || !(st.st_mode & S_IWUSR)) continue;
    if (access(path.c_str(), R_OK | W_OK) != 0) continue;
    callback(dir.c_str(), key.c_str(), name.c_str(), nullptr, cleanup);
  }
}

}  // namespace

namespace shutils_detail {

void sysctl_walk(const std::string &root, int cleanup, sysctl_callback callback) {
  if (!callback) return;
  std::string top = root;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  walk(top, "", 0, cleanup, callback);
}

}  // namespace shutils_detail

void sysctl_apply(int cleanup, sysctl_callback callback) {
  shutils_detail::sysctl_walk("/proc/sys", cleanup, callback);
}
