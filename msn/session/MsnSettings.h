#pragma once
// Where the MSN sessions go and what they say of themselves. The values
// below are the built-in ones; bin/Config.ini section "MSN" replaces each key
// it holds (LoadMsnSettings). Tests give each client its own copy.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yoxa {

class TIniFile;

struct TMsnSettings {
  std::string DispatchHost = "messenger.hotmail.com";  // "DISPATCH_HOST"
  uint16_t DispatchPort = 1863;                        // "DISPATCH_PORT"
  // host[:port] of the Passport nexus ("PASSPORT_NEXUS"); the address is
  // "https://" + host + "/rdr/pprdr.asp".
  std::string PassportNexus = "nexus.passport.com";
  // Hosts the login address and its redirects may name ("PASSPORT_ALLOW",
  // comma-separated domains; a host matches a domain or any name below it).
  // Empty: the nexus host's domain.
  std::vector<std::string> PassportAllow;
  // The one port the login address and its redirects may name
  // ("PASSPORT_PORT"); 0: the port PassportNexus names, else https's 443.
  int PassportPort = 0;
  int PassportMaxRedirects = 5;                            // "PASSPORT_MAX_REDIRECTS"
  std::string MessengerSite = "http://messenger.msn.com";  // "MESSENGER_SITE"
  std::string ProductId = "PROD0090YUAUV{2B";              // "QRY_PRODUCT_ID"
  std::string ChallengeKey = "YMM8C_H7KCQ2S_KL";           // "QRY_CHALLENGE_KEY"
  std::string OsVersionText = "winnt 5.1";                 // "OS_VERSION"
  std::string CpuText = "i386";                            // "CPU"
  // A login not finished within this time is given up ("LOGIN_TIMEOUT_MS").
  int LoginTimeoutMs = 60000;
  // A conversation nobody joins within this time closes and its waiting texts
  // are reported not sent ("SWITCHBOARD_TIMEOUT_MS").
  int SwitchboardTimeoutMs = 60000;
  // Trusted authorities of the Passport hosts ("CA_FILE"; empty: section
  // "ConfigInfo"'s "CA_FILE", else $YOXA_CA_FILE or the system's).
  std::filesystem::path CaFile;
};

inline constexpr const char* kMsnSettingsSection = "MSN";

// The built-in values with every key of section "MSN" of ini put over them.
TMsnSettings LoadMsnSettings(const TIniFile& ini);
// The settings new clients take; the program start sets them from bin/Config.ini.
const TMsnSettings& MsnSettings();
void SetMsnSettings(const TMsnSettings& settings);

// True when host equals one of the allowed domains or lies below one
// (compared without regard to case). With an empty list, the nexus host's
// domain (its name without the first label; an address or a two-label name
// as it stands) is the one allowed.
bool PassportHostAllowed(const TMsnSettings& settings, const std::string& host);
// The port the password may go to (PassportPort, as said there).
int PassportPortAllowed(const TMsnSettings& settings);
// An address the password may go to: https, no credentials inside it, a host
// PassportHostAllowed takes and the port PassportPortAllowed gives (443 when
// the address names none).
bool PassportAddressAllowed(const TMsnSettings& settings, const std::string& url);

}  // namespace yoxa
