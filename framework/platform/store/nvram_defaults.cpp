// Factory defaults compiled into the program (data/defaults.txt), and where
// daemons read their configuration files from.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"

extern const char embedded_defaults_txt[];
extern const unsigned long embedded_defaults_txt_size;

namespace {

// In a value, "\n" is a newline and "\\" a backslash; any other backslash
// stays as it is.
std::string unescape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      i++;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Table {
  std::deque<std::string> texts;  // a deque never moves its elements
  std::vector<nvram_tuple> rows;
  std::unordered_map<std::string_view, const char *> by_name;
};

// Built once and kept: nvram_factory_default() hands out pointers into it.
const Table &table() {
  static const Table *t = [] {
    Table *tab = new Table;
    for (auto &row : nvram_internal::parse_defaults(
             std::string_view(embedded_defaults_txt, embedded_defaults_txt_size))) {
      tab->texts.push_back(row.first);
      const char *name = tab->texts.back().c_str();
      tab->texts.push_back(row.second);
      tab->rows.push_back({name, tab->texts.back().c_str()});
      tab->by_name[name] = tab->texts.back().c_str();  // a later row wins, as when set in order
    }
    tab->rows.push_back({nullptr, nullptr});
    return tab;
  }();
  return *t;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> nvram_internal::parse_defaults(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (std::string_view piece : split_fields(text, '\n')) {
    std::string line(piece);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
    rows.emplace_back(line.substr(0, eq), unescape(line.substr(eq + 1)));
  }
  return rows;
}

const nvram_tuple *load_defaults() { return table().rows.data(); }

// The table is small and shared with nvram_factory_default(): it stays.
void free_defaults() {}

const char *nvram_factory_default(const char *key) {
  if (!key) return nullptr;
  const Table &t = table();
  auto it = t.by_name.find(key);
  return it == t.by_name.end() ? nullptr : it->second;
}

// A user override in /jffs/etc/<file> (a regular file) wins; otherwise the
// daemon reads the file the system writes, /tmp/<file>.
char *getdefaultconfig(const char *service, char *buffer, size_t size, const char *file) {
  (void)service;
  if (!buffer || size == 0) return buffer;
  buffer[0] = '\0';
  if (!file || !*file || std::strchr(file, '/') || std::strcmp(file, ".") == 0 ||
      std::strcmp(file, "..") == 0)
    return buffer;
  struct stat sb;
  std::string user = std::string("/jffs/etc/") + file;
  std::string path = std::string("/tmp/") + file;
  if (stat(user.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) path = user;
  if (path.size() < size) std::memcpy(buffer, path.c_str(), path.size() + 1);
  return buffer;
}
