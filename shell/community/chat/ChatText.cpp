/*
 * Reads and writes the chat's texts without keeping any state. On the way out, ChatStringBytes
 * sizes each queued record, ChatSendBatches cuts the queue by those sizes, and BuildChatString
 * writes one batch; the size rule and the writer must change together. On the way in,
 * SplitChatText takes colour and body apart and SplitChatBody finds the link, with ChatLinkKind as
 * the one test of what counts as a chat link.
 */
#include "shell/community/chat/ChatText.h"

#include <charconv>
#include <vector>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"

namespace yoxa {

std::string BuildChatString(const TOwnedList<TChatInfo>& queue) {
  std::string out;
  for (const auto& record : queue) {
    if (!record || TrimText(record->Text).empty()) continue;
    // The same separator stands between fields and between records, so a reader can only count
    // fields: four to a record.
    if (!out.empty()) out += kChatSeparator;
    out += GbkToUtf8Lossless(record->ToId);
    out += kChatSeparator;
    out += GbkToUtf8Lossless(record->Text);
    out += kChatSeparator;
    out += GbkToUtf8Lossless(record->Kind);
    out += kChatSeparator;
    out += record->LeaveWord != 0 ? "1" : "0";
  }
  return out;
}

// Counts four separators, the fourth being the one that joins the record to the next. Receiver
// "12", text "hi", kind "1" give 2 + 2 + 1 + 1 + 20 = 26 bytes, so a batch's sum is 5 bytes more
// than its real string.
size_t ChatStringBytes(const TChatInfo& record) {
  if (TrimText(record.Text).empty()) return 0;
  return GbkToUtf8Lossless(record.ToId).size() + GbkToUtf8Lossless(record.Text).size() +
         GbkToUtf8Lossless(record.Kind).size() + 1 + 4 * kChatSeparator.size();
}

// Fills batches greedily without reordering, and the counts add up to the number of items, so a
// caller can walk its queue by them. Twelve small items whose fifth failed before give 4, 1, 7
// with the default bounds.
std::vector<size_t> ChatSendBatches(const std::vector<TChatSendItem>& items, size_t maxRecords, size_t maxBytes) {
  std::vector<size_t> batches;
  size_t count = 0;
  size_t bytes = 0;
  auto close = [&] {
    if (count > 0) batches.push_back(count);
    count = 0;
    bytes = 0;
  };
  for (const TChatSendItem& item : items) {
    if (item.FailedBefore) {
      close();
      batches.push_back(1);
      continue;
    }
    // The test for a non-empty batch lets a record larger than maxBytes open one; the next record
    // then closes it, so the large one goes alone.
    if (count > 0 && (count >= maxRecords || bytes + item.Bytes > maxBytes)) close();
    ++count;
    bytes += item.Bytes;
  }
  close();
  return batches;
}

TChatText SplitChatText(std::string_view text) {
  TChatText result;
  const std::size_t first = text.find(kChatSeparator);
  if (first == std::string_view::npos) {
    result.Body = std::string(text);
    return result;
  }
  result.Colour = std::string(text.substr(0, first));
  const std::string_view rest = text.substr(first + kChatSeparator.size());
  // Without a second separator find returns npos, and substr then takes the whole rest.
  result.Body = std::string(rest.substr(0, rest.find(kChatSeparator)));
  return result;
}

int32_t ChatColourValue(std::string_view colour) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(colour.data(), colour.data() + colour.size(), value);
  // The number must fill the whole part: "12a" and "-5" both give 0, while 16777215 (0xFFFFFF) is
  // the largest value let through.
  if (error != std::errc() || end != colour.data() + colour.size() || colour.empty() || value < 0 || value > 0xFFFFFF) {
    return 0;
  }
  return value;
}

std::string ComposeChatText(int32_t colour, std::string_view body) {
  std::string text = std::to_string(colour);
  text += kChatSeparator;
  text += body;
  return text;
}

std::optional<int> ChatLinkKind(std::string_view linkText) {
  // Five bytes of "yoxa:", the digit, the bar and at least one id character make 8; this also
  // keeps the fixed indexes 5 and 6 in range.
  if (linkText.size() < 8) return std::nullopt;
  if (GbkLowerCase(linkText.substr(0, 5)) != "yoxa:") return std::nullopt;
  const char kind = linkText[5];
  if (kind < '0' || kind > '2' || linkText[6] != '|') return std::nullopt;
  for (const char c : linkText.substr(7)) {
    const bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letterOrDigit) return std::nullopt;
  }
  return kind - '0';
}

bool IsChatLink(std::string_view linkText) { return ChatLinkKind(linkText).has_value(); }

bool IsWebLinkText(std::string_view linkText) {
  const std::string head = GbkLowerCase(linkText.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// Checks neither argument: a kind outside 0 to 2, or an id with other than ASCII letters and
// digits, gives a text that ChatLinkKind refuses.
std::string ChatLinkText(int kind, std::string_view id) {
  return "<song>yoxa:" + std::to_string(kind) + "|" + std::string(id) + "</song>";
}

std::string WithoutLinkTags(std::string_view text) {
  // "<" is never the second byte of a GBK character, so a tag found anywhere
  // starts at a character. A lead byte left unpaired (a name cut inside a
  // character) would pair with the text put after it and hide the link there.
  std::string result = WithoutUnpairedLeadBytes(text);
  // One round isn't enough: taking the inner tag out of "<so<song>ng>" forms a new "<song>" that
  // begins before the search position. Rounds go on until one removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (const std::string_view tag : {std::string_view("<song>"), std::string_view("</song>")}) {
      for (auto at = result.find(tag); at != std::string::npos; at = result.find(tag, at)) {
        result.erase(at, tag.size());
        removed = true;
      }
    }
  }
  return result;
}

TChatBody SplitChatBody(std::string_view body) {
  TChatBody result;
  std::vector<std::string> parts;
  SplitSongLink(body, parts);
  if (parts.size() != 3) {
    result.Before = std::string(body);
    return result;
  }
  if (IsChatLink(parts[1])) {
    result.Before = parts[0];
    result.Link = parts[1];
    result.After = parts[2];
  } else {
    // Peer text that only looks like a link stays text.
    result.Before = parts[0] + parts[1] + parts[2];
  }
  return result;
}

std::string LinkReplyText(std::string_view linkText) {
  const std::optional<int> kind = ChatLinkKind(linkText);
  if (!kind) return std::string();
  // Indexed by the link's kind digit, so the order must stay station, program, song.
  static const char* const kReplies[] = {"开始收听你推荐的电台！", "开始收听你推荐的节目！", "开始收听你推荐的歌曲！"};
  return Utf8ToGbk(kReplies[*kind]);
}

std::optional<int32_t> ChatKindOf(std::string_view kind) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(kind.data(), kind.data() + kind.size(), value);
  if (kind.empty() || error != std::errc() || end != kind.data() + kind.size()) return std::nullopt;
  return value;
}

}  // namespace yoxa
