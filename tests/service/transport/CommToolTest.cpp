// The request transport: the serialised parameters, the scrambler, the reply
// layouts and every status of a request, against the stand-in over sockets.
#include "service/transport/CommTool.h"

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "tests/service/transport/CommTestSupport.h"

namespace yoxa {
namespace {

using test::FastSettings;
using test::TFailureWindow;
using test::TStandinTest;
const std::string kSep(kReplySeparator);

// ---- Pure pieces ---------------------------------------------------------------

struct TSerialiseCase {
  std::vector<std::string> Names;
  std::vector<std::string> Values;
  std::string Expected;
};

// The text is a PHP-style array: a count, then a length-prefixed name and value for each
// parameter. Nothing is escaped, so a wrong length would make a reader cut at the wrong byte. The
// value say "hi"; {x} counts 13 bytes with its quotes and braces included.
TEST(CommToolSerialise, WritesTheGrammarWithByteLengthsAndNoEscaping) {
  const std::vector<TSerialiseCase> cases = {
      {{}, {}, "a:0:{}"},
      {{"pversion"}, {"1.2"}, "a:1:{s:8:\"pversion\";s:3:\"1.2\";}"},
      // A quote, a semicolon and braces are copied; only the length tells the end.
      {{"m"}, {"say \"hi\"; {x}"}, "a:1:{s:1:\"m\";s:13:\"say \"hi\"; {x}\";}"},
      // UTF-8 "点歌" is 6 bytes.
      {{"fn", "e"},
       {"\xE7\x82\xB9\xE6\xAD\x8C", ""},
       "a:2:{s:2:\"fn\";s:6:\"\xE7\x82\xB9\xE6\xAD\x8C\";s:1:\"e\";s:0:\"\";}"},
  };
  for (const auto& c : cases) {
    // Names and values are parallel lists joined by position, and an empty value still gets its
    // entry, s:0:"".
    EXPECT_EQ(TCustomCommTool::SerializeParams(c.Names, c.Values), c.Expected);
  }
}

TEST(CommToolScramble, OnlyTheLowEightBitsOfTheKeyCountAndDecodeUndoesEncode) {
  THttpCommTool tool;
  const std::string text = "a:1:{s:2:\"pi\";s:4:\"2001\";}";
  const std::string scrambled = tool.Encode(text, 5);
  // 5 + 256 = 261 and 5 - 1024 = -1019 both have 5 as their low eight bits, so they must give the
  // same text as key 5. Key 6 differs in those bits and must not.
  EXPECT_EQ(tool.Encode(text, 5 + 256), scrambled);
  EXPECT_EQ(tool.Encode(text, 5 - 1024), scrambled);
  EXPECT_NE(tool.Encode(text, 6), scrambled);
  EXPECT_EQ(tool.Decode(scrambled, 261), text);
  // The stand-in, written on its own, reads what the client wrote and back.
  EXPECT_EQ(standin::Unscramble(scrambled, 5, kDefaultScrambleAddend), text);
  EXPECT_EQ(tool.Decode(standin::Scramble(text, 1234567, kDefaultScrambleAddend), 1234567), text);
  // Text outside the base64 alphabet raises an error instead of coming back as a partly decoded
  // string, which lets the reply parser tell a broken field from an odd one.
  EXPECT_THROW(tool.Decode("not base64 at all!", 5), EFormatError);
}

// Encoding with key 77 and decoding with key 3 still agree, because this transport ignores the key
// and leaves secrecy to TLS.
TEST(CommToolScramble, TheTlsTransportUsesPlainBase64) {
  THttpsCommTool tool;
  EXPECT_EQ(tool.Encode("hello", 77), "aGVsbG8=");
  EXPECT_EQ(tool.Decode("aGVsbG8=", 3), "hello");
}

TEST(CommToolSplit, KeepsTheRemainderAndEmptyPieces) {
  TStringList list{"old"};
  // Splitting an empty text gives one empty piece, not an empty list, and the old content of the
  // list is gone. In the same way a separator at the very end yields a last empty piece.
  SplitBySeparator("", kReplySeparator, list);
  EXPECT_EQ(list, TStringList{""});
  SplitBySeparator("a" + kSep + "b" + kSep, kReplySeparator, list);
  EXPECT_EQ(list, (TStringList{"a", "b", ""}));
}

TEST(CommToolSplit, OnlyTheWholeSeparatorSplitsAndAReusedListHoldsOnlyTheNewPieces) {
  // The separator's first bytes alone, inside UTF-8 text ("晨" ends in A8)
  // and at the very end, split nothing.
  const std::string partial = "\xE6\x99\xA8\xA8\xB2\xBC\xC6x\xA8\xB2";
  // The list starts with four pieces, the first of them long, so that reused strings would show
  // leftovers if the splitter did not cut them to the new length.
  TStringList list{"a much longer old piece that must go", "two", "three", "four"};
  // The first piece ends in A8 B2 and the real separator follows at once. A search that gives up a
  // partial match there must start again on the next byte, or it would miss the separator.
  SplitBySeparator(partial + kSep + kSep + "\xA8" + kSep + "end" + "\xA8\xB2\xBC\xC6", kReplySeparator, list);
  EXPECT_EQ(list, (TStringList{partial, "", "\xA8", "end\xA8\xB2\xBC\xC6"}));
  TCommandReply reused;
  reused.Payload = {"left", "from", "an", "earlier", "reply"};
  THttpCommTool tool;
  // The head 00020 reads as status 000, mode 2, uncompressed. The five old payload entries must
  // shrink to the two new ones.
  ReadCommandReply(
      "00020" + kSep + "x" + kSep + "y", [&](std::string_view text) { return tool.Decode(text, 1); }, reused);
  EXPECT_EQ(reused.Status, "000");
  EXPECT_EQ(reused.Payload, (TStringList{"x", "y"}));
  // Mode 0 promises a session field that is absent here. The failed parse must also drop x and y,
  // or a caller could take them for this reply's payload.
  ReadCommandReply(
      "00000", [&](std::string_view text) { return tool.Decode(text, 1); }, reused);
  EXPECT_EQ(reused.Status, "997");
  EXPECT_TRUE(reused.Payload.empty());
}

// Dot and tilde are encoded too, although many encoders leave them alone. The GBK bytes B2 E2 are
// encoded byte by byte, with no conversion to UTF-8.
TEST(CommToolForm, PercentEncodesAllButLettersAndDigitsAndSpaceAsPlus) {
  EXPECT_EQ(EncodeFormValue("a b+c=d&e.f~\xB2\xE2"), "a+b%2Bc%3Dd%26e%2Ef%7E%B2%E2");
  // The equals sign between name and value stays as it is, while an ampersand inside a value
  // becomes %26 and so cannot begin another field.
  EXPECT_EQ(EncodeFormLines({"l=x y", "p=p&w"}), "l=x+y&p=p%26w");
}

TEST(CommToolKey, SetServerKeyTakesOnlyDecimalNumbers) {
  THttpCommTool tool;
  tool.SetServerKey("-42");
  EXPECT_EQ(tool.GetServerKey(), "-42");
  // Signs are allowed, but empty text, trailing letters, leading blanks and hex are not.
  // 99999999999 is made of digits and still refused, because it exceeds the 32-bit maximum of
  // 2147483647.
  for (const char* bad : {"", "12a", " 12", "0x10", "99999999999"}) {
    try {
      tool.SetServerKey(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), "ServerKey must be num!");
    }
  }
  // None of the refused texts touched the key that was set before them.
  EXPECT_EQ(tool.ServerKey, -42);
}

// Reply layouts read without any socket, built by the stand-in's own writer.
struct TLayoutCase {
  // The fourth character of a reply. Mode 0 puts the scrambled session text in a field of its own
  // before a readable payload, mode 1 scrambles session and payload together, and mode 2 carries a
  // payload without a session.
  int Mode;
  // The fifth character of a reply, 1 for a zlib-compressed part and 0 for none.
  bool Compressed;
};

class CommReplyLayout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(CommReplyLayout, GivesThePayloadAndRollsTheSessionInModesZeroAndOne) {
  const auto [mode, compressed] = GetParam();
  const int32_t key = 4242;
  const std::string session = "NEW" + std::to_string(mode);
  // Mode 1 with compression gives the head 00011.
  std::string head = std::string("000") + char('0' + mode) + (compressed ? '1' : '0');
  const std::string payload = "one" + kSep + "\xE4\xBA\x8C" + kSep + "three";
  const std::string sessionText = session + kSep + "777";
  std::string reply = head;
  if (mode == 1) {
    std::string inner = sessionText + kSep + payload;
    // Compression comes before scrambling, so the reader has to unscramble first and inflate
    // afterwards.
    if (compressed) inner = standin::Deflate(inner);
    reply += kSep + standin::Scramble(inner, key, kDefaultScrambleAddend);
  } else if (mode == 0) {
    // In mode 0 compression covers the payload alone. The session text is scrambled but not
    // deflated.
    reply += kSep + standin::Scramble(sessionText, key, kDefaultScrambleAddend) + kSep +
             (compressed ? standin::Deflate(payload) : payload);
  } else {
    reply += kSep + (compressed ? standin::Deflate(payload) : payload);
  }
  THttpCommTool tool;
  const TCommandReply parsed = ParseCommandReply(reply, [&](std::string_view text) { return tool.Decode(text, key); });
  EXPECT_EQ(parsed.Status, "000");
  EXPECT_EQ(parsed.Payload, (TStringList{"one", "\xE4\xBA\x8C", "three"}));
  // A mode 2 reply must not report a new session, or the tool would overwrite a valid one with
  // empty values.
  EXPECT_EQ(parsed.SessionRolled, mode != 2);
  if (mode != 2) {
    EXPECT_EQ(parsed.NewSession, session);
    EXPECT_EQ(parsed.NewKey, 777);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndCompression, CommReplyLayout,
                         ::testing::Values(TLayoutCase{0, false}, TLayoutCase{0, true}, TLayoutCase{1, false},
                                           TLayoutCase{1, true}, TLayoutCase{2, false}, TLayoutCase{2, true}),
                         [](const ::testing::TestParamInfo<TLayoutCase>& info) {
                           // The names, such as Mode1Compressed, hold letters and digits only, as
                           // GoogleTest requires of parameter names.
                           return "Mode" + std::to_string(info.param.Mode) +
                                  (info.param.Compressed ? "Compressed" : "Plain");
                         });

TEST(CommReplyParse, BadRepliesGiveTheBadReplyStatusNeverACrash) {
  THttpCommTool tool;
  // The key is 1 here and in the scrambled rows below, so those rows unscramble correctly and fail
  // for their content, not for a wrong key.
  const auto decode = [&](std::string_view text) { return tool.Decode(text, 1); };
  const std::vector<std::string> bad = {
      "00000",                                                                            // no session field
      "000",                                                                              // no mode digits
      "00030" + kSep + "x",                                                               // unknown mode
      "00012" + kSep + "x",                                                               // unknown compression digit
      "00021" + kSep + "not zlib",                                                        // broken stream
      "00010" + kSep + "%%%%",                                                            // not base64
      "00010" + kSep + standin::Scramble("s" + kSep + "12x", 1, kDefaultScrambleAddend),  // key no number
      "00010" + kSep + standin::Scramble("only", 1, kDefaultScrambleAddend),              // no key
  };
  for (const std::string& reply : bad) {
    // Most of these heads say 000, yet the parser reports 997. A reply that cannot be read must
    // not pass as a success, and the session counts as lost because the host may already have
    // moved to a new one.
    const TCommandReply parsed = ParseCommandReply(reply, decode);
    EXPECT_EQ(parsed.Status, "997") << reply;
    EXPECT_TRUE(parsed.SessionLost) << reply;
    EXPECT_TRUE(parsed.Payload.empty());
  }
  // A well-formed reply through the same decoder, to show that the failures above come from the
  // replies.
  const TCommandReply plain = ParseCommandReply("00020" + kSep + "field", decode);
  EXPECT_EQ(plain.Status, "000");
  EXPECT_EQ(plain.Payload, TStringList{"field"});
  EXPECT_FALSE(plain.SessionRolled);
}

TEST(CommReplyParse, InflatingStopsAtItsCap) {
  const std::string big(100000, 'x');
  // The cap limits the inflated size, not the size received: 100000 bytes of x pack very small. It
  // is inclusive, so a cap of exactly 100000 lets the text through.
  EXPECT_THROW(InflateReplyField(standin::Deflate(big), 50000), EFormatError);
  EXPECT_EQ(InflateReplyField(standin::Deflate(big), 100000), big);
  // A stream cut after 20 bytes raises an error and does not return the part inflated so far.
  EXPECT_THROW(InflateReplyField(standin::Deflate(big).substr(0, 20)), EFormatError);
}

// ---- Over sockets ----------------------------------------------------------------

class CommToolTest : public TStandinTest {
 protected:
  void SetUp() override {
    TStandinTest::SetUp();
    Tool.SetSettings(FastSettings());
    const auto [session, key] = Host().OpenSession("10001");
    Tool.Session = session;
    Tool.ServerKey = key;
    Tool.UserId = "10001";
    Tool.ScrambleFlag = "1";
  }
  void TearDown() override {
    Tool.Disconnect();  // the stand-in's workers would wait out an open keep-alive connection
    TStandinTest::TearDown();
  }
  // The tool empties its parameter list with a post, so the parameter is added again on every call
  // and a request carries it once.
  std::string Post(const std::string& path = "/q7v/999.q") {
    Tool.AddParam("pi", "2001");
    return Tool.PostCommand(Url(path), Reply);
  }
  // A fault hits the next request whatever its path and comes before any scripted answer. Several
  // faults are used up in the order they were added, one per attempt.
  void Fault(standin::TAnswer answer) { Host().AddFault(std::move(answer)); }
  // The body is sent as given, without the host adding a head, a session or scrambling, which
  // allows malformed replies.
  static standin::TAnswer Raw(std::string body) {
    standin::TAnswer answer;
    answer.RawBody = std::move(body);
    return answer;
  }
  static standin::TAnswer Http(int status) {
    standin::TAnswer answer;
    answer.HttpStatus = status;
    return answer;
  }
  static standin::TAnswer Dropped() {
    standin::TAnswer answer;
    answer.DropConnection = true;
    return answer;
  }
  THttpCommTool Tool;
  TStringList Reply;
};

TEST_F(CommToolTest, BodyHoldsTheFourFieldsInOrderUnencodedAndEndsWithAmpersand) {
  Tool.AddParam("s", "a&b=c+d");
  // Key and session are copied before the post, because the reply replaces both and the expected
  // body was built with the old ones.
  const int32_t key = Tool.ServerKey;
  const std::string session = Tool.Session;
  ASSERT_EQ(Tool.PostCommand(Url("/q7v/101.q"), Reply), "000");
  const auto logged = Standin->Log().ForServer(standin::kRequestHostModule);
  ASSERT_EQ(logged.size(), 1u);
  const std::string a = Tool.Encode("a:1:{s:1:\"s\";s:7:\"a&b=c+d\";}", key);
  // The fields go out raw, although the content type promises form encoding, so the scrambled text
  // may hold base64 characters such as + and = unescaped. The trailing ampersand belongs to the
  // format.
  EXPECT_EQ(logged[0].Body, "a=" + a + "&b=10001&c=" + session + "&d=1&");
  EXPECT_EQ(logged[0].Headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
  EXPECT_EQ(LastSent("/q7v/101.q").Param("s"), "a&b=c+d");
  EXPECT_TRUE(Tool.ParamNames.empty());
  // The reply rolled the session and key.
  EXPECT_NE(Tool.Session, session);
  EXPECT_NE(Tool.ServerKey, key);
  // The new session was taken from the reply correctly if the host knows it by the same text.
  EXPECT_EQ(Host().Sessions.count(Tool.Session), 1u);
}

TEST_F(CommToolTest, PlainRequestsSendTheSerialisedTextAsItIs) {
  Tool.ScrambleFlag = "0";
  ASSERT_EQ(Tool.PostCommand(Url("/q7v/301.q"), Reply), "000");
  const auto logged = Standin->Log().ForServer(standin::kRequestHostModule);
  // With flag 0 the first field is the serialised text itself, and no parameters give a:0:{}.
  EXPECT_TRUE(logged.back().Body.starts_with("a=a:0:{}&b=10001&c="));
  EXPECT_TRUE(logged.back().Body.ends_with("&d=0&"));
  // The host reads the body from the right: field texts in "a" may look like the other fields.
  Tool.AddParam("f", "x&b=1&c=2&d=3&+=");
  ASSERT_EQ(Tool.PostCommand(Url("/q7v/301.q"), Reply), "000");
  const standin::TDecodedRequest sent = LastSent("/q7v/301.q");
  EXPECT_EQ(sent.Param("f"), "x&b=1&c=2&d=3&+=");
  // A reader going from the left would have found user 1 and flag 3 inside the parameter's value.
  EXPECT_EQ(sent.UserId, "10001");
  EXPECT_EQ(sent.Flag, "0");
}

TEST_F(CommToolTest, EveryModeAndLayoutOfTheHostIsRead) {
  for (int mode = 0; mode <= 2; ++mode) {
    for (bool compressed : {false, true}) {
      standin::TAnswer answer;
      // Two-byte boundaries, UTF-8 text and a field of 50000 bytes go through each layout, so a
      // reply larger than one network read is covered as well.
      answer.Fields = {"x", "\xE4\xBA\x8C", std::string(50000, 'p')};
      answer.Mode = mode;
      answer.Compressed = compressed;
      Host().Script("/q7v/999.q", answer);
      const std::string session = Tool.Session;
      ASSERT_EQ(Post(), "000") << mode << compressed;
      EXPECT_EQ(Reply, answer.Fields);
      // Modes 0 and 1 bring a new session and mode 2 leaves the held one, which the next round
      // then sends.
      EXPECT_EQ(Tool.Session != session, mode != 2);
    }
  }
  // The session held after all of them is still one the host knows.
  EXPECT_EQ(Post(), "000");
}

struct TStatusCase {
  const char* Name;
  // Answers for the successive attempts of one post. Attempts beyond them get the scripted good
  // answer.
  std::vector<standin::TAnswer> Faults;
  const char* Flag;
  const char* Status;
  // The failure messages the main window should receive, with the status number as their value.
  std::vector<std::intptr_t> Posted;
  // True when the tool should end with session "-1" and key -1, so that it no longer sends the old
  // login.
  bool SessionLost;
  int FailCount;
};

// One post makes at most two attempts: a failed exchange or busy status 011 uses up the single
// retry, and a second failed exchange gives 999. Status 004 becomes 001, while a 001 from the
// service itself becomes 997 on a scrambled request. On a plain request such failures become 010
// and are counted without a message. Text that is no number is returned unchanged but posted as
// 997.
TEST_F(CommToolTest, StatusTableConversionsRetriesAndSignals) {
  // Mode 2 carries no session, so the good answer leaves the tool's session alone and the check
  // for a lost session sees the fault's effect only.
  const std::string ok = "00020" + kSep + "fine";
  const std::vector<TStatusCase> cases = {
      {"success", {}, "1", "000", {}, false, 0},
      {"transport failure then a good retry", {Dropped()}, "1", "000", {}, false, 0},
      {"HTTP error then a good retry", {Http(500)}, "1", "000", {}, false, 0},
      {"two transport failures", {Dropped(), Http(503)}, "1", "999", {999}, true, 1},
      {"busy then normal", {Raw("01100")}, "1", "000", {}, false, 0},
      {"busy twice", {Raw("01100"), Raw("01100")}, "1", "011", {}, false, 0},
      {"busy then a failed retry", {Raw("01100"), Dropped()}, "1", "999", {999}, true, 1},
      {"taken over", {Raw("004")}, "1", "001", {1}, true, 1},
      {"service 001 scrambled", {Raw("00120")}, "1", "997", {997}, true, 1},
      {"service 001 plain", {Raw("00120")}, "0", "010", {}, false, 1},
      {"no session field", {Raw("00000")}, "1", "997", {997}, true, 1},
      {"no session field plain", {Raw("00000")}, "0", "010", {}, false, 1},
      {"unsplittable status 998", {Raw("998")}, "1", "998", {998}, true, 1},
      {"service's own status", {Raw("12320" + kSep + "x")}, "1", "123", {123}, false, 1},
      {"status that is no number", {Raw("ab?20")}, "1", "ab?", {997}, false, 1},
  };
  TFailureWindow window;
  MainWindowHandle = window.Handle;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Count, session and key start afresh, because an earlier row may have left a failure count or
    // the -1 values behind.
    Tool.FailCount = 0;
    const auto [session, key] = Host().OpenSession("10001");
    Tool.Session = session;
    Tool.ServerKey = key;
    Tool.ScrambleFlag = c.Flag;
    for (const auto& fault : c.Faults) Fault(fault);
    // The good answer waits behind the faults, so a third attempt would show up as 000 where 999
    // or 011 is expected.
    Host().Script("/q7v/999.q", Raw(ok));
    EXPECT_EQ(Post(), c.Status);
    EXPECT_EQ(window.Drain(), c.Posted);
    EXPECT_EQ(Tool.FailCount, c.FailCount);
    EXPECT_EQ(Tool.Session == "-1" && Tool.ServerKey == -1, c.SessionLost);
    // Rows that end without a retry leave the good answer unused, and it would otherwise answer
    // the next row's first attempt.
    Host().Scripted.clear();
    Host().Faults.clear();
  }
}

TEST_F(CommToolTest, RetryAfterAnUndeliveredAnswerIsAcceptedByTheHostsSessionCheck) {
  // No scripted answer: the retry is read and answered by the host as any
  // request is, with its check of the session the body carries.
  ASSERT_TRUE(Host().RequireSession);
  const std::vector<std::pair<const char*, standin::TAnswer>> faults = {
      {"dropped connection", Dropped()}, {"HTTP 500", Http(500)}, {"HTTP 404", Http(404)}};
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    const std::string session = Tool.Session;
    // The list is emptied so that the count below covers this round alone: the attempt that failed
    // and its retry.
    Host().ClearRequests();
    Fault(fault);
    EXPECT_EQ(Post(), "000");
    const auto sent = Sent("/q7v/999.q");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
      // The retry repeats the old session. The failed answer delivered no new one, so the host
      // must not have rolled its side either.
      EXPECT_EQ(request.Session, session);
      EXPECT_EQ(request.Error, "");
    }
    // The answer to the retry rolled the session as every answer does.
    EXPECT_NE(Tool.Session, session);
    EXPECT_EQ(Host().Sessions.count(Tool.Session), 1u);
    // Rolling replaces the session: the new one is known and the old one can no longer be used.
    EXPECT_EQ(Host().Sessions.count(session), 0u);
  }
}

TEST_F(CommToolTest, SixthFailureInARowIsBadReplyAndPosted) {
  TFailureWindow window;
  MainWindowHandle = window.Handle;
  Tool.ScrambleFlag = "0";
  for (int i = 1; i <= 6; ++i) {
    // Status 555 in mode 2, one fault per post. Being a service status and not a failed exchange,
    // it is not retried.
    Fault(Raw("55520"));
    // On plain requests the first five failures in a row are reported as 010 without a message.
    // The sixth is raised to 997 and posted.
    EXPECT_EQ(Post(), i < 6 ? "010" : "997") << i;
    EXPECT_EQ(window.Drain(), i < 6 ? std::vector<std::intptr_t>{} : std::vector<std::intptr_t>{997}) << i;
  }
  EXPECT_EQ(Tool.FailCount, 6);
  // No fault is left for this post, and one success sets the count back to zero.
  EXPECT_EQ(Post(), "000");
  EXPECT_EQ(Tool.FailCount, 0);
}

TEST_F(CommToolTest, NothingIsPostedWhileThereIsNoMainWindow) {
  TFailureWindow window;  // exists, but is not the main window
  MainWindowHandle = 0;
  Fault(Raw("004"));
  // The status conversion from 004 to 001 does not depend on the window. Only the message is left
  // out.
  EXPECT_EQ(Post(), "001");
  EXPECT_TRUE(window.Drain().empty());
}

TEST_F(CommToolTest, StalledExchangesEndAtTheTimeOutAndOversizeRepliesAreRefused) {
  TCommToolSettings settings = FastSettings();
  settings.TotalTimeoutMs = 300;
  settings.MaxReplyBytes = 4096;
  Tool.SetSettings(settings);
  standin::TAnswer slow;
  // The answer takes 1500 ms against a limit of 300 ms. It is queued twice because the first
  // time-out is retried.
  slow.DelayMs = 1500;
  Fault(slow);
  Fault(slow);
  EXPECT_EQ(Post(), "999");
  standin::TAnswer big;
  big.Fields = {std::string(20000, 'z')};
  big.Mode = 2;
  // Uncompressed, since 20000 equal letters would otherwise shrink below the 4096-byte limit and
  // be accepted.
  big.Compressed = false;
  Host().Script("/q7v/999.q", big);
  Host().Script("/q7v/999.q", big);
  // The 999 before this dropped the session, so the next post needs a new one to get as far as the
  // oversized reply.
  const auto [session, key] = Host().OpenSession("10001");
  Tool.Session = session;
  Tool.ServerKey = key;
  EXPECT_EQ(Post(), "999");
}

TEST_F(CommToolTest, FormPostsEncodeValuesAndRaise999WhenUnreachable) {
  THttpsCommTool tls;
  tls.SetSettings(FastSettings());
  TStringList reply;
  // The account's password is "test1234": refused with the service's own code.
  EXPECT_THROW(tls.PostStream(LoginUrl, {"l=tester", "p=test 1234&x", "k=YoXa", "mac="}, reply), EYoxaStatusError);
  const auto logged = Standin->Log().ForServer("login");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Body, "l=tester&p=test+1234%26x&k=YoXa&mac=");
  // The reply is filled before the error is raised, so a caller that catches it can still read the
  // service's code.
  EXPECT_EQ(reply, TStringList{"002"});
  try {
    tls.PostStream(LoginUrl, {"l=nobody"}, reply);
    FAIL();
  } catch (const EYoxaStatusError& error) {
    EXPECT_EQ(error.Status(), "002");
  }
  tls.PostStream(LoginUrl, {"l=tester", "p=test1234"}, reply);
  // A successful login answers with status, session and key in that order, and the tool takes over
  // the last two for later requests.
  EXPECT_EQ(tls.Session, reply[1]);
  EXPECT_EQ(tls.GetServerKey(), reply[2]);

  THttpCommTool plain;
  plain.SetSettings(FastSettings());
  // The test relies on nothing listening on port 1 of the loopback address. PostRaw reports that
  // as an error, not as an empty answer.
  EXPECT_THROW(plain.PostRaw("http://127.0.0.1:1/x", {"a=b"}), EYoxaStatusError);
}

TEST_F(CommToolTest, TlsIsVerifiedAndAPlainLoginAddressIsRefused) {
  THttpsCommTool tls;
  TCommToolSettings settings = FastSettings();
  tls.SetSettings(settings);
  TStringList reply;
  // Without the stand-in's CA the certificate does not verify.
  ServerCaFile = (Temp / "no-such-ca.pem").string();
  THttpsCommTool untrusted;
  untrusted.SetSettings(settings);
  try {
    untrusted.PostStream(LoginUrl, {"l=tester", "p=test1234"}, reply);
    FAIL();
  } catch (const EYoxaStatusError& error) {
    // A failed certificate check looks to the caller like any other failed exchange.
    EXPECT_EQ(error.Status(), "999");
  }
  const size_t before = Standin->Log().Count();
  // The address has the port of the TLS server and differs from the real login in its scheme,
  // which is what must be refused.
  const std::string plainLogin = "http://127.0.0.1:" + std::to_string(Standin->HttpsPort()) + "/q7v/501.q";
  try {
    tls.PostStream(plainLogin, {"l=tester", "p=secret-password"}, reply);
    FAIL();
  } catch (const EYoxaError& error) {
    EXPECT_NE(std::string(error.what()).find("not https"), std::string::npos);
    EXPECT_EQ(std::string(error.what()).find("secret-password"), std::string::npos);
  }
  // An unchanged log shows that the refusal came before anything was sent, the password included.
  EXPECT_EQ(Standin->Log().Count(), before);
}

TEST_F(CommToolTest, TheTlsLoginFollowsARedirectOnlyToHttps) {
  struct TRedirectCase {
    int Status;
    bool RepostsTheBody;  // 307 and 308 keep the POST; 301 to 303 go on as a GET
  };
  const std::vector<TRedirectCase> cases = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
  // The same login path on the plain server, so only the scheme separates the refused target from
  // the accepted one.
  const std::string plainTarget = Standin->BaseUrl(standin::kStatusServer) + "/q7v/501.q";
  const std::string tlsTarget = LoginUrl;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    const std::string redirect = Standin->BaseUrl("login") + "/redirect/" + std::to_string(c.Status) + "?to=";
    THttpsCommTool tls;
    tls.SetSettings(FastSettings());
    TStringList reply;
    Standin->Log().Clear();
    try {
      // The first request to the TLS server is allowed and answered with a redirect. The refusal
      // must come at the second step, before the body is repeated over http.
      tls.PostStream(redirect + plainTarget, {"l=tester", "p=test1234"}, reply);
      FAIL();
    } catch (const EHttpRedirectRefused& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(plainTarget), std::string::npos) << message;
      EXPECT_NE(message.find("not https"), std::string::npos) << message;
      EXPECT_EQ(message.find("test1234"), std::string::npos) << message;
    }
    // Nothing reached the plain server and nothing came from it.
    EXPECT_TRUE(Standin->Log().ForServer(standin::kStatusServer).empty());
    EXPECT_TRUE(tls.Session.empty());
    // The key keeps its initial -1, as no login reply was read.
    EXPECT_EQ(tls.ServerKey, -1);

    if (c.RepostsTheBody) {
      tls.PostStream(redirect + tlsTarget, {"l=tester", "p=test1234"}, reply);
      EXPECT_EQ(reply[0], "000");
      EXPECT_EQ(tls.Session, reply[1]);
    } else {
      // The login answers only a POST: the GET that follows is a failed exchange.
      EXPECT_THROW(tls.PostStream(redirect + tlsTarget, {"l=tester", "p=test1234"}, reply), EYoxaStatusError);
    }
    const auto logged = Standin->Log().ForServer("login");
    // Three requests per round: the redirect that was refused, the redirect that was followed, and
    // the request it led to.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged.back().Path, "/q7v/501.q");
    EXPECT_EQ(logged.back().Method, c.RepostsTheBody ? "POST" : "GET");
  }
  // The plain transport still follows redirects between its own http hosts.
  THttpCommTool plain;
  plain.SetSettings(FastSettings());
  const std::string status =
      plain.PostRaw(Standin->BaseUrl(standin::kStatusServer) + "/redirect/307?to=" + ServerInfoAndStatusUrl, {"cv=1"});
  EXPECT_TRUE(status.starts_with("2.000603313|")) << status;
}

TEST_F(CommToolTest, GetFileStoresAndUnpacksWithItsCut) {
  const std::string packed = standin::Deflate("song list body");
  // A second stand-in with a small file server of this test's own.
  standin::TStandin files(standin::TStandinOptions{Temp / "files", {}, false});
  // The packed data has 6 bytes in front and 14 behind it. A cut of 14 has to get past both, while
  // the cut of 3 below has a tail of 3 bytes and nothing in front.
  files.Server("files").Get("/p14", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content("HEAD6!" + packed + "TAIL-14-BYTES!", "application/octet-stream");
  });
  files.Server("files").Get("/p3", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(packed + "xyz", "application/octet-stream");
  });
  files.Server("files").Get("/short", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("0123456789", "application/octet-stream");
  });
  files.Start();
  THttpCommTool tool;
  const std::string file = (Temp / "got.bin").string();
  tool.GetFile(files.BaseUrl("files") + "/p14", file, true, 14);
  EXPECT_EQ(ReadWholeFile(file), "song list body");
  tool.GetFile(files.BaseUrl("files") + "/p3", file, true, 3);
  EXPECT_EQ(ReadWholeFile(file), "song list body");
  tool.GetFile(files.BaseUrl("files") + "/short", file, false, 0);
  // These 10 bytes replace the 14 of the earlier download, so leftovers of the longer file would
  // show at the end.
  EXPECT_EQ(ReadWholeFile(file), "0123456789");
  // Ten bytes are fewer than the cut of 14, which is a format error. A missing file on the next
  // line is a network error instead.
  EXPECT_THROW(tool.GetFile(files.BaseUrl("files") + "/short", file, true, 14), EFormatError);
  EXPECT_THROW(tool.GetFile(files.BaseUrl("files") + "/missing", file, false, 0), ENetworkError);
  files.Stop();
}

}  // namespace
}  // namespace yoxa
