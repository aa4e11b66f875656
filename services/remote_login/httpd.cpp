// The web server's command line: "-n" serves HTTP, "-S" HTTPS, "-p" and
// "-m" give their ports.  It runs in /www, its document root.
#include <unistd.h>

#include "framework/daemon_control.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "services/remote_login/remote_login.h"

namespace {

const char kPidFile[] = "/var/run/httpd.pid";

// The option and its port when the port key holds a port.
void add_port(CommandLine *c, const ConfigView &config, const char *option, const char *key) {
  const char *port = config.get(key);
  if (sv_valid_port(port))
    c->argv.insert(c->argv.end(), {option, port});
  else if (*port)
    c->skipped.push_back(std::string(key) + " is not a port (1-65535): the web server's default");
}

}  // namespace

CommandLine httpd_command(const ConfigView &config) {
  CommandLine c;
  const bool http = !config.match("http_enable", "0");
  const bool https = !config.match("https_enable", "0");
  if (!http && !https) return c;
  c.argv = {"httpd"};
  if (http) c.argv.push_back("-n");
  if (https) c.argv.push_back("-S");
  if (http) add_port(&c, config, "-p", "http_lanport");
  if (https) add_port(&c, config, "-m", "https_lanport");
  return c;
}

void stop_httpd() {
  stop_process("httpd", "daemon");
  unlink(kPidFile);
}

void start_httpd() {
  stop_httpd();
  update_timezone();
  (void)!chdir("/www");
  // A pid file means a web server of ours is already there; one that is not
  // ours (/var/run is writable by everyone) is moved aside instead.
  if (!is_trusted_file(kPidFile)) {
    const CommandLine c = httpd_command(store_view());
    for (const std::string &why : c.skipped) orvane_loginfo("httpd", "%s", why.c_str());
    if (!c.argv.empty()) log_eval_argv(c.argv);
  }
  (void)!chdir("/");
}
