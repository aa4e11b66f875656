#include "framework/platform/board/board.h"

#include <dirent.h>

#include <cstring>

#include "framework/platform/shutils.h"

int getRouterBrand() { return 0; }

int check_hw_type() { return 0; }

int check_now_boot() { return 0; }

void getPortMapping(int *) {}

int getdevicecount() {
  DIR *dir = opendir("/sys/class/ieee80211");
  if (!dir) return 0;
  int count = 0;
  while (struct dirent *e = readdir(dir))
    if (e->d_name[0] != '.') count++;
  closedir(dir);
  return count;
}
