#pragma once
// What the chat window's log and the system-message window show: entries of
// plain lines, message bodies (indented, in the message's colour) and links,
// worked out as plain records from the chat records, then appended to a rich
// edit by AppendChatLog.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QColor>

#include "service/PublicUnit.h"

namespace yoxa {

class TzspSkinRichEdit;

// Log colours (Windows colour values, 0x00BBGGRR).
inline constexpr int32_t kOwnHeaderColour = 33346;
inline constexpr int32_t kIncomingHeaderColour = 16711680;
inline constexpr int32_t kRecommendHeaderColour = 7171437;
inline constexpr int32_t kRecommendLineColour = 0;
inline constexpr int32_t kRedColour = 255;

struct TChatLogEntry {
  enum TKind : uint8_t { Line, Body, Link };
  TKind Kind = Line;
  std::string Text;  // GBK; "\r\n" breaks lines
  int32_t Colour = 0;
  // Within a Line: byte ranges that are links.
  std::vector<std::pair<size_t, size_t>> LinkRanges;
  // Within a Line: the byte range drawn in ColourPart.
  size_t PartBegin = 0;
  size_t PartEnd = 0;
  int32_t PartColour = 0;
  // A text as its sender wrote it: its http and https addresses are links.
  bool WebLinks = false;
};
using TChatLog = std::vector<TChatLogEntry>;
TChatLogEntry LogEntry(TChatLogEntry::TKind kind, std::string text, int32_t colour);

QColor ChatColour(int32_t windowsColour);

// The http and https addresses of a text, as [start, end) character
// positions: what the log makes clickable for the default browser. Other
// schemes stay text.
std::vector<std::pair<int, int>> WebAddressSpans(const QString& text);

// The body of a chat text: the text before its link, the link, the text
// after it (each in the text's colour) and an empty line after a link.
TChatLog ChatBodyEntries(const std::string& chatText);
// An incoming message: the header nick + "说：(" + time + ")" in blue, then its body.
TChatLog IncomingEntries(const TReceiveChatInfo& record);
// An own typed message: the header in green and the text as a body.
TChatLog OwnMessageEntries(const std::string& nickName, const std::string& time, const std::string& text,
                           int32_t colour);
// An own recommendation: "你对" + partner + "说：(" + time + ")" in grey, the
// line and an empty line in black.
TChatLog RecommendationEntries(const std::string& partnerNick, const std::string& time, const std::string& line);

// A message of the user that was given up: "消息没有发送出去：" in red, then
// its body.
TChatLog NotSentEntries(const TChatInfo& record);

// Appends the entries at the end of the log, each on a line of its own.
void AppendChatLog(TzspSkinRichEdit& log, const TChatLog& entries);

}  // namespace yoxa
