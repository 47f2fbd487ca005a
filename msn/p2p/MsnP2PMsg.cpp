/*
 * Turns MSN peer-to-peer traffic into wire bytes and back: the binary chunk header, its
 * switchboard and direct framings, MSNSLP texts and the context of a file offer. The framing
 * functions build on the header codec, which in turn rests on the little-endian helpers, so a
 * change of byte order or field order reaches them all. No function keeps state between calls.
 * Parsers report bad input by returning false and leave the reaction to the caller.
 */
#include "msn/p2p/MsnP2PMsg.h"

#include <algorithm>
#include <cstdio>

#include "msn/core/IMCommonU.h"

namespace yoxa {

namespace {

// Shifting makes the result little-endian on any host: 0x01020304 is appended as 04 03 02 01.
void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

void Put64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Does no bounds check, so the caller must have made sure that at + 4 bytes exist. The cast to
// unsigned char stops a byte of 0x80 or more from being sign-extended over the rest.
uint32_t Get32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The low half comes first. The high half is widened before the shift, since shifting a 32-bit
// value by 32 is undefined.
uint64_t Get64(std::string_view bytes, size_t at) {
  return static_cast<uint64_t>(Get32(bytes, at + 4)) << 32 | Get32(bytes, at);
}

// Takes the text from "branch=" to the next semicolon or the end, without outer blanks:
// "MSNSLP/1.0/TLP ;branch={A} ;x" gives "{A}". A missing or blank branch gives an empty string.
std::string BranchOf(const TMsnStringList& headers) {
  const std::string via = headers.Value("Via");
  const auto at = via.find("branch=");
  if (at == std::string::npos) return {};
  std::string branch = via.substr(at + 7);
  branch = branch.substr(0, branch.find(';'));
  const auto first = branch.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return branch.substr(first, branch.find_last_not_of(" \t") - first + 1);
}

// The size of the context this client writes; the name field holds 260 UTF-16 units.
constexpr size_t kFileContextBytes = 574;
// The name starts at byte 20 and takes 520 bytes, so it ends at 540 and the last 34 bytes of the
// context stay zero.
constexpr size_t kFileContextNameUnits = 260;

}  // namespace

// The order and widths here are the wire layout, 48 bytes in total, and must match the offsets
// DecodeP2PHeader reads.
std::string EncodeP2PHeader(const TP2PHeader& header) {
  std::string out;
  out.reserve(kP2PHeaderBytes);
  Put32(out, header.SessionId);
  Put32(out, header.Identifier);
  Put64(out, header.Offset);
  Put64(out, header.TotalSize);
  Put32(out, header.Length);
  Put32(out, header.Flags);
  Put32(out, header.AckId);
  Put32(out, header.AckUniqueId);
  Put64(out, header.AckSize);
  return out;
}

// Bytes after the header are ignored, so a whole message body may be passed. A short input leaves
// header untouched; Length is not compared with the data here.
bool DecodeP2PHeader(std::string_view bytes, TP2PHeader& header) {
  if (bytes.size() < kP2PHeaderBytes) return false;
  header.SessionId = Get32(bytes, 0);
  header.Identifier = Get32(bytes, 4);
  header.Offset = Get64(bytes, 8);
  header.TotalSize = Get64(bytes, 16);
  header.Length = Get32(bytes, 24);
  header.Flags = Get32(bytes, 28);
  header.AckId = Get32(bytes, 32);
  header.AckUniqueId = Get32(bytes, 36);
  header.AckSize = Get64(bytes, 40);
  return true;
}

std::string EncodeP2PFooter(uint32_t footer) {
  // The footer alone is big-endian: 0 0 0 1 for MSN object data.
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[3 - i] = static_cast<char>(footer >> (8 * i) & 0xFF);
  return out;
}

// The size in the MSG line covers everything after that line: the MIME text, the binary header,
// the data and the footer. The chunk's header is written as given, so its Length must already fit
// the data.
std::string SwitchboardP2PCommand(const std::string& transactionId, const std::string& peerLogin,
                                  const TP2PChunk& chunk, uint32_t footer) {
  std::string payload = "MIME-Version: 1.0\r\nContent-Type: application/x-msnmsgrp2p\r\nP2P-Dest: " + peerLogin +
                        "\r\n\r\n" + EncodeP2PHeader(chunk.Header) + chunk.Data + EncodeP2PFooter(footer);
  return "MSG " + transactionId + " D " + std::to_string(payload.size()) + "\r\n" + payload;
}

std::string DirectP2PPacket(const TP2PChunk& chunk) {
  std::string out;
  AppendDirectP2PPacket(out, chunk);
  return out;
}

// The leading length counts the header and data but not itself: 100 data bytes give a prefix of
// 148 and a packet of 152 bytes. Unlike the switchboard form there is no footer. Appending lets
// several packets share one buffer.
void AppendDirectP2PPacket(std::string& out, const TP2PChunk& chunk) {
  out.reserve(out.size() + 4 + kP2PHeaderBytes + chunk.Data.size());
  Put32(out, static_cast<uint32_t>(kP2PHeaderBytes + chunk.Data.size()));
  out += EncodeP2PHeader(chunk.Header);
  out += chunk.Data;
}

bool SplitSwitchboardP2PBody(std::string_view body, TP2PHeader& header, std::string& data, uint32_t& footer,
                             std::string& error) {
  // This check also keeps the subtraction for room below from wrapping around.
  if (body.size() < kP2PHeaderBytes + 4) {
    error = "P2P message of " + std::to_string(body.size()) + " bytes is shorter than its header and footer";
    return false;
  }
  DecodeP2PHeader(body, header);
  const size_t room = body.size() - kP2PHeaderBytes - 4;
  // Length comes from the peer and may be less than room, but not more. By now header has been
  // overwritten, even when the chunk is refused.
  if (header.Length > room) {
    error = "P2P chunk names " + std::to_string(header.Length) + " data bytes but holds " + std::to_string(room);
    return false;
  }
  data.assign(body.substr(kP2PHeaderBytes, header.Length));
  footer = 0;
  // The footer is read from the end of the body, not from the end of the data, so surplus bytes
  // between the two are skipped.
  for (size_t i = body.size() - 4; i < body.size(); ++i) footer = footer << 8 | static_cast<unsigned char>(body[i]);
  return true;
}

bool ParseSlpMessage(std::string_view data, TSlpMessage& message, std::string& error) {
  message = TSlpMessage();
  message.Headers.SetSeparator(':');
  const auto nul = data.find('\0');
  // Cutting at the first zero byte comes before the size check, so a terminator and whatever
  // follows it don't count towards the limit.
  if (nul != std::string_view::npos) data = data.substr(0, nul);
  if (data.size() > kMaxSlpMessageBytes) {
    error = "MSNSLP message of " + std::to_string(data.size()) + " bytes is over the limit";
    return false;
  }
  // Without a line break the whole text becomes the start line and the headers stay empty.
  const auto lineEnd = data.find("\r\n");
  message.StartLine = std::string(data.substr(0, lineEnd));
  if (message.StartLine.empty()) {
    error = "MSNSLP message has no start line";
    return false;
  }
  if (message.StartLine.rfind("MSNSLP", 0) == 0) {
    message.IsResponse = true;
    const auto first = message.StartLine.find(' ');
    const auto second = first == std::string::npos ? first : message.StartLine.find(' ', first + 1);
    // For "MSNSLP/1.0 200 OK" the blanks are at 10 and 14, which gives three characters, "200".
    // With no second blank the length is huge and substr clamps it to the rest of the line.
    const std::string code =
        first == std::string::npos ? std::string() : message.StartLine.substr(first + 1, second - first - 1);
    message.Code = static_cast<int>(DecimalOf(code, -1));
    if (message.Code < 0) {
      error = "MSNSLP response \"" + message.StartLine + "\" has no status code";
      return false;
    }
  } else if (message.StartLine.rfind("INVITE ", 0) == 0) {
    message.Method = "INVITE";
  } else if (message.StartLine.rfind("BYE ", 0) == 0) {
    message.Method = "BYE";
  } else {
    error = "MSNSLP start line \"" + message.StartLine.substr(0, 80) + "\" is neither a request nor a response";
    return false;
  }
  // Everything after the start line goes in together; no split is made at the blank line before
  // the body.
  if (lineEnd != std::string_view::npos) message.Headers.SetText(data.substr(lineEnd + 2));
  if (static_cast<size_t>(message.Headers.Count()) > kMaxSlpHeaderLines) {
    error = "MSNSLP message has " + std::to_string(message.Headers.Count()) + " lines, over the limit";
    return false;
  }
  return true;
}

// Returns what lies between the first colon and the next '>', so "<msnmsgr:bob>" gives "bob".
// Without a '>' the rest is taken, and without a colon the result is empty.
std::string SlpLogin(std::string_view value) {
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return {};
  const auto close = value.find('>', colon + 1);
  return std::string(value.substr(colon + 1, close == std::string_view::npos ? close : close - colon - 1));
}

// The body only supplies its length: the text stops right after that number, with neither a line
// break nor the body itself.
std::string BuildSlpRequest(const std::string& peerLogin, const std::string& userLogin, const std::string& callId,
                            const std::string& branch, TSlpRequestKind kind, const std::string& body) {
  // Indexed by kind, so the order must follow the values of TSlpRequestKind.
  static const char* const kTypes[] = {"application/x-msnmsgr-sessionreqbody", "application/x-msnmsgr-sessionclosebody",
                                       "", "application/x-msnmsgr-transreqbody", "application/x-msnmsgr-transrespbody"};
  std::string text = (kind == srkBye ? "BYE MSNMSGR:" : "INVITE MSNMSGR:") + peerLogin + " MSNSLP/1.0\r\n";
  text += "To: <msnmsgr:" + peerLogin + ">\r\n";
  text += "From: <msnmsgr:" + userLogin + ">\r\n";
  text += "Via: MSNSLP/1.0/TLP ;branch=" + (branch.empty() ? NewGuidText() : branch) + "\r\n";
  text += "CSeq: 0\r\n";
  text += "Call-ID: " + callId + "\r\n";
  text += "Max-Forwards: 0\r\n";
  text += std::string("Content-Type: ") + kTypes[kind] + "\r\n";
  text += "Content-Length: " + std::to_string(body.size());
  return text;
}

// Swaps the direction of the request and echoes its branch and Call-ID, by which the peer can
// match the answer. CSeq goes up by one, so a request with 0 is answered with 1. As in
// BuildSlpRequest, the body is only counted.
std::string BuildSlpResponse(const TMsnStringList& request, const std::string& userLogin, const std::string& body,
                             const std::string& reason, int code) {
  std::string type = request.Value("Content-Type");
  if (type.find("transreqbody") != std::string::npos) type = "application/x-msnmsgr-transrespbody";
  // Comes last so that a 404 overrides the transport type chosen above. A 404 also takes its From
  // login from the request's To line instead of userLogin.
  if (code == 404) type = "null";
  const int64_t cseq = DecimalOf(request.Value("CSeq"), 0);
  std::string text = "MSNSLP/1.0 " + std::to_string(code) + " " + reason + "\r\n";
  text += "To: <msnmsgr:" + SlpLogin(request.Value("From")) + ">\r\n";
  text += "From: <msnmsgr:" + (code == 404 ? SlpLogin(request.Value("To")) : userLogin) + ">\r\n";
  text += "Via: MSNSLP/1.0/TLP ;branch=" + BranchOf(request) + "\r\n";
  text += "CSeq: " + std::to_string(cseq + 1) + "\r\n";
  text += "Call-ID: " + request.Value("Call-ID") + "\r\n";
  text += "Max-Forwards: 0\r\n";
  text += "Content-Type: " + type + "\r\n";
  text += "Content-Length: " + std::to_string(body.size());
  return text;
}

std::string SlpReason(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Error";
    case 603:
      return "Decline";
    default:
      return "Error";
  }
}

// The fields before the name fill 20 bytes; "a.txt" then takes bytes 20 to 29 and zeros fill the
// rest.
std::string BuildFileContext(uint64_t size, const std::string& utf8Name) {
  std::string out;
  Put32(out, kFileContextBytes);
  Put32(out, 2);
  Put64(out, size);
  Put32(out, 0);
  std::u16string name = Utf8ToUtf16(utf8Name);
  // Cuts to 259 units, leaving one for the terminator that the zero padding supplies; min keeps
  // resize from lengthening a short name.
  name.resize(std::min(name.size(), kFileContextNameUnits - 1));
  for (char16_t unit : name) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  out.resize(kFileContextBytes, '\0');
  return out;
}

bool ParseFileContext(std::string_view context, uint64_t& size, std::string& utf8Name) {
  // A context of exactly 20 bytes has no room for a name and is refused; 21 bytes pass but give an
  // empty name.
  if (context.size() <= 20) return false;
  size = Get64(context, 8) & 0xFFFFFFFFu;
  std::u16string name;
  // Reads whole pairs only, so an odd last byte is ignored. A name with no zero unit simply ends
  // with the context.
  for (size_t at = 20; at + 1 < context.size(); at += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(context[at]) |
                                                static_cast<unsigned char>(context[at + 1]) << 8);
    if (unit == 0) break;
    name += unit;
  }
  utf8Name = Utf16ToUtf8(name);
  return true;
}

}  // namespace yoxa
