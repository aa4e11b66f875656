// Remote access to the router: the SSH server (dropbear), telnetd and the
// web server's command line.  SSH and telnet stay off while the factory
// credentials are in force (system/accounts.h).
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"

// A program's argument vector, and what was left out of it and why.
struct CommandLine {
  std::vector<std::string> argv;  // empty: nothing to run
  std::vector<std::string> skipped;
};

// dropbear's arguments.  banner: the login banner file is there to show
// (dropbear refuses to start on a banner it cannot open).
CommandLine dropbear_command(const ConfigView &config, bool banner);
// httpd's arguments; none when both HTTP and HTTPS are off.
CommandLine httpd_command(const ConfigView &config);

// Writes the text of key into path, mode 0600 from creation, ending in a
// line end.  0, or -1 when the key is "" or the file cannot be written.
int write_key_file(const char *key, const char *path);

// Operations and routines the rest of the program calls.
void start_sshd();
void stop_sshd();
const char *sshd_deps();
const char *sshd_proc();
void start_telnetd();
void stop_telnetd();
const char *telnetd_deps();
const char *telnetd_proc();
void start_httpd();
void stop_httpd();
