/*
 * Sets up the identity of an MSN client: its login, the counters its ids are drawn from and the
 * display picture announced with its status. The picture's object is built from the login, so the
 * login has to be set before the picture for an object to exist.
 */
#include "msn/session/MsnCustomClient.h"

#include <QLocale>
#include <filesystem>
#include <random>

#include "msn/session/MsnNotificationSession.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

uint32_t RandomCounterStart() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(5, 65539)(generator);
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void TzCustomImClient::SetLoginID(const std::string& value) {
  // The login as ANSI text (what the code page cannot hold is lost here).
  const std::string lowered = AsciiLower(GbkToUtf8(Utf8ToGbk(value)));
  if (lowered != LoginID_) ScreenName_.clear();
  LoginID_ = lowered;
}

TzCustomMsnClient::TzCustomMsnClient(TMsnSettings settings)
    : Settings_(std::move(settings)), SessionCounter_(RandomCounterStart()), MessageCounter_(RandomCounterStart()) {
  LocaleId = QLocale::system().name().toStdString();
}

// The base runs first because it compares against the old LoginID_ to decide whether ScreenName_
// is cleared. Its code page form of the login is then replaced by the full UTF-8 one.
void TzCustomMsnClient::SetLoginID(const std::string& value) {
  TzCustomImClient::SetLoginID(value);
  LoginID_ = Utf8LowerCase(value);
}

std::string TzCustomMsnClient::NextTransactionId() {
  const uint32_t id = TransactionCounter_;
  // The last id counted up to is 0xFFFFFFFE, and the next one is 1, so 0 is skipped.
  TransactionCounter_ = id + 1 == 0xFFFFFFFFu ? 1u : id + 1;
  return std::to_string(id);
}

uint32_t TzCustomMsnClient::NextSessionId() {
  const uint32_t id = SessionCounter_;
  SessionCounter_ = id + 1 == 0xFFFFFFFFu ? 5u : id + 1;
  return id;
}

uint32_t TzCustomMsnClient::NextMessageId() {
  const uint32_t id = MessageCounter_;
  MessageCounter_ = id + 1 == 0xFFFFFFFFu ? 5u : id + 1;
  return id;
}

void TzCustomMsnClient::SetDisplayPicture(const std::string& fileName) {
  // Without a login only the file name is kept, unchecked, and no object is built.
  if (LoginID_.empty()) {
    DisplayPictureFile_ = fileName;
    return;
  }
  std::string object;
  std::error_code error;
  if (!fileName.empty() && std::filesystem::is_regular_file(fileName, error)) {
    DisplayPictureFile_ = fileName;
    MsnObjectOfFile(LoginID_, fileName, 3, "AAA=", object);
  } else {
    DisplayPictureFile_.clear();
  }
  // An empty name or a missing file leaves object empty, which withdraws the former picture. The
  // status is set again only when the object changed.
  if (object != DisplayPictureObject_) {
    DisplayPictureObject_ = object;
    if (Session_ != nullptr) Session_->SetStatus(Session_->OwnStatus);
  }
}

TConnectivity TzCustomMsnClient::GetConnectivity() const {
  return Session_ != nullptr ? Session_->GetConnectivity(ClientIP, ClientPort) : TConnectivity::UnknownConnect;
}

}  // namespace yoxa
