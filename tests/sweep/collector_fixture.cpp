// Every form of key read the collector must find (never compiled).  The
// keys it must give are listed at the end; nothing else in this file is a
// key.
namespace {

bool on(const char *key) { return nvram_match(key, "1"); }
std::string credential(const char *key) { return std::string(nvram_safe_get(key)).substr(0, 64); }
bool flag_of(const char *name) { return on(name); }  // a wrapper of a wrapper
bool proto_is(const char *proto) { return nvram_match("fx_proto", proto); }
// The key as a later parameter, read through a view.
long number(const ConfigView &config, const char *key, long low) { return config.get_int(key, low, 9, 1); }
// A hook's environment seen as a view holds no keys.
std::string hook_var(const ConfigView &env, const char *name) { return env.get(name); }

struct Setting {
  const char *path, *key, *def;
};
const Setting kSettings[] = {
    {"ipv4/a", "fx.table.first", "1"},
    {"ipv4/b", "fx.table.second", "2"},
};

void reads(const ConfigView &config, const KeyLookup &get, const std::string &ifn, int i) {
  nvram_safe_get("fx_plain");
  nvram_matchi("fx_matchi", 1);
  if (nvram_match("fx_match", "not_a_key")) nvram_geti("fx_geti");
  nvram_nget("fx_forward%d", i);
  nvram_nmatch("not_a_key", "%s_fx_suffix", ifn.c_str());
  nvram_states("fx_list_a fx_list_b");
  nvram_safe_get(nvram_match("fx_cond", "no_key") ? "fx_then" : "fx_else");
  const char *key = proto_is("no_key_either") ? "fx_var_a" : "fx_var_b";
  nvram_safe_get(key);
  char formatted[32];
  snprintf(formatted, sizeof formatted, "fx_fmt%d", i);
  nvram_exists(formatted);
  std::string joined = ifn + "_fx_joined";
  nvram_default_get(joined.c_str(), "1");
  for (const auto &s : kSettings) nvram_default_get(s.key, s.def);
  on("fx_wrapped");
  credential("fx_credential");
  flag_of("fx_deep");
  config.get_int("fx_view_int", 0, 9, 1);
  config.on("fx_view_on");
  number(config, "fx_second_param", 0);
  hook_var(env, "NOT_A_KEY");
  env.get("not_a_key_env");
  get("fx_lookup");
  Keys side(config, "fxside");
  side.get("tuntap");
  if (side.on("nat")) {
  }
  KeyReader bss(config, ifn, out);
  bss.is("akm", "psk2");
  ctx.bss.get("ssid");
  // nvram_safe_get("fx_commented_out")
}

}  // namespace

const char *fx_deps() { return "fx_dep_a " "fx_dep_b"; }

// keys: fx.table.first fx.table.second fx_cond fx_credential fx_deep fx_dep_a fx_dep_b fx_else fx_fmt%d fx_forward%d fx_geti fx_list_a fx_list_b fx_lookup fx_match fx_matchi fx_plain fx_proto fx_second_param fx_then fx_var_a fx_var_b fx_view_int fx_view_on fx_wrapped fxside_nat fxside_tuntap %s_akm %s_ssid %s_fx_joined %s_fx_suffix
