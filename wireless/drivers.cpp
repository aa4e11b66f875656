// Loading the wireless kernel drivers: the legacy driver or the mac80211
// stack, by the PCI devices the board carries, then the thermal and ath11k
// modules, then a short wait for the radios to appear (only while a radio
// driver is in the kernel: without one no radio can appear).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/words.h"
#include "wireless/wireless.h"

namespace {

const char *const kLegacyIds[] = {"0x001b", "0x0013", "0x0207", "0x0007", "0xff16", "0x0012", "0x1014",
                                  "0x101a", "0x0015", "0x0016", "0x0017", "0x0018", "0x0019", "0x001a",
                                  "0x018a", "0x001c", "0x001d", "0x9013", "0xff1a"};
const char *const kAth9kIds[] = {"0x0023", "0x0024", "0x0027", "0x0029", "0x002a", "0x002b", "0x002c",
                                 "0x002d", "0x002e", "0x0030", "0x0031", "0x0032", "0x0033", "0x0034",
                                 "0x0035", "0x0036", "0x0037", "0x0038", "0x000b", "0xabcd"};

// The largest number of phys seen and the number of loads that added one,
// for this process.
int max_phys = 0;
int adding_loads = 0;

template <size_t N>
bool listed(const std::string &id, const char *const (&list)[N]) {
  for (const char *l : list)
    if (id == l) return true;
  return false;
}

// modprobe with one option; its exit status.
int load(const char *module, const std::string &option = "") {
  return eval_va_silence("modprobe", module, option.empty() ? nullptr : option.c_str());
}

// false when the compatibility layer does not load: nothing else can.
bool load_ath9k_stack() {
  orvane_loginfo("sysinit", "load ATH9K 802.11n Driver");
  insmod("xxhash zstd_common zstd_compress zstd_decompress lzo_compress lzo_decompress "
         "lz4_compress lz4_decompress lzma_compress lzma_decompress");
  if (load("compat") != 0) return false;
  insmod("compat_firmware_class cfg80211 mac80211 ath");
  if (!nvram_match("no_ath9k", "1")) {
    load("ath9k", "overdrive=" + std::to_string(nvram_default_geti("power_overdrive", 0)));
    if (!probe_new_phy()) rmmod("ath9k");
    load("ath9k_htc");
    if (!probe_new_phy()) rmmod("ath9k_htc");
  }
  if (adding_loads == 0) rmmod("ath");
  delete_ath9k_devices(nullptr);
  return true;
}

// The rate-control module's name; it becomes a module option, which the
// kernel splits at blanks.
const char *rate_control() {
  const char *rc = nvram_default_get("rate_control", "minstrel");
  for (const char *p = rc; *p; p++)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-') {
      orvane_loginfo("sysinit", "rate_control is not a module name, minstrel used");
      return "minstrel";
    }
  return rc;
}

// The drivers that make radios.  Their devices are probed in the background
// (ath11k loads firmware first), so a phy may appear a few seconds after the
// load; a kernel with none of them, loaded or built in (a board without
// radios, a build without the drivers), has nothing to wait for.
const char *const kRadioDrivers[] = {"ath_pci", "ath_ahb", "ath9k", "ath9k_htc", "ath11k_pci",
                                     "ath11k_ahb"};

bool kernel_has_radio_driver() {
  for (const char *m : kRadioDrivers)
    if (kernel_has_module(m)) return true;
  return false;
}

// Up to 6 seconds for the first radio, looked for every 100 ms.
void wait_for_radios() {
  if (getdevicecount() > 0 || !kernel_has_radio_driver()) return;
  for (int i = 0; i < 60 && getdevicecount() == 0; i++) usleep(100000);
}

}  // namespace

std::string read_pci_device_id(char slot) {
  std::string path = std::string("/sys/bus/pci/devices/0000:00:0") + slot + ".0/device";
  std::vector<std::string> words = split_words(file_to_string(path.c_str()), " \t\n");
  return words.empty() ? "" : words.front();
}

bool probe_new_phy() {
  int count = getdevicecount();
  if (count == 0 || count <= max_phys) return false;
  max_phys = count;
  adding_loads++;
  return true;
}

void start_wifi_drivers() {
  bool legacy = false, ath9k = false;
  for (char slot : std::string("0123456789abcdef")) {
    std::string id = read_pci_device_id(slot);
    legacy = legacy || listed(id, kLegacyIds);
    ath9k = ath9k || listed(id, kAth9kIds);
  }
  const char *ratectl = rate_control();
  if (legacy) {
    orvane_loginfo("sysinit", "load ATH 802.11 a/b/g Driver");
    insmod("ath_hal");
    std::string option = *ratectl ? std::string("ratectl=") + ratectl : "";
    load("ath_pci", option);
    load("ath_ahb", option);
  }
  if (ath9k && !load_ath9k_stack()) return;
  insmod("thermal_sys hwmon");
  if (!nvram_match("noath11k", "1")) insmod("ath11k qrtr mhi qrtr-mhi ath11k_pci");
  wait_for_radios();
}
