#include "audio/MsnDisplayerUnit.h"

#include <algorithm>

#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"

namespace yoxa {

namespace {

// The messenger's field separator: a backslash and a digit zero, as written.
constexpr char kSeparator[] = "\\0";

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

TMsnDisplayer::TMsnDisplayer(std::shared_ptr<IMessengerWindows> windows, std::string webHostUrl)
    : WebHostUrl(webHostUrl.empty() ? std::string(kMainWebPageUrl) : std::move(webHostUrl)),
      Windows_(windows ? std::move(windows) : std::make_shared<TNoMessengerWindows>()) {}

std::string TMsnDisplayer::NowPlayingText(bool playing) const {
  const std::string format =
      ProgramName.empty() ? Utf8ToGbk("韦墨音乐 {2}-{5}") : Utf8ToGbk("韦墨音乐 {2}-{5} 节目:{3}");
  std::string text = std::string(kSeparator) + "Music" + kSeparator;
  text += playing ? "1" : "0";
  text += kSeparator + format;
  text += kSeparator + WithoutTrailingSlash(WebHostUrl) + "/service/index.html";
  text += kSeparator;                // {1}
  text += kSeparator + SongTitle;    // {2}
  text += kSeparator + ProgramName;  // {3}
  text += kSeparator;                // {4}
  text += kSeparator + Singer;       // {5}
  text += kSeparator;
  text += "WMContentID";
  return text;
}

void TMsnDisplayer::ShowNowPlaying(bool playing) {
  Record.fill(0);
  try {
    const std::u16string units = GbkToUtf16(NowPlayingText(playing));
    // A line that does not fit is not sent in part: the record stays empty.
    if (units.size() <= kNowPlayingUnits - 1) std::copy(units.begin(), units.end(), Record.begin());
  } catch (const std::exception&) {
    // Text that does not convert shows nothing.
  }
  const TCopyDataRecord record{kNowPlayingTag, static_cast<uint32_t>(sizeof(Record)), Record.data()};
  for (const intptr_t window : Windows_->FindWindows(kMessengerWindowClass)) {
    try {
      Windows_->SendCopyData(window, record);
    } catch (...) {
      // The result of a send is not looked at.
    }
  }
}

}  // namespace yoxa
