// Factory defaults and the boot-failure counter.
#pragma once

// Operations and routines the rest of the program calls.
void start_check_bootfails();
void start_defaults();
void start_reset_bootfails();
void start_restore_defaults();
