/*
 * Converts between GBK bytes and Qt strings by way of UTF-16, leaving the character mapping to the
 * text codec.
 */
#include "platform/QtText.h"

#include "platform/TextCodec.h"

namespace yoxa {

QString GbkToQString(std::string_view gbk) {
  const std::u16string text = GbkToUtf16(gbk);
  return QString::fromStdU16String(text);
}

std::string QStringToGbk(const QString& text) {
  return Utf16ToGbk(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

}  // namespace yoxa
