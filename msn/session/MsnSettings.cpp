/*
 * Reads the MSN settings from an ini file, holds the set the process shares, and decides which
 * https addresses a login may go to. LoadMsnSettings only builds a value; it has to be passed to
 * SetMsnSettings before MsnSettings returns it. PassportAddressAllowed is the complete check of an
 * address: it cuts out host and port, then asks PassportHostAllowed and PassportPortAllowed, which
 * fall back on PassportNexus when the settings name no domain or no port.
 */
#include "msn/session/MsnSettings.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "msn/core/IMCommonU.h"
#include "platform/IniFile.h"

namespace yoxa {

namespace {

std::mutex SettingsMutex;
// A function static is built on first use, so a caller running during static initialisation still
// finds the built-in values.
TMsnSettings& CurrentSettings() {
  static TMsnSettings settings;
  return settings;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Cuts the port off: "[::1]:443" has its closing bracket at 4, so three characters from index 1
// give "::1"; "host:443" gives "host".
std::string HostOnly(const std::string& hostPort) {
  if (hostPort.starts_with("[")) return hostPort.substr(1, hostPort.find(']') - 1);
  return hostPort.substr(0, hostPort.find(':'));
}

bool IsAddress(const std::string& host) {
  return !host.empty() &&
         std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.' || c == ':'; });
}

}  // namespace

TMsnSettings LoadMsnSettings(const TIniFile& ini) {
  TMsnSettings s;
  const char* section = kMsnSettingsSection;
  s.DispatchHost = ini.ReadString(section, "DISPATCH_HOST", s.DispatchHost);
  // The number is read wider than the field, so 70000 is refused below and the port stays as it
  // was, instead of wrapping to 4464.
  const int32_t port = ini.ReadInteger(section, "DISPATCH_PORT", s.DispatchPort);
  if (port > 0 && port <= 65535) s.DispatchPort = static_cast<uint16_t>(port);
  s.PassportNexus = ini.ReadString(section, "PASSPORT_NEXUS", s.PassportNexus);
  const std::string allow = ini.ReadString(section, "PASSPORT_ALLOW", "");
  SplitToLines(allow, ",", s.PassportAllow);
  // Blanks round an entry would defeat the comparison of names. An entry of blanks alone becomes
  // empty and is dropped below, so " , " leaves the list empty and the nexus domain applies.
  for (auto& host : s.PassportAllow) {
    host.erase(0, host.find_first_not_of(' '));
    host.erase(host.find_last_not_of(' ') + 1);
  }
  std::erase(s.PassportAllow, std::string());
  const int32_t passportPort = ini.ReadInteger(section, "PASSPORT_PORT", s.PassportPort);
  // Unlike DISPATCH_PORT, 0 is accepted here, because it selects the port derived from
  // PassportNexus.
  if (passportPort >= 0 && passportPort <= 65535) s.PassportPort = passportPort;
  s.PassportMaxRedirects = std::max(0, ini.ReadInteger(section, "PASSPORT_MAX_REDIRECTS", s.PassportMaxRedirects));
  s.MessengerSite = ini.ReadString(section, "MESSENGER_SITE", s.MessengerSite);
  s.ProductId = ini.ReadString(section, "QRY_PRODUCT_ID", s.ProductId);
  s.ChallengeKey = ini.ReadString(section, "QRY_CHALLENGE_KEY", s.ChallengeKey);
  s.OsVersionText = ini.ReadString(section, "OS_VERSION", s.OsVersionText);
  s.CpuText = ini.ReadString(section, "CPU", s.CpuText);
  // Zero or a negative time becomes 1 ms; it does not bring back the built-in time.
  s.LoginTimeoutMs = std::max(1, ini.ReadInteger(section, "LOGIN_TIMEOUT_MS", s.LoginTimeoutMs));
  s.SwitchboardTimeoutMs = std::max(1, ini.ReadInteger(section, "SWITCHBOARD_TIMEOUT_MS", s.SwitchboardTimeoutMs));
  std::string ca = ini.ReadString(section, "CA_FILE", "");
  if (ca.empty()) ca = ini.ReadString("ConfigInfo", "CA_FILE", "");
  s.CaFile = ca;
  return s;
}

const TMsnSettings& MsnSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex);
  return CurrentSettings();
}

void SetMsnSettings(const TMsnSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex);
  CurrentSettings() = settings;
}

bool PassportHostAllowed(const TMsnSettings& settings, const std::string& host) {
  std::vector<std::string> allowed = settings.PassportAllow;
  if (allowed.empty()) {
    const std::string nexus = Lower(HostOnly(settings.PassportNexus));
    const auto dot = nexus.find('.');
    const bool twoLabels = dot == std::string::npos || nexus.find('.', dot + 1) == std::string::npos;
    // "nexus.passport.com" allows "passport.com". A two-label name stays whole, since cutting
    // "passport.com" would allow everything below "com".
    allowed.push_back(IsAddress(nexus) || twoLabels ? nexus : nexus.substr(dot + 1));
  }
  const std::string name = Lower(host);
  if (name.empty()) return false;
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    const std::string domain = Lower(entry);
    // The added dot ties the match to a label boundary: for "passport.com", "login.passport.com"
    // passes and "mypassport.com" does not. A numeric address has no names below it and must match
    // whole.
    return name == domain || (!IsAddress(domain) && name.size() > domain.size() && name.ends_with("." + domain));
  });
}

namespace {

// The port of "host:port" or "[address]:port"; 0 when none or no port number.
int PortOf(const std::string& hostPort) {
  std::string rest = hostPort;
  if (hostPort.starts_with("[")) {
    const auto close = hostPort.find(']');
    rest = close == std::string::npos ? std::string() : hostPort.substr(close + 1);
  } else if (std::count(hostPort.begin(), hostPort.end(), ':') > 1) {
    return 0;  // a bare IPv6 address
  }
  const auto colon = rest.find(':');
  // At most five digits may follow the colon, so the number built below stays under 100000 and
  // cannot overflow.
  if (colon == std::string::npos || colon + 1 == rest.size() || rest.size() - colon > 6) return 0;
  int port = 0;
  for (size_t i = colon + 1; i < rest.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return 0;
    port = port * 10 + (rest[i] - '0');
  }
  return port <= 65535 ? port : 0;
}

}  // namespace

int PassportPortAllowed(const TMsnSettings& settings) {
  if (settings.PassportPort > 0) return settings.PassportPort;
  const int nexusPort = PortOf(settings.PassportNexus);
  return nexusPort > 0 ? nexusPort : 443;
}

bool PassportAddressAllowed(const TMsnSettings& settings, const std::string& url) {
  if (Lower(url.substr(0, 8)) != "https://") return false;
  const std::string authority = url.substr(8, url.find_first_of("/?#", 8) - 8);
  if (authority.find('@') != std::string::npos) return false;  // no credentials inside the address
  const std::string host = HostOnly(authority);
  // Whatever follows the host must be a port, and the allowed one.
  const size_t hostEnd = authority.starts_with("[") ? authority.find(']') + 1 : host.size();
  int port = 443;
  // A bracket that is never closed makes hostEnd wrap from npos to 0; PortOf then gives 0 and the
  // address is refused.
  if (hostEnd < authority.size()) {
    port = PortOf(authority);
    if (port == 0) return false;
  }
  return port == PassportPortAllowed(settings) && PassportHostAllowed(settings, host);
}

}  // namespace yoxa
