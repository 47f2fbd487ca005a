// The chat's wire and text format: request 201's string, colour and body,
// links, the automatic answers, and the lossless GBK rule on both sides.
#include <gtest/gtest.h>

#include <random>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/transport/CommReplies.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/LinkPickers.h"
#include "tests/shell/community/chat/ChatTestSupport.h"
#include "tools/standin/ChatHub.h"

namespace yoxa {
namespace {

using chattest::G;
const std::string kSep(kChatSeparator);

TEST(ChatTextTest, QueuedRecordsBecomeFourFieldsEachInOrderAndBlankOnesAreLeftOut) {
  TOwnedList<TChatInfo> queue;
  auto add = [&](const char* to, std::string text, const char* kind, uint8_t leave) {
    TChatInfo& record = queue.Add();
    record.ToId = to;
    record.Text = std::move(text);
    record.Kind = kind;
    record.LeaveWord = leave;
  };
  add("10002", "0" + kSep + "hi", "1", 0);
  add("10003", "  \t ", "1", 0);
  add("10004", G("同意"), "3", 1);
  add("10002", ComposeChatText(255, G("你好")), "1", 1);
  const std::vector<std::string> fields = SplitToStrings(BuildChatString(queue), kSep);
  ASSERT_EQ(fields.size(), 12u);
  // The separator inside a text travels as UTF-8, so it splits nothing.
  EXPECT_EQ(fields[0], "10002");
  EXPECT_EQ(Utf8ToGbk(fields[1]), "0" + kSep + "hi");
  EXPECT_EQ(fields[2], "1");
  EXPECT_EQ(fields[3], "0");
  EXPECT_EQ(fields[5], "\xE5\x90\x8C\xE6\x84\x8F");  // "同意" in UTF-8
  EXPECT_EQ(fields[7], "1");
  EXPECT_EQ(Utf8ToGbk(fields[9]), "255" + kSep + G("你好"));
  EXPECT_EQ(BuildChatString(TOwnedList<TChatInfo>()), "");
}

TEST(ChatTextTest, TheQueueGoesInBoundedRequestsAndARecordThatFailedGoesAlone) {
  struct TCase {
    const char* Name;
    std::vector<TChatSendItem> Items;
    std::vector<size_t> Batches;
  };
  const std::vector<TChatSendItem> twelve(12, TChatSendItem{100, false});
  const std::vector<TCase> cases = {
      {"none", {}, {}},
      {"a few small ones", {{100, false}, {100, false}, {100, false}}, {3}},
      {"more than the records of one request", twelve, {kMaxChatRecordsPerSend, 2}},
      {"more than its bytes", {{20'000, false}, {20'000, false}, {5'000, false}}, {1, 2}},
      {"one larger than a request alone", {{1'000, false}, {100'000, false}, {1'000, false}}, {1, 1, 1}},
      {"one that failed before", {{10, false}, {10, true}, {10, false}, {10, false}}, {1, 1, 2}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ChatSendBatches(c.Items), c.Batches) << c.Name;

  // A record's bytes are what it adds to the string, the separator joining it included.
  TOwnedList<TChatInfo> queue;
  size_t bytes = 0;
  for (const std::string& text : {ComposeChatText(0, G("你好")), std::string("x"), ComposeChatText(255, "a b")}) {
    TChatInfo& record = queue.Add();
    record.ToId = "10002";
    record.Text = text;
    record.Kind = "1";
    bytes += ChatStringBytes(record);
  }
  EXPECT_EQ(BuildChatString(queue).size() + kSep.size(), bytes);
  TChatInfo blank;
  blank.Text = "  ";
  EXPECT_EQ(ChatStringBytes(blank), 0u);
}

TEST(ChatTextTest, ATextSplitsIntoColourAndBodyAndItsBodyAtAChatLinkOnly) {
  struct TCase {
    std::string Text;
    std::string Colour;
    int32_t ColourValue;
    std::string Before, Link, After;
  };
  const std::vector<TCase> cases = {
      {"hello", "0", 0, "hello", "", ""},
      {"255" + kSep + "a<song>yoxa:1|2001</song>b", "255", 255, "a", "yoxa:1|2001", "b"},
      {"16711680" + kSep + "<song>YOXA:2|1003</song>", "16711680", 0xFF0000, "", "YOXA:2|1003", ""},
      // Parts after a second separator are dropped.
      {"0" + kSep + "one" + kSep + "two", "0", 0, "one", "", ""},
      // A colour that is no number shows black.
      {"red" + kSep + "x", "red", 0, "x", "", ""},
      {"-5" + kSep + "x", "-5", 0, "x", "", ""},
      // Text between the tags that is no chat link stays text.
      {"0" + kSep + "a<song>http://x.invalid/</song>b", "0", 0, "ahttp://x.invalid/b", "", ""},
      {"0" + kSep + "<song>yoxa:3|1</song>", "0", 0, "yoxa:3|1", "", ""},
      {"0" + kSep + "<song>yoxa:1|20 01</song>", "0", 0, "yoxa:1|20 01", "", ""},
      {"0" + kSep + "<song>yoxa:1|</song>", "0", 0, "yoxa:1|", "", ""},
      {"0" + kSep + "a<song>yoxa:1|2001", "0", 0, "ayoxa:1|2001", "", ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Text);
    const TChatText text = SplitChatText(each.Text);
    EXPECT_EQ(text.Colour, each.Colour);
    EXPECT_EQ(ChatColourValue(text.Colour), each.ColourValue);
    const TChatBody body = SplitChatBody(text.Body);
    EXPECT_EQ(body.Before, each.Before);
    EXPECT_EQ(body.Link, each.Link);
    EXPECT_EQ(body.After, each.After);
  }
}

// Names come from other users (search replies) in any bytes: a name cut inside
// a character, or holding tags, neither hides the picked link from the partner
// nor leaves a byte that pairs with the text shown after it. The seed is
// printed: a failure is replayed with it.
TEST(ChatTextTest, RecommendedNamesOfAnyBytesKeepTheLinkFoundAndTheTextWhole) {
  constexpr std::uint32_t kSeed = 20261217;
  std::mt19937 random(kSeed);
  const auto below = [&random](int bound) { return static_cast<int>(random() % static_cast<std::uint32_t>(bound)); };
  const auto name = [&](bool withTags) {
    std::string text;
    for (int piece = below(8); piece > 0; --piece) {
      switch (below(withTags ? 5 : 4)) {
        case 0:  // printable ASCII, '<' and '|' included
          text += static_cast<char>(0x20 + below(0x5F));
          break;
        case 1:  // a whole double-byte character
          text += static_cast<char>(0x81 + below(0x7E));
          text += static_cast<char>(0x80 + below(0x7F));
          break;
        case 2:  // a lead byte alone
        case 3:
          text += static_cast<char>(0x81 + below(0x7E));
          break;
        default:
          text += below(2) ? "<song>" : "</song>";
      }
    }
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string id = std::to_string(1 + below(99999));
    const int linkKind = below(3);
    const TPickedLink picked{static_cast<TPickedLink::TKind>(below(5)), id, name(true), ChatLinkText(linkKind, id)};
    const std::string nick = name(true);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round));
    const TRecommendationText text = RecommendationTextOf(picked, nick);
    const TChatBody sent = SplitChatBody(text.Body);
    ASSERT_EQ(sent.Link, "yoxa:" + std::to_string(linkKind) + "|" + id) << text.Body;
    EXPECT_EQ(WithoutUnpairedLeadBytes(text.Line), text.Line);
    // A peer that puts the raw name before its link: the link is still found
    // and the text before it is whole.
    const std::string raw = Utf8ToGbk("我向你推荐节目：") + name(false) + Utf8ToGbk("，请点击链接收听！") + picked.Link;
    const TChatBody received = SplitChatBody(raw);
    ASSERT_EQ(received.Link, sent.Link) << raw;
    EXPECT_EQ(WithoutUnpairedLeadBytes(received.Before), received.Before);
  }
}

TEST(ChatTextTest, OnlyTheThreeLinkFormsAreAnsweredAndInAnyCase) {
  EXPECT_EQ(LinkReplyText("yoxa:0|3001"), G("开始收听你推荐的电台！"));
  EXPECT_EQ(LinkReplyText("yoxa:1|2001"), G("开始收听你推荐的节目！"));
  EXPECT_EQ(LinkReplyText("YoXa:2|abc9"), G("开始收听你推荐的歌曲！"));
  for (const char* other : {"yoxa:3|1", "yoxa:2|", "yoxa:2|1;rm", "http://yoxa:2|1", "yoxa:21", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(LinkReplyText(other), "");
    EXPECT_FALSE(IsChatLink(other));
  }
  EXPECT_EQ(ChatLinkText(1, "2001"), "<song>yoxa:1|2001</song>");
}

// The separator's last byte D0 pairs with the body's first byte: after an
// ASCII letter it makes a character, before a digit or at the end it is a
// lone byte, before Chinese it shifts every pair after it.
TEST(ChatTextTest, ChatTextsGoThroughUtf8AndBackByteForByteOnBothSides) {
  const std::vector<std::string> bodies = {
      "hello", "123", "", G("你好，朋友"), "<song>yoxa:1|2001</song>", G("听<song>yoxa:2|1003</song>吧")};
  for (const std::string& body : bodies) {
    const std::string text = ComposeChatText(255, body);
    SCOPED_TRACE(BytesToHex(text));
    const std::string clientUtf8 = GbkToUtf8Lossless(text);
    const std::string standinUtf8 = standin::ChatGbkToUtf8(text);
    EXPECT_EQ(clientUtf8, standinUtf8);
    EXPECT_EQ(Utf8ToGbk(clientUtf8), text);
    EXPECT_EQ(standin::ChatUtf8ToGbk(clientUtf8), text);
    EXPECT_EQ(Utf8ToGbk(standin::ChatTextUtf8(255, body)), text);
    EXPECT_EQ(CleanReplyText(standinUtf8), text);
  }
  // The plain conversion loses the lone byte: the reason for the rule.
  EXPECT_NE(Utf8ToGbk(GbkToUtf8(ComposeChatText(0, "123"))), ComposeChatText(0, "123"));
}

}  // namespace
}  // namespace yoxa
