// A read-only view of the configuration: what renderers read instead of the
// store itself, so that tests can hand them a table of keys.
//
// Every generator of a file or rule set has one shape:
//
//   Rendered render_x(const ConfigView &config, const XFacts &facts);
//
// a pure function of the configuration and of facts about the running
// system (interfaces, addresses, what the kernel offers), gathered by the
// caller.  It returns the text and what it left out and why (Rendered,
// rendered.h); the apply step writes the file, logs the skips and runs the
// programs.  Tests state {configuration, facts} -> {lines, skips}.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <string_view>

class ConfigView {
 public:
  virtual ~ConfigView() = default;
  // The value of key, "" when unset; never null.  The text stays valid as
  // long as the view does (the store's: until the process ends).
  virtual const char *get(const char *key) const = 0;
  // Whether the key is set at all (even to "").
  virtual bool exists(const char *key) const = 0;

  bool match(const char *key, std::string_view text) const { return text == get(key); }
  bool on(const char *key) const { return match(key, "1"); }  // "1"
  bool empty(const char *key) const { return *get(key) == '\0'; }
  // A decimal number from low to high (an optional leading '-'), else def.
  long get_int(const char *key, long low, long high, long def) const;
  // get(key) when set and not "", else def.
  const char *get_or(const char *key, const char *def) const;
  // A key made with a format ("forward_port%d"); the key is cut at 128 bytes.
  const char *nget(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
  bool nmatch(std::string_view text, const char *fmt, ...) const
      __attribute__((format(printf, 3, 4)));
};

// The configuration store.
const ConfigView &store_view();

// A table of keys (for tests, and for renderers run on a computed set).
class TableView : public ConfigView {
 public:
  TableView() = default;
  TableView(std::initializer_list<std::pair<const std::string, std::string>> keys) : keys_(keys) {}
  const char *get(const char *key) const override;
  bool exists(const char *key) const override;
  void set(const std::string &key, const std::string &value) { keys_[key] = value; }
  void unset(const std::string &key) { keys_.erase(key); }

 private:
  std::map<std::string, std::string> keys_;
};
