/*
 * Checks the now-playing line that TMsnDisplayer builds from its song fields and sends to
 * messenger windows. Each test hands the displayer a shared fake window list, sets GBK fields,
 * calls ShowNowPlaying and then reads what the fake recorded. The fake's vectors grow by one entry
 * per send, so the same index in Received, Tags, Sizes and Records belongs to the same send.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/MsnDisplayerUnit.h"
#include "platform/TextCodec.h"

namespace yoxa {
namespace {

// Messenger windows that keep what they were sent.
class TFakeWindows final : public IMessengerWindows {
 public:
  explicit TFakeWindows(std::vector<intptr_t> windows) : Windows_(std::move(windows)) {}
  std::vector<intptr_t> FindWindows(const std::string& className) override {
    Classes.push_back(className);
    // The same windows come back for whatever class is asked, so a wrong class name shows only in
    // Classes.
    return Windows_;
  }
  void SendCopyData(intptr_t window, const TCopyDataRecord& record) override {
    Received.push_back(window);
    Tags.push_back(record.Tag);
    Sizes.push_back(record.Size);
    const auto* units = static_cast<const char16_t*>(record.Data);
    // Size counts bytes and a unit takes two, so 256 bytes become 128 units. The units are copied,
    // zeros included, so a kept record does not depend on the sender's buffer.
    Records.emplace_back(units, units + record.Size / 2);
  }
  std::vector<std::string> Classes;
  std::vector<intptr_t> Received;
  std::vector<uint32_t> Tags;
  std::vector<uint32_t> Sizes;
  std::vector<std::u16string> Records;

 private:
  std::vector<intptr_t> Windows_;
};

// Expected text takes the same way through GBK as the displayer's fields, so both sides are
// compared after the same conversion.
std::u16string U16(const std::string& utf8) { return GbkToUtf16(Utf8ToGbk(utf8)); }

// The text up to the first zero unit.
std::u16string TextOf(const std::u16string& record) { return record.substr(0, record.find(u'\0')); }

struct TLineCase {
  const char* Name;
  bool Playing;
  const char* Program;
  const char* Expected;
};

// In the raw strings \0 is a backslash and a digit, two visible characters, so TextOf does not cut
// the line there but at the first real zero unit.
TEST(MsnDisplayerTest, TheLineCarriesTheFieldsInTheMessengersOrder) {
  const std::vector<TLineCase> cases = {
      {"no program", true, "",
       R"(\0Music\01\0韦墨音乐 {2}-{5}\0http://www.yoxalive.com/service/index.html\0\0晴天\0\0\0周杰\0WMContentID)"},
      {"a program", true, "午夜",
       R"(\0Music\01\0韦墨音乐 {2}-{5} 节目:{3}\0http://www.yoxalive.com/service/index.html\0\0晴天\0午夜\0\0周杰\0WMContentID)"},
      {"clearing keeps the fields", false, "",
       R"(\0Music\00\0韦墨音乐 {2}-{5}\0http://www.yoxalive.com/service/index.html\0\0晴天\0\0\0周杰\0WMContentID)"},
  };
  for (const auto& c : cases) {
    auto windows = std::make_shared<TFakeWindows>(std::vector<intptr_t>{7});
    TMsnDisplayer displayer(windows);
    displayer.SongTitle = Utf8ToGbk("晴天");
    displayer.Singer = Utf8ToGbk("周杰");
    displayer.ProgramName = Utf8ToGbk(c.Program);
    displayer.ShowNowPlaying(c.Playing);
    // Stops the test here if nothing was sent, since the checks below index the first entry.
    ASSERT_EQ(windows->Records.size(), 1u) << c.Name;
    EXPECT_EQ(windows->Classes, std::vector<std::string>{"MsnMsgrUIManager"}) << c.Name;
    EXPECT_EQ(windows->Tags[0], 0x547u) << c.Name;
    EXPECT_EQ(windows->Sizes[0], 256u) << c.Name;
    EXPECT_EQ(TextOf(windows->Records[0]), U16(c.Expected)) << c.Name;
    // Every unit after the text is zero.
    const auto& record = windows->Records[0];
    for (size_t i = TextOf(record).size(); i < record.size(); ++i) EXPECT_EQ(record[i], u'\0') << c.Name << " " << i;
  }
}

TEST(MsnDisplayerTest, TheWebHostIsASetting) {
  auto windows = std::make_shared<TFakeWindows>(std::vector<intptr_t>{1});
  TMsnDisplayer displayer(windows, "http://127.0.0.1:8080");
  displayer.ShowNowPlaying(true);
  EXPECT_NE(TextOf(windows->Records[0]).find(u"\\0http://127.0.0.1:8080/service/index.html\\0"), std::u16string::npos);
}

TEST(MsnDisplayerTest, ALineTooLongForTheRecordShowsNothing) {
  auto windows = std::make_shared<TFakeWindows>(std::vector<intptr_t>{1});
  TMsnDisplayer displayer(windows);
  displayer.ProgramName = "";
  displayer.Singer = "";
  // The fixed parts and the title together: just 127 units fit, 128 do not.
  const size_t fixed = GbkToUtf16(displayer.NowPlayingText(true)).size();
  // With an empty title the line has the fixed length, so this title brings it to 127 units and
  // leaves one of the 128 for the closing zero.
  displayer.SongTitle = std::string(127 - fixed, 'a');
  displayer.ShowNowPlaying(true);
  EXPECT_EQ(TextOf(windows->Records[0]).size(), 127u);
  // The added character is two bytes in GBK but one UTF-16 unit, so the line reaches exactly 128
  // units. The record is still sent at full size, all zeros.
  displayer.SongTitle = Utf8ToGbk("长") + std::string(127 - fixed, 'a');
  displayer.ShowNowPlaying(true);
  ASSERT_EQ(windows->Records.size(), 2u);
  EXPECT_EQ(windows->Records[1], std::u16string(128, u'\0'));
  EXPECT_EQ(windows->Sizes[1], 256u);
}

TEST(MsnDisplayerTest, EveryMessengerWindowIsSentTheLineAndNoneMeansNoSend) {
  auto two = std::make_shared<TFakeWindows>(std::vector<intptr_t>{11, 22});
  TMsnDisplayer displayer(two);
  displayer.ShowNowPlaying(true);
  EXPECT_EQ(two->Received, (std::vector<intptr_t>{11, 22}));
  auto none = std::make_shared<TFakeWindows>(std::vector<intptr_t>{});
  TMsnDisplayer quiet(none);
  quiet.ShowNowPlaying(true);
  EXPECT_TRUE(none->Received.empty());
  // This system has no messenger: the default sends to nobody and fails at nothing.
  TMsnDisplayer plain;
  plain.SongTitle = "x";
  plain.ShowNowPlaying(true);
  // The record is filled even when no window receives it.
  EXPECT_NE(plain.Record[0], u'\0');
}

}  // namespace
}  // namespace yoxa
