// Country names of the regulatory setting and their ISO 3166 codes.
#include <cstring>

#include "framework/platform/wireless/radios.h"

namespace {

// Both members point at string literals, so a row owns nothing and its code stays valid for the
// whole run of the program.
struct Country {
  const char *name, *code;
};
// A name is spelled in upper case with underscores where the country has blanks, and the lookup
// compares it exactly, so a new row must keep that form. The rows are in alphabetical order for
// the reader only: the search is linear and would work in any order.
const Country kCountries[] = {
    {"ALBANIA", "AL"},        {"ALGERIA", "DZ"},         {"ARGENTINA", "AR"},
    {"ARMENIA", "AM"},        {"AUSTRALIA", "AU"},       {"AUSTRIA", "AT"},
    {"AZERBAIJAN", "AZ"},     {"BAHRAIN", "BH"},         {"BANGLADESH", "BD"},
    {"BELARUS", "BY"},        {"BELGIUM", "BE"},         {"BELIZE", "BZ"},
    {"BOLIVIA", "BO"},        {"BOSNIA_AND_HERZEGOVINA", "BA"}, {"BRAZIL", "BR"},
    {"BRUNEI_DARUSSALAM", "BN"}, {"BULGARIA", "BG"},     {"CAMBODIA", "KH"},
    {"CANADA", "CA"},         {"CHILE", "CL"},           {"CHINA", "CN"},
    {"COLOMBIA", "CO"},       {"COSTA_RICA", "CR"},      {"CROATIA", "HR"},
    {"CYPRUS", "CY"},         {"CZECH_REPUBLIC", "CZ"},  {"DENMARK", "DK"},
    {"DOMINICAN_REPUBLIC", "DO"}, {"ECUADOR", "EC"},     {"EGYPT", "EG"},
    {"EL_SALVADOR", "SV"},    {"ESTONIA", "EE"},         {"FINLAND", "FI"},
    {"FRANCE", "FR"},         {"GEORGIA", "GE"},         {"GERMANY", "DE"},
    {"GREECE", "GR"},         {"GUATEMALA", "GT"},       {"HONDURAS", "HN"},
    {"HONG_KONG", "HK"},      {"HUNGARY", "HU"},         {"ICELAND", "IS"},
    {"INDIA", "IN"},          {"INDONESIA", "ID"},       {"IRAN", "IR"},
    {"IRELAND", "IE"},        {"ISRAEL", "IL"},          {"ITALY", "IT"},
    {"JAMAICA", "JM"},        {"JAPAN", "JP"},           {"JORDAN", "JO"},
    {"KAZAKHSTAN", "KZ"},     {"KENYA", "KE"},           {"KOREA_REPUBLIC", "KR"},
    {"KUWAIT", "KW"},         {"LATVIA", "LV"},          {"LEBANON", "LB"},
    {"LIECHTENSTEIN", "LI"},  {"LITHUANIA", "LT"},       {"LUXEMBOURG", "LU"},
    {"MACAU", "MO"},          {"MACEDONIA", "MK"},       {"MALAYSIA", "MY"},
    {"MALTA", "MT"},          {"MEXICO", "MX"},          {"MONACO", "MC"},
    {"MOROCCO", "MA"},        {"NETHERLANDS", "NL"},     {"NEW_ZEALAND", "NZ"},
    {"NORWAY", "NO"},         {"OMAN", "OM"},            {"PAKISTAN", "PK"},
    {"PANAMA", "PA"},         {"PERU", "PE"},            {"PHILIPPINES", "PH"},
    {"POLAND", "PL"},         {"PORTUGAL", "PT"},        {"PUERTO_RICO", "PR"},
    {"QATAR", "QA"},          {"ROMANIA", "RO"},         {"RUSSIA", "RU"},
    {"SAUDI_ARABIA", "SA"},   {"SERBIA", "RS"},          {"SINGAPORE", "SG"},
    {"SLOVAKIA", "SK"},       {"SLOVENIA", "SI"},        {"SOUTH_AFRICA", "ZA"},
    {"SPAIN", "ES"},          {"SRI_LANKA", "LK"},       {"SWEDEN", "SE"},
    {"SWITZERLAND", "CH"},    {"TAIWAN", "TW"},          {"THAILAND", "TH"},
    {"TRINIDAD_AND_TOBAGO", "TT"}, {"TUNISIA", "TN"},    {"TURKEY", "TR"},
    {"UKRAINE", "UA"},        {"UNITED_ARAB_EMIRATES", "AE"}, {"UNITED_KINGDOM", "GB"},
    {"UNITED_STATES", "US"},  {"URUGUAY", "UY"},         {"UZBEKISTAN", "UZ"},
    {"VENEZUELA", "VE"},      {"VIETNAM", "VN"},         {"YEMEN", "YE"},
    {"ZIMBABWE", "ZW"},
};

}  // namespace

// Walks the table from the top and hands out the code of the first row whose name equals the
// argument byte for byte. "GERMANY" gives "DE", while "Germany" or the code "DE" itself gives
// null. The result points into static storage: callers must not free it.
const char *getIsoName(const char *country) {
  // strcmp() needs two real strings, so a null name has to leave before the loop.
  if (!country) return nullptr;
  for (const Country &c : kCountries)
    if (!std::strcmp(c.name, country)) return c.code;
  // An unknown name ends like a null one, so a caller has to test the result before using it as a
  // string.
  return nullptr;
}
