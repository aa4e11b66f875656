#include "framework/platform/board/board.h"

#include <dirent.h>

#include <cstring>

#include "framework/platform/shutils.h"
#include "framework/platform/wireless/radios.h"

int getRouterBrand() { return 0; }

int check_hw_type() { return 0; }

int check_now_boot() { return 0; }

void getPortMapping(int *) {}

// The phys of mac80211 radios, then the parents of legacy ones.
int getdevicecount() {
  int count = legacy_radio_count();
  DIR *dir = opendir("/sys/class/ieee80211");
  if (!dir) return count;
  while (struct dirent *e = readdir(dir))
    if (e->d_name[0] != '.') count++;
  closedir(dir);
  return count;
}
