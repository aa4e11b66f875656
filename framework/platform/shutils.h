// System helper library: running programs, processes and signals, kernel
// modules and settings, files, word lists, logging, bounded text, crash
// reports and LEDs.  The one door between the services and the system for
// everything but the configuration store (nvram.h) and network interfaces
// (netif.h).  Each part has a header of its own; new code includes the
// part it uses.
#pragma once

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/process/process.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/text.h"
#include "framework/platform/text/words.h"
