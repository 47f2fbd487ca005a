/*
 * Builds the texts that recommend a program, keeps the rules of the address list, posts the mail
 * form and opens the two dialogs. Texts stay in GBK while they are put together and turn into
 * UTF-8 only in MailFormBody, just before the form encoding. The text functions work on their
 * arguments alone; SendMailForm is the one that reaches the network.
 */
#include "shell/community/chat/RecommendUnit.h"

#include <cstdio>
#include <exception>

#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "shell/community/chat/MainRecommendFrm.h"
#include "shell/community/chat/RecommendFrm.h"
#include "shell/controls/SkinForm.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

// The nick is expected in GBK already. The host is joined straight to "webplay/", so it has to
// bring its own closing slash.
std::string RecommendationText(const std::string& nickName, const std::string& programId,
                               const std::string& profileWebHost) {
  return Utf8ToGbk("您的好友") + nickName + Utf8ToGbk("向您推荐了YoXa音乐节目，请打开链接欣赏") + "\r" + "http://" +
         profileWebHost + "webplay/play.php?type=1&id=" + programId;
}

std::string GreetingOfText(const std::string& boxText, const std::string& recommendation) {
  std::string greeting = boxText;
  // An empty text would be found at position 0, so it counts as not found here.
  const std::size_t at = recommendation.empty() ? std::string::npos : greeting.find(recommendation);
  // A space takes the text's place so that words typed on either side stay apart: "Hi" + text +
  // "bye" gives "Hi bye".
  if (at != std::string::npos) greeting.replace(at, recommendation.size(), " ");
  // The mail text is one line of the service's mail.
  for (char& c : greeting) {
    // Going byte by byte is sound in GBK, as the second byte of a character is never CR or LF.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return TrimText(greeting);
}

std::string RecommendationMailText(const std::string& nickName, const std::string& greeting) {
  std::string text = Utf8ToGbk("你的好友") + nickName + Utf8ToGbk("给你发来的YoXa音乐节目！");
  if (!greeting.empty()) text += " " + greeting;
  return text;
}

// The first failed check decides the result, so a repeated address in a full list reports
// Duplicate, not Full. The address comparison is exact, case included, and the list changes only
// on Added.
TAddAddressResult AddMailAddress(std::vector<TMailAddress>& list, const std::string& name, const std::string& address) {
  if (name.empty() || address.empty()) return TAddAddressResult::Incomplete;
  if (address.find('@') == std::string::npos) return TAddAddressResult::NotAnAddress;
  for (const TMailAddress& row : list) {
    if (row.Address == address) return TAddAddressResult::Duplicate;
  }
  if (list.size() >= kMaxMailAddresses) return TAddAddressResult::Full;
  list.push_back({name, address});
  return TAddAddressResult::Added;
}

std::string AddAddressMessage(TAddAddressResult result) {
  switch (result) {
    case TAddAddressResult::Incomplete:
      return Utf8ToGbk("请填写完整的信息！");
    case TAddAddressResult::NotAnAddress:
      return Utf8ToGbk("请填写正确的邮件地址信息！");
    case TAddAddressResult::Duplicate:
      return Utf8ToGbk("请不要重复输入邮件地址！");
    case TAddAddressResult::Full:
      return Utf8ToGbk("邮件数量不能大于100！");
    case TAddAddressResult::Added:
      break;
  }
  return std::string();
}

TMailRecipients MailRecipients(const std::vector<TMailAddress>& list) {
  TMailRecipients result;
  std::string firstFive;
  const std::string comma = Utf8ToGbk("、");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TMailAddress& row = list[i];
    if (!row.Address.empty()) result.Addresses += (result.Addresses.empty() ? "" : ",") + row.Address;
    if (row.Name.empty()) continue;
    result.Names += (result.Names.empty() ? "" : comma) + row.Name;
    // The index counts rows, not names: with six rows and the second one nameless, firstFive holds
    // four names.
    if (i < 5) firstFive += (firstFive.empty() ? "" : comma) + row.Name;
  }
  // Exactly five rows still show all their names; the sixth brings in the short form.
  result.SentMessage =
      Utf8ToGbk("已经发送给以下好友 ") + (list.size() > 5 ? firstFive + Utf8ToGbk(" 等 ...") : result.Names);
  return result;
}

namespace {

// Encodes byte by byte, so a character of three UTF-8 bytes becomes three escapes; a space becomes
// %20 and "@" becomes %40.
std::string FormEncode(const std::string& utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : utf8) {
    // A signed char above 0x7F would give a negative table index; as unsigned, 0xE4 splits into 14
    // and 4, written "E4".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '_' || byte == '.' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string MailFormBody(const std::string& ownAddress, const std::string& addresses, const std::string& nickName) {
  return "f=" + FormEncode(GbkToUtf8(ownAddress)) + "&r=" + FormEncode(GbkToUtf8(addresses)) +
         "&n=" + FormEncode(GbkToUtf8(nickName));
}

bool SendMailForm(const std::string& url, const std::string& body) {
  try {
    THttpClient client;
    client.SetHttp10(true);
    client.SetFollowRedirects(true);
    client.SetConnectTimeout(15000);
    client.SetTotalTimeout(60000);
    const THttpResponse reply = client.Post(url, body, "application/x-www-form-urlencoded");
    // The whole body must match, so even a trailing line break makes this a failed send.
    return reply.Body == kMailFormSent;
  } catch (const std::exception& error) {
    // A transport error is a failed send.
    std::fprintf(stderr, "recommendation mail: %s\n", error.what());
    return false;
  }
}

// The text is set before exec(), which returns only when the dialog has closed.
void ShowRecommendDialog(const TPageServices& services, const std::string& programId) {
  try {
    TMainRecommendFrom dialog(services, MainFormWidget());
    dialog.SetRecommendation(
        RecommendationText(SessionUser(services.Session).NickName, programId, SessionProfileWebHost(services.Session)));
    dialog.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "recommendation: %s\n", error.what());
  }
}

// SetProgram comes before exec(), so the dialog already knows its program when it opens.
void ShowRecommendMailDialog(const TPageServices& services, const std::string& programId) {
  try {
    TRecommendFrom dialog(services, MainFormWidget());
    dialog.SetProgram(programId);
    dialog.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "recommendation: %s\n", error.what());
  }
}

}  // namespace yoxa
