/*
 * Decides whether an address reached by the browser is a partner's success address and, if so,
 * extracts the account from it. ReadPartnerLoginAnswer tests the page name, then the host through
 * AddressHost, then the flag, and only then unscrambles and splits the response. The edition name
 * picks the matching pages from the settings.
 */
#include "shell/login/PartnerLogin.h"

#include <algorithm>
#include <cctype>

#include "service/PartnerEditions.h"
#include "service/SharedUtils.h"

namespace yoxa {

namespace {

// The parameter is unsigned char because std::tolower is undefined for negative values, which
// plain char can hold.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string AddressHost(const std::string& address) {
  const std::string lower = Lower(address);
  size_t start = 0;
  if (lower.starts_with("http://")) {
    start = 7;
  } else if (lower.starts_with("https://")) {
    start = 8;
  } else {
    return {};
  }
  const size_t end = lower.find_first_of("/?#", start);
  std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Credentials before the host would let any page name a trusted host first.
  if (authority.find('@') != std::string::npos) return {};
  if (const size_t colon = authority.rfind(':'); colon != std::string::npos) authority.resize(colon);
  return authority;
}

bool IsPartnerEdition(const std::string& apKind) { return HasPartnerLoginPage(apKind); }

std::string PartnerLoginPage(const std::string& apKind, const TLoginSettings& settings) {
  if (apKind == "Kestrel") return settings.KestrelLoginPage;
  if (apKind == "Marlin") return settings.MarlinLoginPage;
  return {};
}

std::string PartnerFirstPage(const std::string& apKind, const TLoginSettings& settings) {
  if (apKind == "Kestrel") return settings.FeeHost + "/fee/login_kestrel_ap.php";
  if (apKind == "Marlin") return settings.FeeHost + "/fee/login_Mervane_ap.php";
  return {};
}

TPartnerLoginAnswer ReadPartnerLoginAnswer(const std::string& address, const TLoginSettings& settings) {
  TPartnerLoginAnswer answer;
  if (address.find(kKestrelSuccessPage) == std::string::npos && address.find(kMarlinSuccessPage) == std::string::npos) {
    return answer;
  }
  const std::string host = AddressHost(address);
  // Hosts must match exactly. FeeHost is a full address and goes through AddressHost, while the
  // partner hosts are bare names. The empty test comes first, so a setting without a host cannot
  // match an address without one.
  if (host.empty() || (host != Lower(settings.KestrelHost) && host != Lower(settings.MarlinHost) &&
                       host != AddressHost(settings.FeeHost))) {
    return answer;
  }
  // From here on each early return is a refusal; before this point it was no answer.
  answer.Kind = TPartnerLoginAnswer::kRefused;
  const size_t flag = address.find("success=");
  if (flag == std::string::npos || flag + 8 >= address.size() || address[flag + 8] != '1') return answer;
  const size_t response = address.find("response=");
  if (response == std::string::npos) return answer;
  std::string plain;
  try {
    // Everything after "response=" to the end of the address is decoded, so it has to be the last
    // parameter.
    plain = UnscrambleLoginResponse(address.substr(response + 9), settings.ResponseOffset);
  } catch (const std::exception&) {
    return answer;
  }
  const std::vector<std::string> fields = SplitToStrings(plain, "|");
  // Fields 2 and 5, the host and the password, may be empty; "12a" as user id is refused.
  if (fields.size() != kPartnerAnswerFields || fields[0].empty() || fields[1].empty() || !IsNumber(fields[3]) ||
      fields[4].empty()) {
    return answer;
  }
  answer.Session = fields[0];
  answer.Key = fields[1];
  answer.Host = fields[2];
  answer.UserId = fields[3];
  answer.LoginName = fields[4];
  answer.Password = fields[5];
  answer.Kind = TPartnerLoginAnswer::kAccepted;
  return answer;
}

}  // namespace yoxa
