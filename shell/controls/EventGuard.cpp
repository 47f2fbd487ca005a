/*
 * Runs an event handler's body, turns an exception into text for the message box, and reports the
 * failure by returning false.
 */
#include "shell/controls/EventGuard.h"

#include <QStringDecoder>
#include <exception>

#include "platform/TextCodec.h"
#include "shell/controls/MessageBoxUnit.h"

namespace yoxa {

std::string ErrorTextForBox(const std::string& message) {
  bool ascii = true;
  for (char c : message) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return message;
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8.decode(QByteArrayView(message.data(), static_cast<qsizetype>(message.size())));
  // Decoding tells the encodings apart: bytes E4 B8 AD are valid UTF-8 and get converted, while D6
  // D0 fail and pass unchanged.
  return utf8.hasError() ? message : Utf8ToGbk(decoded.toStdString());
}

bool GuardEvent(const std::function<void()>& body) {
  std::string message;
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    // Copied, because what()'s text may not outlive the exception.
    message = error.what();
  } catch (...) {
    message = "unknown error";
  }
  ShowMessageBox(ErrorTextForBox(message), Utf8ToGbk("系统提示信息"), kMessageBoxInformation);
  return false;
}

}  // namespace yoxa
