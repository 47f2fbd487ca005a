// Command addresses of the service's pages: which addresses are commands,
// what each command does, and that a command address never navigates.
#include <gtest/gtest.h>

#include "platform/TextCodec.h"
#include "shell/pages/LinkCommands.h"
#include "tests/TestSupport.h"
#include "tests/pages/PagesTestSupport.h"

namespace yoxa {
namespace {

using pagestest::TRecordingCommandHost;

// One address and what has to come of it. Cancelled tells whether the browser's own navigation is
// stopped, and Calls lists the calls expected on the host, in order. Cancelled with no calls is a
// valid outcome: the address is a command, but nothing is done for it.
struct TCommandCase {
  const char* Address;  // UTF-8 here, GBK as the page writes it
  bool Cancelled;
  std::vector<std::string> Calls;
};

// GoogleTest finds this function by the type of its argument and uses it to print a case, so a
// failure shows the address.
void PrintTo(const TCommandCase& value, std::ostream* out) { *out << value.Address; }

class LinkCommandTest : public testing::TestWithParam<TCommandCase> {};

// Runs one address against a host that writes each call down as a line of text. The cancel flag
// starts as false, so a true can only come from the command code.
TEST_P(LinkCommandTest, CommandAddressIsCancelledAndCarriedOut) {
  TRecordingCommandHost host;
  // The id and nickname appear in the comment addresses of rp: and rs:. The nickname is GBK here
  // and percent-encoded UTF-8 there, so 小明 becomes %E5%B0%8F%E6%98%8E.
  host.User.Id = "10001";
  host.User.NickName = Utf8ToGbk("小明");
  bool cancel = false;
  ExecuteLinkCommand(host, Utf8ToGbk(GetParam().Address), cancel);
  EXPECT_EQ(cancel, GetParam().Cancelled);
  EXPECT_EQ(host.Calls, GetParam().Calls);
}

// The fs: number is one more than the search kind, so fs:2|singer gives search 1, and 4 or a
// missing bar gives no search. The ix: numbers split by size: 1, 7 and 8 press a navigation
// button, 122 to 141 go to the guide, 221 and 241 to the DJ zone, while 0, 9 and text do nothing.
// rp: needs all four fields; with three it opens no page. Adding a program is confirmed by a
// message, adding a station is not.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkCommandTest,
    testing::Values(
        // Not commands: the browser navigates.
        TCommandCase{"about:blank", false, {}}, TCommandCase{"", false, {}},
        TCommandCase{"http://www.example.com/a.htm", false, {}}, TCommandCase{"HTTP://YOXA:hs:123,456/", false, {}},
        TCommandCase{"http://YoXa:hs:1/", false, {}},
        // The final "/" the browser appends goes, and only that.
        TCommandCase{"http://yoxa:hs:123,456/", true, {"play 2/4/2 123,456"}},
        TCommandCase{"http://yoxa:hs:123,456", true, {"play 2/4/2 123,456"}},
        TCommandCase{"http://yoxa:al:7,8/", true, {"play 2/4/0 7,8"}},
        TCommandCase{"http://yoxa:ps:9001/", true, {"play 1/5/2 9001"}},
        TCommandCase{"http://yoxa:ss:88/", true, {"play 5/0/1 88"}},
        // Only an address that begins with the command prefix (its scheme in
        // any case) is one: a command further on in another address is not.
        TCommandCase{"HTTP://yoxa:ss:88/", true, {"play 5/0/1 88"}},
        TCommandCase{"Http://yoxa:ss:88/", true, {"play 5/0/1 88"}}, TCommandCase{"xxxxxxyoxa:ss:88/", false, {}},
        TCommandCase{"https://ads.example/x#http://yoxa:af:99999/", false, {}},
        TCommandCase{"https://yoxa:af:99999/", false, {}}, TCommandCase{" http://yoxa:af:99999/", false, {}},
        TCommandCase{"http:/", false, {}}, TCommandCase{"http://yoxa:fs:1|name/", true, {"music search 0 name"}},
        TCommandCase{"http://yoxa:fs:2|singer/", true, {"music search 1 singer"}},
        TCommandCase{"http://yoxa:fs:3|album/", true, {"music search 2 album"}},
        TCommandCase{"http://yoxa:fs:4|x/", true, {}}, TCommandCase{"http://yoxa:fs:nobar/", true, {}},
        TCommandCase{"http://yoxa:gs:林晓风/", true, {"music search 1 " + Utf8ToGbk("林晓风")}},
        // The value goes as percent-encoded UTF-8.
        TCommandCase{"http://yoxa:hp:qString1|林 a/", true, {"program search ?qString1=%E6%9E%97%20a"}},
        TCommandCase{"http://yoxa:hd:qString2|dj/", true, {"dj search ?qString2=dj"}},
        TCommandCase{"http://yoxa:hp:novalue/", true, {"program search ?=novalue"}},
        TCommandCase{"http://yoxa:as:88/", true, {"favourite station 88 88"}},
        TCommandCase{"http://yoxa:as:88|Radio/", true, {"favourite station 88 Radio"}},
        TCommandCase{"http://yoxa:ap:9001/", true, {"favourite program 9001 9001", "message added"}},
        TCommandCase{"http://yoxa:ap:9001|Show/", true, {"favourite program 9001 Show", "message added"}},
        TCommandCase{"http://yoxa:rp:9001|name|dj|4/",
                     true,
                     {"open http://up.example/q7v/filefolder/comment/postcomment.php?program_id=9001"
                      "&program_name=name&program_starter=dj&av_rate=4&username=%E5%B0%8F%E6%98%8E&userid=10001"}},
        TCommandCase{"http://yoxa:rs:88|st|owner|5/",
                     true,
                     {"open http://up.example/q7v/filefolder/comment/poststationcomment.php?station_id=88"
                      "&station_name=st&station_starter=owner&av_rate=5&username=%E5%B0%8F%E6%98%8E&userid=10001"}},
        TCommandCase{"http://yoxa:rp:9001|name|dj/", true, {}},
        TCommandCase{"http://yoxa:af:20001/", true, {"buddy 20001"}},
        TCommandCase{"http://yoxa:tj:9001/", true, {"recommend 9001"}},
        TCommandCase{"http://yoxa:ag:123/", true, {"library 123", "message 添加完成！"}},
        // Songs users uploaded (14-character ids) never enter a library.
        TCommandCase{"http://yoxa:ag:20260101000001/", true, {"message 该歌曲是用户上传歌曲，无法添加到音乐收藏！"}},
        TCommandCase{"http://yoxa:pl:1/", true, {}}, TCommandCase{"http://yoxa:gl:1/", true, {}},
        TCommandCase{"http://yoxa:dj/", true, {"dj info "}}, TCommandCase{"http://yoxa:djx/", true, {}},
        TCommandCase{"http://yoxa:ix:1/", true, {"button 1"}}, TCommandCase{"http://yoxa:ix:7/", true, {"button 7"}},
        TCommandCase{"http://yoxa:ix:8/", true, {"button 8"}}, TCommandCase{"http://yoxa:ix:122/", true, {"guide 122"}},
        TCommandCase{"http://yoxa:ix:131/", true, {"guide 131"}},
        TCommandCase{"http://yoxa:ix:141/", true, {"guide 141"}},
        TCommandCase{"http://yoxa:ix:221/", true, {"dj zone 221"}},
        TCommandCase{"http://yoxa:ix:241/", true, {"dj zone 241"}}, TCommandCase{"http://yoxa:ix:0/", true, {}},
        TCommandCase{"http://yoxa:ix:9/", true, {}}, TCommandCase{"http://yoxa:ix:abc/", true, {}},
        TCommandCase{"http://yoxa:ix:/", true, {}}, TCommandCase{"http://yoxa:ms:hello/", true, {"message hello"}},
        TCommandCase{"http://yoxa:zz:1/", true, {}}),
    // The address's letters and digits, and the case's place (two addresses
    // may differ only in what a name drops).
    [](const testing::TestParamInfo<TCommandCase>& info) {
      // GoogleTest needs a unique, non-empty name for each case. The address with and without its
      // final slash gives the same words, so the index tells them apart. The empty address, second
      // in the list, becomes Empty_1.
      const std::string words = test::CaseName(info.param.Address);
      return (words.empty() ? std::string("Empty") : words) + "_" + std::to_string(info.index);
    });

TEST(LinkCommand, SongAlreadyInTheLibraryIsTold) {
  TRecordingCommandHost host;
  // The host answers that the song was not added, and the message to the user changes with that
  // answer. The library is still asked first.
  host.LibraryAnswer = false;
  bool cancel = false;
  ExecuteLinkCommand(host, std::string("http://yoxa:ag:123/"), cancel);
  EXPECT_EQ(host.Calls, (std::vector<std::string>{"library 123", "message 该歌曲已经在你的音乐库！"}));
}

TEST(LinkCommand, CommandIsTakenApartAsTheRawTextOfTheLink) {
  // The prefix and the final slash go. The blank, the %20 and the bar stay as written, because
  // each command decodes or splits its own argument.
  const auto parsed = ParseLinkCommand("http://yoxa:ms:a b%20c|d/");
  ASSERT_TRUE(parsed.has_value());
  // The colon belongs to the command's name.
  EXPECT_EQ(parsed->Command, "ms:");
  EXPECT_EQ(parsed->Argument, "a b%20c|d");
  // The split is at the first bar, so later bars stay in the second part. A command with more
  // fields can split that rest again.
  EXPECT_EQ(SplitLinkFields("a|b|c"), (std::pair<std::string, std::string>{"a", "b|c"}));
  // Without a bar the whole text is the second part and the first is empty. This agrees with
  // hp:novalue above, which searches for "?=novalue".
  EXPECT_EQ(SplitLinkFields("abc"), (std::pair<std::string, std::string>{"", "abc"}));
}

TEST(PlayStation, HandsThePlayerAStationThatReplacesThePlayList) {
  // These are the same numbers that the ss: cases above expect as "5/0/1 88", there in the order
  // kind, source, mode.
  const TPlayContent content = StationPlayContent("88");
  EXPECT_EQ(content.Kind, 5);
  EXPECT_EQ(content.Mode, 1);
  EXPECT_EQ(content.Source, 0);
  EXPECT_EQ(content.Argument, "88");
}

}  // namespace
}  // namespace yoxa
