/*
 * Answers configuration lookups from the nvram store or from an in-memory map, behind one
 * interface. The helpers of the base class build on get() alone, so they work the same over both
 * and take an unset key as "". Only exists() tells unset from empty.
 */
#include "framework/platform/store/config_view.h"

#include <cstdio>
#include <cstdlib>

#include "framework/platform/store/nvram.h"

namespace {

class StoreView : public ConfigView {
 public:
  const char *get(const char *key) const override { return nvram_safe_get(key); }
  bool exists(const char *key) const override { return nvram_exists(key); }
};

}  // namespace

long ConfigView::get_int(const char *key, long low, long high, long def) const {
  const char *text = get(key);
  const char *digits = *text == '-' ? text + 1 : text;
  // An unset key, a lone "-" and nineteen digits all end here, before strtoll could overflow.
  if (*digits == '\0' || std::string_view(digits).size() > 18) return def;
  for (const char *p = digits; *p; p++)
    if (*p < '0' || *p > '9') return def;
  // Eighteen digits fit a long long on every CPU; a long is 32 bits on some.
  long long n = std::strtoll(text, nullptr, 10);
  // Compared while still a long long: within two long bounds, the cast loses nothing.
  return n < low || n > high ? def : static_cast<long>(n);
}

const char *ConfigView::get_or(const char *key, const char *def) const {
  const char *v = get(key);
  return *v ? v : def;
}

const char *ConfigView::nget(const char *fmt, ...) const {
  char key[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(key, sizeof key, fmt, ap);
  va_end(ap);
  return get(key);
}

bool ConfigView::nmatch(std::string_view text, const char *fmt, ...) const {
  char key[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(key, sizeof key, fmt, ap);
  va_end(ap);
  return text == get(key);
}

const ConfigView &store_view() {
  static const StoreView view;
  return view;
}

const char *TableView::get(const char *key) const {
  auto it = keys_.find(key);
  // Points into the map's own string: a later set() or unset() of this key can invalidate it.
  return it == keys_.end() ? "" : it->second.c_str();
}

bool TableView::exists(const char *key) const { return keys_.count(key) != 0; }
