// Kernel modules, through the modprobe/insmod/rmmod programs: a bare name
// goes to modprobe (which resolves dependencies and the module path), a
// path to insmod.  Their output is discarded: a module that is missing or
// already loaded is not an error worth a console line.  A module the kernel
// already has (built in or loaded: /sys/module/<name>) is not loaded again,
// which saves a process per module on every firewall build.
#include <unistd.h>

#include <string>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"

namespace {

// A word that starts with '-' would be read as an option: never a module.
bool usable(const std::string &word) { return !word.empty() && word[0] != '-'; }

std::string module_name(const std::string &word) {
  std::string name = shutils_detail::base_name(word);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0) name.resize(name.size() - 3);
  return name;
}

}  // namespace

// The kernel names modules with '_' where their files may have '-'.
bool module_loaded(const char *word) {
  std::string name = module_name(word ? word : "");
  for (char &c : name)
    if (c == '-') c = '_';
  return !name.empty() && access(("/sys/module/" + name).c_str(), F_OK) == 0;
}

int try_load_module(const char *name, bool use_insmod) {
  if (!name || !usable(name)) return -1;
  return use_insmod ? eval_va_silence("insmod", name) : eval_va_silence("modprobe", name);
}

int try_unload_module(const char *name, bool use_insmod) {
  if (!name || !usable(name)) return -1;
  return use_insmod ? eval_va_silence("rmmod", name) : eval_va_silence("modprobe", "-r", name);
}

void insmod(const char *list) {
  for (const std::string &word : split_words(list ? list : "", " \t\n")) {
    if (!usable(word) || module_loaded(word.c_str())) continue;
    if (word.find('/') != std::string::npos) {
      eval_va_silence("insmod", word);
    } else {
      eval_va_silence("modprobe", word);
    }
  }
}

void rmmod(const char *list) {
  for (const std::string &word : split_words(list ? list : "", " \t\n")) {
    if (usable(word)) eval_va_silence("rmmod", module_name(word));
  }
}
