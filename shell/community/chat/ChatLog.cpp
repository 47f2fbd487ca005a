/*
 * Turns chat records into flat lists of log entries, then writes such a list into a rich edit. The
 * builders touch no widget and keep their texts in GBK; AppendChatLog converts them to Unicode,
 * which is why it also has to translate byte ranges into character positions. Incoming and unsent
 * messages get their colour and link from ChatBodyEntries, which reads them out of the chat text.
 * An own typed message arrives with text and colour already apart.
 */
#include "shell/community/chat/ChatLog.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "shell/community/chat/ChatText.h"
#include "shell/controls/zspSkinRichEdit.h"

namespace yoxa {

TChatLogEntry LogEntry(TChatLogEntry::TKind kind, std::string text, int32_t colour) {
  TChatLogEntry entry;
  entry.Kind = kind;
  entry.Text = std::move(text);
  entry.Colour = colour;
  return entry;
}

// Red sits in the lowest byte of a Windows colour, the reverse of the usual RRGGBB. So 255 gives
// (255, 0, 0), red; 16711680, which is 0xFF0000, gives (0, 0, 255), blue; and 33346, which is
// 0x8242, gives (66, 130, 0), green.
QColor ChatColour(int32_t windowsColour) {
  return QColor(windowsColour & 0xFF, (windowsColour >> 8) & 0xFF, (windowsColour >> 16) & 0xFF);
}

std::vector<std::pair<int, int>> WebAddressSpans(const QString& text) {
  // An address ends at a blank, a quote, an angle bracket or the Chinese
  // punctuation a sentence goes on with.
  static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"'，。！？、；：“”（）【】]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  std::vector<std::pair<int, int>> spans;
  for (auto match = pattern.globalMatch(text); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    const auto start = static_cast<int>(found.capturedStart());
    auto end = static_cast<int>(found.capturedEnd());
    // A full stop or comma after an address closes the sentence.
    while (end > start && QStringLiteral(".,;:!?)").contains(text[end - 1])) --end;
    const QString scheme = text.mid(start, end - start);
    if (!scheme.endsWith(QStringLiteral("//"))) spans.emplace_back(start, end);
  }
  return spans;
}

// A text with a link becomes Body, Link, an optional Body and an empty Line; one without becomes a
// single Body. The entries carry no header, so the callers put their own in front.
TChatLog ChatBodyEntries(const std::string& chatText) {
  const TChatText text = SplitChatText(chatText);
  const int32_t colour = ChatColourValue(text.Colour);
  const TChatBody body = SplitChatBody(text.Body);
  TChatLog entries;
  auto bodyEntry = [colour](const std::string& part) {
    TChatLogEntry entry = LogEntry(TChatLogEntry::Body, part, colour);
    entry.WebLinks = true;
    return entry;
  };
  if (body.Link.empty()) {
    entries.push_back(bodyEntry(body.Before));
    return entries;
  }
  // Pushed even when empty, so a message that starts with its link still has a body entry ahead of
  // it; the text after the link is left out when empty.
  entries.push_back(bodyEntry(body.Before));
  entries.push_back(LogEntry(TChatLogEntry::Link, body.Link, colour));
  if (!body.After.empty()) entries.push_back(bodyEntry(body.After));
  entries.push_back(LogEntry(TChatLogEntry::Line, "", 0));
  return entries;
}

TChatLog IncomingEntries(const TReceiveChatInfo& record) {
  TChatLog entries;
  // A record without text gives no entries at all, so a header never stands alone.
  if (record.Text.empty()) return entries;
  entries.push_back(
      LogEntry(TChatLogEntry::Line, record.FromNick + Utf8ToGbk("说：(") + record.Time + ")", kIncomingHeaderColour));
  const TChatLog body = ChatBodyEntries(record.Text);
  entries.insert(entries.end(), body.begin(), body.end());
  return entries;
}

// The text is taken as the bare body and isn't run through SplitChatText, so the colour has to be
// passed in separately.
TChatLog OwnMessageEntries(const std::string& nickName, const std::string& time, const std::string& text,
                           int32_t colour) {
  return {LogEntry(TChatLogEntry::Line, nickName + Utf8ToGbk("说：(") + time + ")", kOwnHeaderColour),
          LogEntry(TChatLogEntry::Body, text, colour)};
}

TChatLog RecommendationEntries(const std::string& partnerNick, const std::string& time, const std::string& line) {
  return {LogEntry(TChatLogEntry::Line, Utf8ToGbk("你对") + partnerNick + Utf8ToGbk("说：(") + time + ")",
                   kRecommendHeaderColour),
          LogEntry(TChatLogEntry::Line, line, kRecommendLineColour),
          LogEntry(TChatLogEntry::Line, "", kRecommendLineColour)};
}

TChatLog NotSentEntries(const TChatInfo& record) {
  TChatLog entries{LogEntry(TChatLogEntry::Line, Utf8ToGbk("消息没有发送出去："), kRedColour)};
  const TChatLog body = ChatBodyEntries(record.Text);
  entries.insert(entries.end(), body.begin(), body.end());
  return entries;
}

namespace {

QTextCharFormat FormatIn(int32_t colour, bool body) {
  QTextCharFormat format;
  format.setForeground(ChatColour(colour));
  QFont font(QStringLiteral("宋体"));
  // Bodies in 10-point text, headers as the log's own font.
  font.setPointSize(body ? 10 : 9);
  format.setFont(font);
  return format;
}

}  // namespace

void AppendChatLog(TzspSkinRichEdit& log, const TChatLog& entries) {
  QTextCursor cursor(log.document());
  for (const TChatLogEntry& entry : entries) {
    cursor.movePosition(QTextCursor::End);
    // An empty document already has its first block; inserting another would leave a blank line at
    // the top of the log.
    if (!log.document()->isEmpty()) cursor.insertBlock();
    QTextBlockFormat block;
    // Bodies are indented as the chat's message bodies are.
    block.setLeftMargin(entry.Kind == TChatLogEntry::Line ? 0 : 19);
    cursor.setBlockFormat(block);
    // Qt starts a new block for each "\n" it inserts, and that block counts as one position. With
    // "\r\n" reduced to "\n", offsets in this string match offsets in the document.
    const QString text = GbkToQString(ReplaceAllText(entry.Text, "\r\n", "\n"));
    const int start = cursor.position();
    cursor.insertText(text, FormatIn(entry.Colour, entry.Kind != TChatLogEntry::Line));
    if (entry.Kind == TChatLogEntry::Link) {
      log.SetLinkFormat(start, cursor.position());
    }
    if (entry.WebLinks) {
      for (const auto& [begin, end] : WebAddressSpans(text)) log.SetLinkFormat(start + begin, start + end);
    }
    // Ranges are GBK bytes while the document counts characters, so the prefix and the range are
    // each converted and measured. For "你好ab" and range [4, 6) the prefix is 2 characters, so the
    // link covers start + 2 to start + 4. A range has to begin on a character, and within the
    // text, or substr throws.
    for (const auto& [begin, end] : entry.LinkRanges) {
      const auto linkStart = start + static_cast<int>(GbkToQString(entry.Text.substr(0, begin)).size());
      const auto linkLength = static_cast<int>(GbkToQString(entry.Text.substr(begin, end - begin)).size());
      log.SetLinkFormat(linkStart, linkStart + linkLength);
    }
    // The default 0 and 0 means no part. The merge changes the foreground alone, so the font set
    // on insertion stays.
    if (entry.PartEnd > entry.PartBegin) {
      QTextCursor part(log.document());
      const auto partStart = start + static_cast<int>(GbkToQString(entry.Text.substr(0, entry.PartBegin)).size());
      const auto partLength =
          static_cast<int>(GbkToQString(entry.Text.substr(entry.PartBegin, entry.PartEnd - entry.PartBegin)).size());
      part.setPosition(partStart);
      part.setPosition(partStart + partLength, QTextCursor::KeepAnchor);
      QTextCharFormat colour;
      colour.setForeground(ChatColour(entry.PartColour));
      part.mergeCharFormat(colour);
    }
  }
  log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum());
}

}  // namespace yoxa
