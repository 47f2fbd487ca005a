#pragma once
// The partner editions' web login: the partner's page logs the user in and
// then sends the browser to a success address that carries the account's
// session, scrambled. Reading that address is apart from the dialog so that
// every address a page can produce is tested from its text.
#include <string>

#include "shell/login/LoginUnit.h"

namespace yoxa {

inline constexpr const char* kKestrelSuccessPage = "kestrel_login_success_ap.php";
inline constexpr const char* kMarlinSuccessPage = "Mervane_login_success_ap.php";
inline constexpr int kPartnerAnswerFields = 6;

// What a success address says: nothing (another address), a refusal (flag
// other than "1", or an answer that is not whole), or the account.
struct TPartnerLoginAnswer {
  enum TKind { kNoAnswer, kRefused, kAccepted };
  TKind Kind = kNoAnswer;
  std::string Session, Key, Host, UserId, LoginName, Password;
};

// The host of an address ("http://a.b:81/x" gives "a.b"), lower case; empty
// for text that is no http or https address.
std::string AddressHost(const std::string& address);

// An address counts only from a partner host or the fee host; its answer
// only whole: six fields, a numeric user id, a session and a key.
TPartnerLoginAnswer ReadPartnerLoginAnswer(const std::string& address, const TLoginSettings& settings);

// The edition's partner login page; empty for the account editions.
std::string PartnerLoginPage(const std::string& apKind, const TLoginSettings& settings);
// The first page the web layout shows.
std::string PartnerFirstPage(const std::string& apKind, const TLoginSettings& settings);
bool IsPartnerEdition(const std::string& apKind);

}  // namespace yoxa
