// The information-element decoder of the site survey.  Elements come off
// the air: a walk over the list in which each element is checked against
// what is left before it is touched, handlers that run only when the
// element's length lies within their row's bounds, and fixed-offset reads
// only where the element is long enough for them.  An element ID of the
// main table counts once (the first one); later copies are skipped.
#include <bitset>
#include <cstring>
#include <string>

#include "framework/platform/text/words.h"
#include "wireless/site_survey_internal.h"

namespace {

struct Decode {
  site_survey_record &rec;
  int32_t &rate;
};

// A view of one element's data: every read goes through at().
struct Bytes {
  const uint8_t *p;
  size_t n;
  uint8_t at(size_t i) const { return i < n ? p[i] : 0; }
  uint16_t le16(size_t i) const { return static_cast<uint16_t>(at(i) | at(i + 1) << 8); }
  Bytes from(size_t i) const { return i < n ? Bytes{p + i, n - i} : Bytes{p, 0}; }
  bool oui(uint8_t a, uint8_t b, uint8_t c) const { return n >= 3 && p[0] == a && p[1] == b && p[2] == c; }
};

// Adds word to enc unless one of enc's words already is it.
void add_word(site_survey_record &rec, const char *word) {
  if (!*word) return;
  for (const std::string &w : split_words(rec.enc, " "))
    if (w == word) return;
  strspcattach(rec.enc, sizeof rec.enc, word);
}

void copy_text(char *to, size_t size, Bytes from, size_t count) {
  if (count > from.n) count = from.n;
  if (count > size - 1) count = size - 1;
  std::memset(to, 0, size);
  std::memcpy(to, from.p, count);
}

// ---------------------------------------------------------------------------
// Suites of the RSN and WPA elements.

const char *const kCiphers[] = {
    "Use group cipher suite", "WEP-40",      "TKIP",     "",         "CCMP",     "WEP-104",
    "AES-128-CMAC",           "NO-GROUP",    "GCMP-128", "GCMP-256", "CCMP-256", "AES-128-GMAC",
    "AES-256-GMAC",           "AES-256-CMAC"};

void add_cipher(site_survey_record &rec, Bytes suite) {
  uint8_t type = suite.at(3);
  if ((suite.oui(0x00, 0x50, 0xf2) && type < 6) || (suite.oui(0x00, 0x0f, 0xac) && type < 14))
    add_word(rec, kCiphers[type]);
}

enum class Flavour { Rsn, Wpa };

void add_auth(site_survey_record &rec, Bytes suite, Flavour f) {
  static const char *const names[] = {"",
                                      "",
                                      "",
                                      "FT/EAP",
                                      "FT/PSK",
                                      "EAP/SHA-256",
                                      "PSK/SHA-256",
                                      "TDLS/TPK",
                                      "SAE/PSK3",
                                      "FT/SAE",
                                      "",
                                      "EAP/SUITE-B",
                                      "EAP/SUITE-B-192",
                                      "",
                                      "FILS/SHA256",
                                      "FILS/SHA384",
                                      "FT-FILS/SHA256",
                                      "FT-FILS/SHA384",
                                      "OWE"};
  if (!suite.oui(0x00, 0x0f, 0xac) && !suite.oui(0x00, 0x50, 0xf2)) return;
  uint8_t type = suite.at(3);
  if (type == 1) return add_word(rec, f == Flavour::Rsn ? "EAP/WPA2" : "EAP/WPA");
  if (type == 2) return add_word(rec, f == Flavour::Rsn ? "PSK2" : "PSK");
  if (type < sizeof names / sizeof *names) add_word(rec, names[type]);
}

// The RSN element and the vendor WPA element share their layout: version,
// group suite, pairwise suites, key managements, capabilities, PMKIDs and
// the group management suite, each part present only when all before it are.
void rsn_wpa(Decode &d, Bytes data, Flavour f, const char *default_cipher) {
  site_survey_record &rec = d.rec;
  if (data.n <= 5) return add_word(rec, default_cipher);
  add_cipher(rec, data.from(2));
  Bytes rest = data.from(6);
  if (rest.n < 2) return;
  size_t pairwise = rest.le16(0);
  rest = rest.from(2);
  if (pairwise * 4 > rest.n) return;
  for (size_t i = 0; i < pairwise; i++) add_cipher(rec, rest.from(i * 4));
  rest = rest.from(pairwise * 4);
  if (rest.n < 2) return add_word(rec, "IEEE 802.1X");
  size_t akms = rest.le16(0);
  rest = rest.from(2);
  if (akms * 4 > rest.n) return;
  for (size_t i = 0; i < akms; i++) add_auth(rec, rest.from(i * 4), f);
  rest = rest.from(akms * 4);
  if (rest.n < 4) return;
  size_t pmkids = rest.le16(2);
  rest = rest.from(4);
  if (pmkids * 16 > rest.n) return;
  rest = rest.from(pmkids * 16);
  if (rest.n >= 4) add_cipher(rec, rest);
}

// ---------------------------------------------------------------------------
// Handlers of the main table.

void ssid(Decode &d, Bytes data) {
  if (!(d.rec.features & kFeatureMesh)) copy_text(d.rec.SSID, sizeof d.rec.SSID, data, data.n);
}
void rates(Decode &d, Bytes data) { d.rate += static_cast<int32_t>(data.n); }
void ds_params(Decode &d, Bytes data) { d.rec.channel = data.at(0); }
void tim(Decode &d, Bytes data) { d.rec.dtim = data.at(1); }
void rsn(Decode &d, Bytes data) { rsn_wpa(d, data, Flavour::Rsn, "CCMP"); }

// The HT rate figure from the Supported MCS Set: a run of streams from MCS 0
// (MCS 32 leaves the run as it is) ending at MCS 7, 15, 23 or 31.
void mcs_rate(Decode &d, Bytes mcs) {
  int last = -2;
  bool contiguous = false;
  for (int i = 0; i <= 76; i++) {
    if (!(mcs.at(static_cast<size_t>(i / 8)) & (1 << (i % 8)))) continue;
    if (i == 32) {
      contiguous = true;
      continue;
    }
    contiguous = i == last + 1;
    last = i;
  }
  if (!contiguous) return;
  if (last == 7) d.rate = 150;
  if (last == 15) d.rate = 300;
  if (last == 23) d.rate = 450;
  if (last == 31) d.rate = 600;
}

void ht_caps(Decode &d, Bytes data) {
  d.rec.features |= kFeatureHt;
  uint16_t cap = data.le16(0);
  if (cap & 0x0002) {
    d.rec.channel |= 0x2000;
    add_word(d.rec, cap & 0x0040 ? "HT40SGI" : "HT40");
  } else {
    add_word(d.rec, cap & 0x0020 ? "HT20SGI" : "HT20");
  }
  mcs_rate(d, data.from(3));
}

void ht_oper(Decode &d, Bytes data) {
  d.rec.channel |= 0x1000;
  d.rec.features |= kFeatureHt;
  if (data.at(1) & 3) d.rec.features |= kFeatureHt | kFeatureHtSecondary;
}

void mesh_id(Decode &d, Bytes data) {
  d.rec.features |= kFeatureMesh;
  copy_text(d.rec.SSID, sizeof d.rec.SSID, data, data.n);
}

void vht_caps(Decode &d, Bytes data) {
  d.rec.features |= kFeatureVht;
  uint8_t c = data.at(0);
  switch ((c >> 2) & 3) {
    case 0:
      add_word(d.rec, c & 0x20 ? "VHT80SGI" : "VHT80");
      break;
    case 1:
      add_word(d.rec, c & 0x40 ? "VHT160SGI" : "VHT160");
      d.rec.channel |= 0x1100;
      break;
    case 2:
      add_word(d.rec, "VHT160 VHT80+80");
      d.rec.channel |= 0x1200;
      break;
  }
}

void vht_oper(Decode &d, Bytes data) {
  d.rec.channel |= 0x1000;
  if (data.at(0) == 1) d.rec.channel |= 0x1100;
  if (data.at(0) == 2 || data.at(0) == 3) d.rec.channel |= 0x0200;
  d.rec.features |= kFeatureVht;
}

void he_caps(Decode &d, Bytes) { d.rec.features |= kFeatureHe; }
void wpa(Decode &d, Bytes data) { rsn_wpa(d, data, Flavour::Wpa, "TKIP"); }
void owe(Decode &d, Bytes) { add_word(d.rec, "OWE"); }

// A row: the element (or extension, or vendor type) it handles and the data
// lengths it accepts.  Elements known to carry nothing for the record
// (country, power constraint, ERP, extended capabilities, WMM, WPS) have no
// row.
struct Row {
  uint8_t id;
  uint8_t min, max;
  void (*handle)(Decode &, Bytes);
};
const Row kMain[] = {
    {0, 0, 32, ssid},      {1, 0, 255, rates},       {3, 1, 1, ds_params},    {5, 4, 255, tim},
    {45, 26, 26, ht_caps}, {48, 2, 255, rsn},        {50, 0, 255, rates},     {61, 22, 22, ht_oper},
    {114, 0, 32, mesh_id}, {191, 12, 255, vht_caps}, {192, 5, 255, vht_oper},
};
const Row kExtension[] = {{35, 21, 54, he_caps}};
const Row kMicrosoft[] = {{1, 2, 255, wpa}};      // OUI 00:50:F2
const Row kWifiAlliance[] = {{28, 1, 255, owe}};  // OUI 50:6F:9A

template <size_t N>
const Row *find(const Row (&table)[N], unsigned id) {
  for (const Row &r : table)
    if (r.id == id) return &r;
  return nullptr;
}

void run(const Row *row, Decode &d, Bytes data) {
  if (row && data.n >= row->min && data.n <= row->max) row->handle(d, data);
}

// The two elements that announce stations and a radio name at fixed
// offsets, read only as far as the element reaches.
void aironet(Decode &d, Bytes data) {
  if (data.n >= 25) copy_text(d.rec.radioname, sizeof d.rec.radioname, data.from(10), 15);
  if (data.n >= 28) d.rec.numsta = static_cast<int16_t>(data.at(26) << 8 | data.at(27));
}

void vendor(Decode &d, Bytes data) {
  if (data.n < 4) return;
  uint8_t type = data.at(3);
  if (data.oui(0x00, 0x10, 0x18) && type == 2) {
    if (data.n > 4) d.rec.numsta = data.at(4);
    if (data.n > 6 && (data.at(6) & 0x80)) d.rec.features = 16;
  }
  if (data.oui(0x00, 0x0c, 0x42)) {
    size_t len = data.at(17);
    if (data.n > 17 && len <= 15 && data.n >= 18 + len)
      copy_text(d.rec.radioname, sizeof d.rec.radioname, data.from(18), len);
    if (data.n > 8 && (data.at(8) & 0x04)) d.rec.features = 32;
  }
  if (data.oui(0x00, 0x50, 0xf2)) run(find(kMicrosoft, type), d, data.from(4));
  if (data.oui(0x50, 0x6f, 0x9a)) run(find(kWifiAlliance, type), d, data.from(4));
}

}  // namespace

void decode_elements(const uint8_t *ies, size_t length, site_survey_record &rec, int32_t &rate) {
  Decode d{rec, rate};
  std::bitset<256> seen, seen_ext;
  size_t at = 0;
  while (ies && length - at > 1) {
    uint8_t id = ies[at], len = ies[at + 1];
    if (len + 2u > length - at) break;
    Bytes data{ies + at + 2, len};
    at += len + 2u;
    if (const Row *row = id <= 192 ? find(kMain, id) : nullptr) {
      if (!seen[id]) run(row, d, data);
      seen[id] = true;
    } else if (id == 133) {
      aironet(d, data);
    } else if (id == 221) {
      vendor(d, data);
    } else if (id == 255 && len >= 1) {
      uint8_t ext = data.at(0);
      if (!seen_ext[ext]) run(find(kExtension, ext), d, data.from(1));
      seen_ext[ext] = true;
    }
  }
}
