// Kernel modules, through the modprobe/insmod/rmmod programs: a bare name
// goes to modprobe (which resolves dependencies and the module path), a
// path to insmod.  Their output is discarded: a module that is missing or
// already loaded is not an error worth a console line.
//
// A module the kernel already has is not loaded again, which saves a
// process per module.  What the kernel has is known from the modules it
// loaded (/proc/modules, /sys/module/<name>), the ones built into it
// (modules.builtin of the running kernel), and, for netfilter, whose
// built-in parts often leave no trace there, the matches, targets and
// tables it has registered (/proc/net/ip_tables_* and ip6_tables_*):
// xt_/ipt_/ip6t_<NAME> provides the match or target NAME, iptable_<table>
// and ip6table_<table> the table.
//
// load_modules() loads everything missing from a list in one modprobe, and
// remembers what was still missing after the try and what is built in (a
// file of the private directory, valid for one boot of the kernel): a
// module this kernel cannot load costs a process once, not on every
// firewall build, and a built-in one no look at the kernel's lists.
// Removing a loaded module forgets that memory, as the next load may then
// do otherwise.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"

namespace {

// A word that starts with '-' would be read as an option: never a module.
bool usable(const std::string &word) { return !word.empty() && word[0] != '-'; }

std::string module_name(std::string_view word) {
  std::string name = shutils_detail::base_name(word);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0) name.resize(name.size() - 3);
  return name;
}

bool is_path(const std::string &word) { return word.find('/') != std::string::npos; }

shutils_detail::KernelModules read_kernel_modules() {
  utsname u{};
  std::string builtin;
  if (uname(&u) == 0)
    builtin = file_to_string((std::string("/lib/modules/") + u.release + "/modules.builtin").c_str());
  std::string v4 = file_to_string("/proc/net/ip_tables_matches") +
                   file_to_string("/proc/net/ip_tables_targets");
  std::string v6 = file_to_string("/proc/net/ip6_tables_matches") +
                   file_to_string("/proc/net/ip6_tables_targets");
  return shutils_detail::KernelModules(file_to_string("/proc/modules"), builtin, v4,
                                       file_to_string("/proc/net/ip_tables_names"), v6,
                                       file_to_string("/proc/net/ip6_tables_names"));
}

// Read when first needed, and again after this process loaded or removed
// modules.
shutils_detail::KernelModules *known_modules = nullptr;

void modules_changed() {
  delete known_modules;
  known_modules = nullptr;
}

const shutils_detail::KernelModules &kernel_modules() {
  if (!known_modules) known_modules = new shutils_detail::KernelModules(read_kernel_modules());
  return *known_modules;
}

bool kernel_has(const std::string &name) {
  return kernel_modules().has(name) || module_loaded(name.c_str());
}

// ---------------------------------------------------------------------------
// What a try found, for this boot: the first line is the kernel's boot id,
// then "missing NAME" for a module still missing after its try, "builtin
// NAME" for one the kernel has without it being a loaded module (built in:
// it stays for the boot, so it needs no look again).

struct Memory {
  std::set<std::string> missing, builtin;
  bool changed = false;
};

std::string memory_path() {
  const char *dir = private_dir();
  return dir ? std::string(dir) + "/modules.missing" : std::string();
}

std::string boot_id() {
  std::string id = file_to_string("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

Memory read_memory() {
  Memory m;
  std::string path = memory_path(), text;
  if (path.empty() || !read_trusted(path.c_str(), &text, 64 * 1024)) return m;
  std::vector<std::string_view> lines = split_fields(text, '\n');
  if (lines.empty() || lines.front() != boot_id()) return m;
  for (std::string_view line : lines) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view kind = line.substr(0, blank);
    std::string name(line.substr(blank + 1));
    if (kind == "missing") m.missing.insert(name);
    if (kind == "builtin") m.builtin.insert(name);
  }
  return m;
}

void write_memory(const Memory &m) {
  std::string path = memory_path();
  if (path.empty() || !m.changed) return;
  std::string text = boot_id() + "\n";
  for (const std::string &n : m.builtin) text += "builtin " + n + "\n";
  for (const std::string &n : m.missing) text += "missing " + n + "\n";
  write_file_if_changed(path.c_str(), text, 0600);
}

void forget_missing() {
  std::string path = memory_path();
  if (!path.empty()) unlink(path.c_str());
}

}  // namespace

namespace shutils_detail {

std::string kernel_module_name(std::string_view word) {
  std::string name = module_name(word);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

KernelModules::KernelModules(std::string_view proc_modules, std::string_view builtin,
                             std::string_view netfilter, std::string_view tables,
                             std::string_view netfilter6, std::string_view tables6) {
  for (std::string_view line : split_fields(proc_modules, '\n')) {
    size_t blank = line.find(' ');
    if (!line.empty()) loaded_.insert(kernel_module_name(line.substr(0, blank)));
  }
  for (std::string_view line : split_fields(builtin, '\n'))
    if (!line.empty()) modules_.insert(kernel_module_name(line));
  for (const std::string &w : split_words(std::string(netfilter), "\n")) v4_.insert(w);
  for (const std::string &w : split_words(std::string(tables), "\n")) tables_.insert(w);
  for (const std::string &w : split_words(std::string(netfilter6), "\n")) v6_.insert(w);
  for (const std::string &w : split_words(std::string(tables6), "\n")) tables6_.insert(w);
}

bool KernelModules::has(std::string_view word) const {
  std::string name = kernel_module_name(word);
  if (name.empty()) return false;
  if (loaded_.count(name) || modules_.count(name)) return true;
  // The netfilter part a module provides, under its own spelling: xt_TCPMSS
  // is the target TCPMSS, xt_tcpmss the match tcpmss.
  std::string raw = module_name(word);
  auto after = [&](const char *prefix) -> std::string {
    size_t n = std::char_traits<char>::length(prefix);
    return raw.compare(0, n, prefix) == 0 ? raw.substr(n) : std::string();
  };
  std::string part;
  if (!(part = after("xt_")).empty()) return v4_.count(part) || v6_.count(part);
  if (!(part = after("ipt_")).empty()) return v4_.count(part) > 0;
  if (!(part = after("ip6t_")).empty()) return v6_.count(part) > 0;
  if (!(part = after("iptable_")).empty()) return tables_.count(part) > 0;
  if (!(part = after("ip6table_")).empty()) return tables6_.count(part) > 0;
  return false;
}

}  // namespace shutils_detail

// The kernel names modules with '_' where their files may have '-'.
bool module_loaded(const char *word) {
  std::string name = shutils_detail::kernel_module_name(word ? word : "");
  return !name.empty() && access(("/sys/module/" + name).c_str(), F_OK) == 0;
}

bool kernel_has_module(const char *word) { return word && kernel_has(word); }

int try_load_module(const char *name, bool use_insmod) {
  if (!name || !usable(name)) return -1;
  modules_changed();
  return use_insmod ? eval_va_silence("insmod", name) : eval_va_silence("modprobe", name);
}

int try_unload_module(const char *name, bool use_insmod) {
  if (!name || !usable(name)) return -1;
  if (kernel_modules().loaded(name)) forget_missing();
  modules_changed();
  return use_insmod ? eval_va_silence("rmmod", name) : eval_va_silence("modprobe", "-r", name);
}

void insmod(const char *list) {
  for (const std::string &word : split_words(list ? list : "", " \t\n")) {
    if (!usable(word) || kernel_has(word)) continue;
    if (is_path(word)) {
      eval_va_silence("insmod", word);
    } else {
      eval_va_silence("modprobe", word);
    }
    modules_changed();
  }
}

void load_modules(const char *list) {
  Memory memory = read_memory();
  std::vector<std::string> argv{"modprobe", "-a"}, tried;
  for (const std::string &word : split_words(list ? list : "", " \t\n")) {
    if (!usable(word)) continue;
    std::string name = shutils_detail::kernel_module_name(word);
    if (memory.builtin.count(name) || memory.missing.count(name)) continue;
    if (std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
    if (kernel_has(word)) {
      if (!kernel_modules().loaded(name)) memory.changed |= memory.builtin.insert(name).second;
      continue;
    }
    if (is_path(word)) {
      eval_va_silence("insmod", word);
    } else {
      argv.push_back(word);
    }
    tried.push_back(name);
  }
  if (argv.size() > 2) eval_argv(argv, "/dev/null");
  if (!tried.empty()) modules_changed();
  for (const std::string &name : tried)
    if (!kernel_has(name)) memory.changed |= memory.missing.insert(name).second;
  write_memory(memory);
}

// A module that was loaded and is removed may have been what a name tried
// before stood for (an alias): the memory of missing modules goes with it.
void rmmod(const char *list) {
  bool removed = false;
  for (const std::string &word : split_words(list ? list : "", " \t\n")) {
    if (!usable(word)) continue;
    removed |= kernel_modules().loaded(word);
    eval_va_silence("rmmod", module_name(word));
  }
  modules_changed();
  if (removed) forget_missing();
}
