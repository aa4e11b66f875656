// Power-on preparation of the device: devinit mounts the kernel's file
// systems and makes the device nodes and run-time directories, sysinit loads
// the board's drivers and reads its factory MAC addresses.
//
// The board family is the Intel IXP4xx with the wired ports ixp0 and ixp1.
// Every action on the host as a whole (mounts, device nodes, module loads,
// the kernel log level, the clock, the flash) goes through the platform's
// programs, and a missing file, partition or port only skips its step.
// Progress lines go to standard error: the boot console.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/host.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "system/devinit.h"

namespace {

const char kTag[] = "init";
const char *const kPorts[] = {"ixp0", "ixp1"};

void say(const char *line) { std::fputs(line, stderr); }

// Reads n bytes at offset; false when the file is missing or shorter.
bool read_at(const char *path, off_t offset, unsigned char *out, size_t n) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ssize_t got = pread(fd, out, n, offset);
  close(fd);
  return got == static_cast<ssize_t>(n);
}

// Directories others may write to get the sticky bit, so that nobody can
// remove or replace another's files in them.
void make_dirs(std::initializer_list<const char *> dirs, mode_t mode) {
  for (const char *d : dirs) mkdir_p(d, mode);
}

// ---------------------------------------------------------------------------
// devinit

void mount_kernel_file_systems() {
  mount_fs("proc", "proc", "/proc", nullptr);
  mount_fs("sysfs", "sysfs", "/sys", nullptr);
  mount_fs("debugfs", "debugfs", "/sys/kernel/debug", nullptr);
  mount_fs("ramfs", "ramfs", "/tmp", nullptr);
  // Device events go to the hotplug daemon, not to a helper per event.
  writeprocsys("kernel/hotplug", "\n");
  mount_fs("tmpfs", "none", "/dev", "size=512K");
}

void make_device_nodes() {
  make_char_device("/dev/console", 5, 1, 0644);
  make_char_device("/dev/null", 1, 3, 0644);
  mkdir_p("/dev/pts", 0700);
  make_char_device("/dev/nvram", 229, 0, 0644);
  make_char_device("/dev/watchdog", 10, 130, 0644);
  mount_fs("devpts", "devpts", "/dev/pts", nullptr);
  mount_fs("usbfs", "usbfs", "/proc/bus/usb", nullptr);
}

void make_runtime_dirs() {
  mkdir_p("/tmp/www", 0700);
  unlink("/tmp/nvram/.lock");
  mkdir_p("/tmp/nvram", 0700);
  make_dirs({"/tmp/var", "/tmp/services", "/tmp/eap_identities", "/var/lock", "/var/lock/subsys",
             "/var/log", "/var/run", "/var/tmp"},
            01777);
}

void set_default_qdisc() {
  const QdiscChoice choice = default_qdisc_for(nvram_safe_get("svqos_aqd"));
  insmod(choice.module);
  writeprocsysnet("core/default_qdisc", choice.qdisc);
  if (nvram_match("tcp_congestion_control", "bbr")) writeprocsysnet("core/default_qdisc", "fq_codel");
}

// The kernel's last words go to a flash partition, when the board has one
// or the configuration names it.
void load_crash_log() {
  const int oops = getMTD("oops");
  if (oops > 0) {
    eval_va("insmod", "mtdoops", "mtddev=" + std::to_string(oops));
  } else if (nvram_match("mtdoops", "1")) {
    eval_va("insmod", "mtdoops", std::string("mtddev=") + nvram_safe_get("mtdoops_dev"));
  }
}

// ---------------------------------------------------------------------------
// sysinit

void set_console_level() {
  const char *level = nvram_safe_get("console_loglevel");
  if (!*level) return;
  if (!sv_valid_range(level, 1, 8)) {
    orvane_loginfo(kTag, "console_loglevel is not 1 to 8: console log level left as it is");
    return;
  }
  set_console_loglevel(std::atoi(level));
}

void ports_up() {
  for (const char *port : kPorts)
    if (ifexists(port)) ifconfig(port, IFUP, "0.0.0.0", nullptr);
}

void ports_down() {
  for (const char *port : kPorts)
    if (ifexists(port)) ifconfig(port, 0, nullptr, nullptr);
}

void set_port_mac(int port, const std::string &mac) {
  if (port == 0) {
    nvram_set("et0macaddr_safe", mac.c_str());
    nvram_set("et0macaddr", mac.c_str());
  }
  if (ifexists(kPorts[port])) set_hwaddr(kPorts[port], mac.c_str());
}

void load_ixp_drivers() {
  say("load IXP helper\n");
  insmod("ixp400th");
  say("load IXP Core Driver\n");
  insmod("ixp400");
  say("load IXP Ethernet Driver\n");
  insmod("ixp400_eth");
  say("initialize Ethernet\n");
  ports_up();
  say("Load OCF Drivers\n");
  insmod("ocf");
  insmod("cryptodev");
  say("Load Sensor Driver\n");
  insmod("ad7418");
}

void read_eeprom_macs() {
  say("Read MAC Addresses from EEPROM\n");
  unsigned char bytes[16];
  if (!read_at("/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom", 0, bytes,
               sizeof bytes) &&
      !read_at("/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom", 0, bytes, sizeof bytes))
    return;
  set_port_mac(0, mac_text(bytes));
  set_port_mac(1, mac_text(bytes + 6));
}

void load_kendin_switch() {
  say("Load SPI Kendin Switch Driver\n");
  insmod("spi-algo-bit");
  insmod(nvram_match("ORVANE_BOARD", "Gateworks Avila GW2355") ? "spi-ixp4xx-gw2355" : "spi-ixp4xx");
  insmod("ks8995m");
  sleep(1);
  writeproc("/proc/driver/KS8995M", "R01=01");
}

// Compex WP188 boards keep their addresses in the boot loader's partition.
void detect_compex() {
  const int redboot = getMTD("RedBoot");
  if (redboot < 0) return;
  const std::string dev = "/dev/mtdblock/" + std::to_string(redboot);
  static const unsigned char kMagic[4] = {0x20, 0x02, 0x11, 0x03};
  unsigned char word[4], mac0[6], mac1[6];
  if (!read_at(dev.c_str(), 0x1f800, word, 4) || std::memcmp(word, kMagic, 4) != 0) return;
  say("Compex WP188 detected\n");
  ports_down();
  if (read_at(dev.c_str(), 0x1f810, mac0, 6) && read_at(dev.c_str(), 0x1f818, mac1, 6)) {
    std::fprintf(stderr, "configure IXP0 to %s\n", mac_text(mac0).c_str());
    std::fprintf(stderr, "configure IXP1 to %s\n", mac_text(mac1).c_str());
    set_port_mac(0, mac_text(mac0));
    set_port_mac(1, mac_text(mac1));
  }
  ports_up();
}

// The NPE addresses from the flash's configuration partition.
void read_npe_macs() {
  if (f_exists("/dev/mtdblock/7")) {
    eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "0", "-r", "npe_eth0_esa");
    eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "1", "-r", "npe_eth1_esa");
  }
  char mac[18];
  if (get_hwaddr(kPorts[0], mac)) {
    nvram_set("et0macaddr", mac);
    nvram_set("et0macaddr_safe", mac);
  }
}

bool board_with_cf_slot() {
  for (const char *board : {"Gateworks Avila GW2348-4", "Gateworks Cambria GW2358-4",
                            "Gateworks Avila GW2355", "Gateworks Avila GW2345"})
    if (nvram_match("ORVANE_BOARD", board)) return true;
  return false;
}

void load_cf_card_driver() {
  say("Load CF Card Driver\n");
  for (const char *m :
       {"scsi_common", "bsg", "scsi_mod", "scsi_wait_scan",
        "crct10dif_common crct10dif_generic crct10dif-arm-ce crc-t10dif crc64 crc64-rocksoft "
        "crc64-rocksoft_generic crct-t10dif t10-pi",
        "sd_mod", "libata", "pata_ixp4xx_cf"})
    insmod(m);
}

void start_watchdog_hardware() {
  say("Load Hardware Watchdog\n");
  insmod("ixp4xx_wdt");
  say("blink led\n");
  eval_va("ledtool", "4", "1");
  say("Enable Watchdog\n");
}

void set_clock() {
  set_system_clock(0);
  nvram_set("wl0_ifname", "wlan0");
  eval_va("hwclock", "-s", "-u");
  nvram_set("use_crypto", "0");
}

// A configuration left in the old format by an earlier firmware is
// converted, and the old flash partition erased only once that worked: a
// failed conversion must never wipe the router's configuration.
void convert_old_configuration() {
  if (f_exists("/dev/mtdblock/4")) eval_va("/bin/tar", "-xzf", "/dev/mtdblock/4", "-C", "/");
  if (!is_trusted_file("/tmp/nvram/nvram.db")) return;
  const int status = eval_va("/usr/sbin/convertnvram");
  if (status != 0) {
    orvane_loginfo(kTag, "converting the old configuration failed (status %d): the flash is kept",
                   status);
    return;
  }
  eval_va("/sbin/mtd", "erase", "nvram");
  nvram_commit();
}

}  // namespace

QdiscChoice default_qdisc_for(std::string_view aqd) {
  if (aqd == "codel") return {"sch_codel", "codel"};
  if (aqd == "fq_codel") return {"sch_fq_codel", "fq_codel"};
  if (aqd == "pie") return {"sch_pie", "pie"};
  return {"sch_sfq", "sfq"};
}

std::string mac_text(const unsigned char *b) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                b[5]);
  return text;
}

void set_led_trigger(int phy, int led) {
  const std::string trigger = "phy" + std::to_string(phy) + "tpt\n";
  const std::string path =
      "/sys/devices/platform/leds-gpio/leds/generic_" + std::to_string(led) + "/trigger";
  writeproc(path.c_str(), trigger.c_str());
}

void start_devinit() {
  unlink("/etc/nvram/.lock");
  mount_kernel_file_systems();
  make_device_nodes();
  make_runtime_dirs();
  say("starting hotplug\n");
  eval_va("/etc/hotplug2.startup");
  set_default_qdisc();
  load_crash_log();
  say("done\n");
}

void start_sysinit() {
  make_char_device("/dev/gpio", 127, 0, 0644);
  make_char_device("/dev/rtc", 254, 0, 0644);
  make_char_device("/dev/crypto", 10, 70, 0644);
  mount_fs(nullptr, nullptr, "/", "remount,rw");

  say("set console loglevel\n");
  set_console_level();

  say("try modules for ethernet adapters\n");
  nvram_set("intel_eth", "0");
  const bool pci = detect_pci_drivers();
  const bool usb = detect_usb_drivers();
  if (pci || usb) nvram_set("intel_eth", "1");

  load_ixp_drivers();
  read_eeprom_macs();
  ports_up();
  if (getRouterBrand() == 11018) load_kendin_switch();

  say("Detect additional Device capabilities\n");
  detect_compex();
  if (nvram_match("ORVANE_BOARD", "ADI Engineering Pronghorn Metro")) {
    say("Pronghorn Metro detected\n");
    read_npe_macs();
  }
  read_npe_macs();
  if (board_with_cf_slot()) load_cf_card_driver();

  start_watchdog_hardware();
  set_clock();
  convert_old_configuration();
  for (int i = 0; i < 4; ++i) set_led_trigger(i, i + 4);
}
