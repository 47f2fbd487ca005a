#pragma once
// The bytes of MSN peer-to-peer messages: the 48-byte P2P header, how a
// chunk is framed for the switchboard or a direct connection, the
// split of a received switchboard body, and the MSNSLP text (start line and
// header lines) that display-picture and file offers are negotiated with.
// Every reader is bytes in, records out: no socket or file inside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msn/session/zMsnProtocol.h"

namespace yoxa {

// Flag values of the P2P header.
inline constexpr uint32_t kP2PFlagSlp = 0;
inline constexpr uint32_t kP2PFlagAck = 2;
inline constexpr uint32_t kP2PFlagRefusal = 8;
inline constexpr uint32_t kP2PFlagMsnObject = 0x20;
inline constexpr uint32_t kP2PFlagClosing = 0x40;
inline constexpr uint32_t kP2PFlagIgnored = 0x80;
inline constexpr uint32_t kP2PFlagHandshake = 0x100;
inline constexpr uint32_t kP2PFlagFileData = 0x01000030;

// Footers after the data on the switchboard.
inline constexpr uint32_t kP2PFooterSlp = 0;
inline constexpr uint32_t kP2PFooterMsnObject = 1;
inline constexpr uint32_t kP2PFooterFile = 2;

// Chunk sizes: a switchboard line has room for less than a direct packet.
inline constexpr size_t kP2PSwitchboardChunkBytes = 1202;
inline constexpr size_t kP2PDirectChunkBytes = 1352;

// What a peer can make this client hold in memory: one message being put
// together (display pictures and MSNSLP text; file data goes to disk), and
// MSNSLP text with its header lines.
inline constexpr uint64_t kMaxP2PMemoryMessageBytes = 4u << 20;
inline constexpr size_t kMaxSlpMessageBytes = 64u << 10;
inline constexpr size_t kMaxSlpHeaderLines = 64;

inline constexpr const char* kMsnObjectEufGuid = "{A4268EEC-FEC5-49E5-95C3-F126696BDBF6}";
inline constexpr const char* kFileEufGuid = "{5D3E02AB-6190-11d3-BBBB-00C04F795683}";
inline constexpr const char* kSessionReqBody = "application/x-msnmsgr-sessionreqbody";

// Every integer little-endian on the wire.
struct TP2PHeader {
  uint32_t SessionId = 0;
  uint32_t Identifier = 0;
  uint64_t Offset = 0;
  uint64_t TotalSize = 0;
  uint32_t Length = 0;
  uint32_t Flags = 0;
  uint32_t AckId = 0;
  uint32_t AckUniqueId = 0;
  uint64_t AckSize = 0;
};

std::string EncodeP2PHeader(const TP2PHeader& header);
// False when fewer than 48 bytes are given.
bool DecodeP2PHeader(std::string_view bytes, TP2PHeader& header);
std::string EncodeP2PFooter(uint32_t footer);

struct TP2PChunk {
  TP2PHeader Header;
  std::string Data;
};

// The raw switchboard command of a chunk for the peer's login.
std::string SwitchboardP2PCommand(const std::string& transactionId, const std::string& peerLogin,
                                  const TP2PChunk& chunk, uint32_t footer);
// A packet of a direct connection: the 4-byte length, the header, the data.
std::string DirectP2PPacket(const TP2PChunk& chunk);
// The same packet put at the end of out.
void AppendDirectP2PPacket(std::string& out, const TP2PChunk& chunk);

// The body of a received "application/x-msnmsgrp2p" message: the header, the
// data its length names and the footer. False (error says what) when the body
// is too short for a header and a footer or for the length it names.
bool SplitSwitchboardP2PBody(std::string_view body, TP2PHeader& header, std::string& data, uint32_t& footer,
                             std::string& error);

// An MSNSLP message: the start line and every further line as name: value
// (the body's own lines too, which is where "SessionID", "Listening" and the
// addresses are).
struct TSlpMessage {
  std::string StartLine;
  TMsnStringList Headers;
  bool IsResponse = false;
  int Code = 0;        // of a response
  std::string Method;  // "INVITE" or "BYE" of a request
};

// The text up to its first NUL byte. False (error says what) for an empty
// text, a start line that is neither a request nor a response, or a text past
// kMaxSlpMessageBytes or kMaxSlpHeaderLines.
bool ParseSlpMessage(std::string_view data, TSlpMessage& message, std::string& error);

// The login inside "<msnmsgr:login>".
std::string SlpLogin(std::string_view value);

enum TSlpRequestKind { srkSessionRequest = 0, srkBye = 1, srkTransportRequest = 3, srkTransportResponse = 4 };

// The header block of a request (no blank line after it). An empty branch
// takes a new GUID.
std::string BuildSlpRequest(const std::string& peerLogin, const std::string& userLogin, const std::string& callId,
                            const std::string& branch, TSlpRequestKind kind, const std::string& body);
// The header block of a response to request.
std::string BuildSlpResponse(const TMsnStringList& request, const std::string& userLogin, const std::string& body,
                             const std::string& reason, int code);
std::string SlpReason(int code);

// The "Context" of a file offer: 4-byte header length, 4 bytes, 8-byte size,
// 4 bytes, then the name in UTF-16 from byte 20 up to a NUL.
std::string BuildFileContext(uint64_t size, const std::string& utf8Name);
// False when the context is 20 bytes or shorter.
bool ParseFileContext(std::string_view context, uint64_t& size, std::string& utf8Name);

}  // namespace yoxa
