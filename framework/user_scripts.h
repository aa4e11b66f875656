// Pieces of the user-script hooks that are pure text rules.
#pragma once

#include <string>

// The start-up/shutdown name rule of pattern "S**" (letter 'S') or "K**"
// ('K'): at least four characters, the first the letter, the first three from
// the letter and the digits, the fourth not.
bool order_pattern_match(const char *name, char letter);

// The bytes of /tmp/.<key> for a stored script: "#!/bin/sh\n" first unless the
// value is longer than two characters and begins with "#!"; carriage returns
// dropped.
std::string rc_script_text(const char *value);

// Operations and routines the rest of the program calls.
void start_modules();
void stop_modules();
void start_modules_wait();
void start_run_rc_shutdown();
void stop_run_rc_shutdown();
void start_run_rc_startup();
void stop_run_rc_startup();
void start_run_rc_usb();
void stop_run_rc_usb();
void start_wanup();
void run_user_scripts(const char *suffix);
void run_scripts_in_dir(const char *directory, const char *pattern);
void write_rc_script(const char *key);
