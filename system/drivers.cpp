// Drivers for add-in Ethernet adapters (PCI cards, USB dongles).
//
// The adapters present are summed up as a hash of the kernel's device list
// and remembered with the modules found for them ("pci_detected" and
// "pcidrivers", "usb_detected" and "usbdrivers").  While the hash stays the
// same, a boot loads only the remembered modules; a new device list, or the
// detectdrivers service, tries every module of the list in turn and keeps
// those after whose loading the count of "eth" interfaces grew.
//
// A module the kernel already has when its turn comes (built in, or loaded
// for a device that works) is neither tried nor unloaded: unloading it would
// take a working port down.  It stays remembered when it was before.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/platform/files/files.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/crypt.h"
#include "system/devinit.h"

namespace {

const char kPciDevices[] = "/proc/bus/pci/devices";

// The module lists are built on first use, not at every start of the program.
const std::vector<const char *> &pci_modules() {
  static const std::vector<const char *> *list = new std::vector<const char *>{
      "hv_netvsc", "vmxnet3", "virtio_net", "3c574_cs", "3c589_cs", "3c59x", "8139cp", "8139too",
      "8390", "acenic", "altera_tse", "alx", "amd-xgbe", "amd8111e", "atl1", "atl1c", "atl1e",
      "atl2", "axnet_cs", "be2net", "bna", "bnx2x", "bnxt_en", "cassini", "cnic", "cpsw_ale",
      "cxgb4", "de2104x", "de4x5", "dl2k", "dmfe", "dnet", "dwc-xlgmac", "dwmac-intel",
      "dwmac-loongson", "e100", "e1000", "e1000e", "e1000gcu", "e1000gbe", "ec_bhf", "ena",
      "enc28j60", "encx24j600-regmap", "encx24j600", "enic", "epic100", "et131x", "ethoc",
      "fealnx", "fm10k", "fmvj18x_cs", "forcedeth", "genet", "hamachi", "hp100", "hinic", "i40e",
      "i40evf", "iavf", "ice", "igb", "igc", "ionic", "igbvf", "ipg", "ixgb", "ixgbe", "ixgbevf",
      "jme", "ks8842", "ks8851", "ks8851_mll", "ks8851_common", "ks8851_par", "ks8851_spi",
      "ksz884x", "lan743x", "libcxgb", "ll_temac", "macb", "mana", "mlx4_core", "mlx4_en",
      "mlx5_core", "mlxsw_i2c", "mlxsw_minimal", "mlxsw_pci", "mse102x", "myri10ge", "natsemi",
      "nb8800", "ne2k-pci", "netxen_nic", "nfp", "ngbe", "niu", "nmclan_cs", "ns83820", "pcnet32",
      "pcnet_cs", "qed", "qede", "qla3xxx", "qlcnic", "qlge", "r6040", "r8169", "r8125", "s2io",
      "rmnet", "samsung-sxgbe", "sc92031", "sfc", "sis190", "sis900", "skge", "sk98lin", "sky2",
      "smc91c92_cs", "smsc911x", "smsc9420", "starfire", "stmmac", "sundance", "sungem", "sunhme",
      "tehuti", "tg3", "tlan", "tulip", "txgbe", "typhoon", "uli526x", "via-rhine", "via-velocity",
      "vxge", "w5100", "w5300", "winbond-840", "xilinx_emac", "xilinx_emaclite", "xirc2ps_cs",
      "xircom_cb", "yellowfin"};
  return *list;
}

const std::vector<const char *> &usb_modules() {
  static const std::vector<const char *> *list = new std::vector<const char *>{
      "aqc111", "asix", "ax88179_178a", "catc", "ch9200", "cx82310_eth", "dm9601", "gl620a",
      "int51x1", "kalmia", "kaweth", "lan78xx", "lg-vl600", "mcs7830", "net1080", "pegasus",
      "plusb", "r8152", "r8153_ecm", "rtl8150", "sierra_net", "smsc75xx", "smsc95xx", "sr9700",
      "sr9800", "usbnet", "zaurus"};
  return *list;
}

size_t eth_count() { return interface_names("eth").size(); }

// The hash of the adapters in path; "" when the list cannot be read.
std::string adapters_hash(const char *path) {
  char hash[40];
  if (std::string(path) == kPciDevices) {
    if (!f_exists(path)) return "";
    return hash_string(pci_fingerprint(file_to_string(path)).c_str(), hash, sizeof hash) ? hash : "";
  }
  return hash_file_string(path, hash, sizeof hash) ? hash : "";
}

void load_remembered(const char *list, bool use_insmod) {
  for (const std::string &m : split_words(list)) try_load_module(m.c_str(), use_insmod);
}

// Tries module; true when it loaded and added an "eth" interface.
bool module_adds_port(const char *module, bool use_insmod, size_t *count) {
  if (try_load_module(module, use_insmod) != 0) {
    try_unload_module(module, use_insmod);
    return false;
  }
  const size_t now = eth_count();
  if (now > *count) {
    *count = now;
    return true;
  }
  try_unload_module(module, use_insmod);
  return false;
}

}  // namespace

std::string pci_fingerprint(std::string_view devices) {
  std::string text;
  for (std::string_view line : split_fields(devices, '\n')) {
    // "%x %x": the bus and slot, then vendor and device.
    std::vector<std::string> words = split_words(line, " \t");
    if (words.size() < 2) continue;
    char *end = nullptr;
    std::strtoul(words[0].c_str(), &end, 16);
    if (end == words[0].c_str()) continue;
    const unsigned long id = std::strtoul(words[1].c_str(), &end, 16);
    if (end == words[1].c_str()) continue;
    char piece[24];
    std::snprintf(piece, sizeof piece, " %lx ", id);
    text += piece;
  }
  return text;
}

bool detect_drivers(const char *path, const char *hash_key, const char *drivers_key,
                    const std::vector<const char *> &modules, bool use_insmod) {
  const std::string hash = adapters_hash(path);
  if (hash.empty()) return false;
  const std::string remembered = nvram_safe_get(drivers_key);
  if (nvram_match(hash_key, hash.c_str()) && !remembered.empty()) {
    load_remembered(remembered.c_str(), use_insmod);
    return true;
  }
  size_t count = eth_count();
  nvram_unset(drivers_key);
  std::string found;
  for (const char *module : modules) {
    bool keep;
    if (module_loaded(module))
      keep = strhas(remembered.c_str(), module);
    else
      keep = module_adds_port(module, use_insmod, &count);
    if (!keep) continue;
    found += found.empty() ? "" : " ";
    found += module;
  }
  if (!found.empty()) nvram_set(drivers_key, found.c_str());
  nvram_set(hash_key, hash.c_str());
  nvram_commit();
  return !found.empty();
}

bool detect_pci_drivers() {
  return detect_drivers(kPciDevices, "pci_detected", "pcidrivers", pci_modules(), false);
}

bool detect_usb_drivers() {
  insmod("usb-common nls_base usbcore usbnet cdc_ether cdc_ncm cdc-wdm");
  return detect_drivers("/proc/bus/usb/devices", "usb_detected", "usbdrivers", usb_modules(), true);
}

void start_detectdrivers() {
  nvram_set("usb_detected", "0");
  nvram_set("pci_detected", "0");
  detect_pci_drivers();
  detect_usb_drivers();
}
