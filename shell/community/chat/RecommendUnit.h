#pragma once
// The recommendation dialogs: a program recommended to friends by e-mail, by
// a broadcast to every MSN contact, or by a ready text copied to the
// clipboard. TMainRecommendFrom ("推荐给我的好友", ShowRecommendDialog) mails
// through the service's mail form on the update host; TRecommendFrom
// ("推荐", ShowRecommendMailDialog) through request 514. Other parts reach
// them through IRecommendation, which the chat engine offers.
#include <cstddef>
#include <string>
#include <vector>

#include "shell/pages/PageServices.h"

namespace yoxa {

inline constexpr const char* kMailFormPath = "/q7v/filefolder/miniweb/sendmail.q";
inline constexpr const char* kMailFormSent = "2200";
// The address list keeps at most this many rows.
inline constexpr std::size_t kMaxMailAddresses = 100;

// "您的好友" + nick + "向您推荐了YoXa音乐节目，请打开链接欣赏" CR + the program's play page
// at the profile host.
std::string RecommendationText(const std::string& nickName, const std::string& programId,
                               const std::string& profileWebHost);
// What the user added to the recommendation in its box (the dialog invites a
// greeting there): the box without the text the dialog put in, blanks trimmed
// and line breaks as spaces; the whole box when that text is no longer whole.
std::string GreetingOfText(const std::string& boxText, const std::string& recommendation);
// Request 514's mail text: "你的好友" + nick + "给你发来的YoXa音乐节目！", then the
// greeting after a space when there is one.
std::string RecommendationMailText(const std::string& nickName, const std::string& greeting);

struct TMailAddress {
  std::string Name;  // GBK
  std::string Address;
};

enum class TAddAddressResult {
  Incomplete,    // "请填写完整的信息！"
  NotAnAddress,  // "请填写正确的邮件地址信息！"
  Duplicate,     // "请不要重复输入邮件地址！"
  Full,          // "邮件数量不能大于100！"
  Added,
};
TAddAddressResult AddMailAddress(std::vector<TMailAddress>& list, const std::string& name, const std::string& address);
// The message of a result; empty for Added.
std::string AddAddressMessage(TAddAddressResult result);

struct TMailRecipients {
  std::string Addresses;  // the non-empty addresses joined by ","
  std::string Names;      // the non-empty names joined by "、"
  // "已经发送给以下好友 " + the names (the first five and " 等 ..." past five rows).
  std::string SentMessage;
};
TMailRecipients MailRecipients(const std::vector<TMailAddress>& list);

// The mail form's body (UTF-8 fields "f", "r", "n", form-encoded).
std::string MailFormBody(const std::string& ownAddress, const std::string& addresses, const std::string& nickName);
// Posts the form (HTTP/1.0, redirects followed): true when the reply is exactly "2200".
bool SendMailForm(const std::string& url, const std::string& body);

// Modal; errors inside are dropped; the dialog goes when it closes.
void ShowRecommendDialog(const TPageServices& services, const std::string& programId);
void ShowRecommendMailDialog(const TPageServices& services, const std::string& programId);

}  // namespace yoxa
