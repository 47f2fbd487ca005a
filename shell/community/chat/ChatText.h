#pragma once
// The chat's wire format and text format: the bodies of requests 201 and 202,
// a chat text of colour, separator and body with at most one embedded link,
// and the links a chat may carry ("yoxa:0|" station, "yoxa:1|" program,
// "yoxa:2|" song, each with an id of letters and digits). Plain functions over
// GBK texts, no I/O, so the windows and the engine share one reading.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"

namespace yoxa {

// The five separator bytes between a chat text's colour and its body (the
// same bytes that separate the fields of every reply).
inline constexpr std::string_view kChatSeparator = "\xA8\xB2\xBC\xC6\xD0";

// Kinds of chat records (decimal texts on the wire).
inline constexpr int32_t kChatKindMessage = 1;
inline constexpr int32_t kChatKindAgreed = 3;
inline constexpr int32_t kChatKindRefused = 4;
inline constexpr int32_t kChatKindBuddyRemoved = 5;
inline constexpr int32_t kChatKindPaymentDone = 6;
inline constexpr int32_t kChatKindPaymentFailed = 7;
inline constexpr int32_t kChatKindRequestToFemale = 20;
inline constexpr int32_t kChatKindRequestToMale = 21;
inline constexpr int32_t kChatKindSystemNotice = 88;
// Notices the system-message window can show though nothing routes them.
inline constexpr int32_t kChatKindNewSongs = 999998;
inline constexpr int32_t kChatKindEnterClient = 999999;

// Request 201's "string": for every record whose text, trimmed of blanks, is
// not empty, in order: receiver, text and kind (GBK made UTF-8 by the
// lossless rule of GbkToUtf8Lossless) and "1" or "0" for the leave-word flag,
// all joined by the separator.
std::string BuildChatString(const TOwnedList<TChatInfo>& queue);

// Bounds of one request 201: at most this many records and, unless one
// record alone is larger, this many bytes of "string" (UTF-8).
inline constexpr size_t kMaxChatRecordsPerSend = 10;
inline constexpr size_t kMaxChatSendBytes = 32u << 10;
// A queued record's size in the "string" and whether it failed to go before
// (such a record goes alone, so one the service keeps refusing holds up no
// other).
struct TChatSendItem {
  size_t Bytes = 0;
  bool FailedBefore = false;
};
// The queue cut into requests, in order: the number of records of each.
std::vector<size_t> ChatSendBatches(const std::vector<TChatSendItem>& items, size_t maxRecords = kMaxChatRecordsPerSend,
                                    size_t maxBytes = kMaxChatSendBytes);
// The bytes the record adds to request 201's "string" (0 for a blank one,
// which is never sent).
size_t ChatStringBytes(const TChatInfo& record);

// A chat text read: the colour as it stood ("0" when the text has no
// separator) and the body (the part after the first separator, up to a
// second one, whose rest is dropped).
struct TChatText {
  std::string Colour = "0";
  std::string Body;
};
TChatText SplitChatText(std::string_view text);
// The colour part as a colour value (0x00BBGGRR); a part that is no decimal
// number shows black.
int32_t ChatColourValue(std::string_view colour);
// colour + separator + body.
std::string ComposeChatText(int32_t colour, std::string_view body);

// A body split at its link. Only a text between "<song>" and "</song>" that
// IsChatLink accepts is a link; any other text there is plain text and comes
// back in Before, without the tags.
struct TChatBody {
  std::string Before;
  std::string Link;  // empty: no link
  std::string After;
};
TChatBody SplitChatBody(std::string_view body);

// "yoxa:0|", "yoxa:1|" or "yoxa:2|" (any case) followed by an id of ASCII
// letters and digits, nothing else.
bool IsChatLink(std::string_view linkText);
// A link text that is a web address ("http://" or "https://", any case): the
// default browser opens it, nothing inside the client does.
bool IsWebLinkText(std::string_view linkText);
// The link's kind digit 0, 1 or 2; nullopt for a text that is no chat link.
std::optional<int> ChatLinkKind(std::string_view linkText);
// "<song>yoxa:" + kind + "|" + id + "</song>".
std::string ChatLinkText(int kind, std::string_view id);
// The text without any "<song>" or "</song>" (nor one that forms once another
// is taken out): a name from another user, put into a chat text before its
// link, can neither replace that link nor hide it.
std::string WithoutLinkTags(std::string_view text);
// The automatic answer to a clicked link ("开始收听你推荐的电台！" ...), empty
// for a text that is no chat link.
std::string LinkReplyText(std::string_view linkText);

// The kind field as a number; nullopt when it is none.
std::optional<int32_t> ChatKindOf(std::string_view kind);

}  // namespace yoxa
