// Migration of an older configuration to the current format, at boot.
#pragma once

// Operations and routines the rest of the program calls.
void start_nvram();
