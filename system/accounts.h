// The router's administrative account.  Its user name and password are kept
// as MD5-crypt texts in "http_username" and "http_passwd"; mkfiles writes
// the system's account files from them and setuserpasswd sets them.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"

// The account files under /tmp/etc, where the router's /etc/passwd,
// /etc/shadow and /etc/group lead.  The password hash goes only into the
// shadow file, which only root may read.
struct AccountFiles {
  std::string passwd, shadow, group;
  std::vector<std::string> skipped;  // what was left out, and why
};
// A "http_passwd" that is not a crypt text (empty, or with a ':' or a line
// end that would add fields or accounts) gives a field no password matches.
AccountFiles render_account_files(const ConfigView &config);

// Both credential keys still hold the factory texts: remote logins stay
// refused until they are changed.
bool factory_credentials(const ConfigView &config);

// Operations and routines the rest of the program calls.
void start_mkfiles();
int setpasswd_main(int argc, char **argv);
// setuserpasswd <username> <password>; a password "-" is read from
// standard input (its first line), so that it appears on no command line.
int setuserpasswd_main(int argc, char **argv);
