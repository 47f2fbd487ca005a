#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>
#include "msn/client/zMSNClient.h"
#include "msn/net/zUPnP.h"
#include "msn/p2p/MsnDirectConnection.h"
#include "msn/p2p/MsnFileXFRThread.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "msn/p2p/MsnP2PMsg.h"
#include "platform/TextCodec.h"
#include "tests/TestSupport.h"
#include "tests/msn/MsnStandinSuite.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"
#include "tools/standin/UPnPRouter.h"

namespace yoxa {
namespace {

using test::WaitUntil;

// A file that does not exist or cannot be opened reads as an empty string, so comparing the result
// with non-empty bytes also shows that the file is there.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that ends with the statement, so the bytes are flushed and the file is
// closed before the caller goes on to read or offer it.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Makes bytes that depend on their position, so a chunk lost, repeated or swapped shows in a
// comparison. 131 is odd and runs through 256 values before it repeats, and i / 251 shifts the
// next round: byte 0 is 0, byte 1 is 131, byte 256 is 1 instead of 0. The whole pattern repeats
// after 64256 bytes (256 * 251).
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// --- bytes of the messages ---

TEST(MsnP2PMessages, HeaderAndSwitchboardFramingKeepEveryField) {
  // The values follow the wire order: session, identifier, offset, total, length, flags, two
  // acknowledgement ids and the acknowledged size, 4+4+8+8+4+4+4+4+8 = 48 bytes. The offset starts
  // at byte 8 and has eight different bytes, so its lowest two, 08 07, show the byte order. The
  // length 3 must match the data "abc", or the split further down would refuse the body.
  TP2PHeader header{1, 2, 0x0102030405060708ull, 9, 3, kP2PFlagFileData, 4, 5, 0x1122334455667788ull};
  const std::string bytes = EncodeP2PHeader(header);
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(bytes.substr(8, 2), std::string("\x08\x07", 2));  // little-endian
  TP2PChunk chunk{header, "abc"};
  const std::string command = SwitchboardP2PCommand("9", "Peer@x", chunk, kP2PFooterFile);
  const auto split = command.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // The number that ends the MSG line counts what follows that line's break, MIME headers and body
  // together, so the line itself and its two break bytes are taken off the whole size.
  EXPECT_EQ(command.substr(0, command.find("\r\n")),
            "MSG 9 D " + std::to_string(command.size() - command.find("\r\n") - 2));
  EXPECT_NE(command.find("P2P-Dest: Peer@x\r\n"), std::string::npos);
  const std::string body = command.substr(split + 4);
  TP2PHeader back;
  std::string data, error;
  uint32_t footer = 0;
  ASSERT_TRUE(SplitSwitchboardP2PBody(body, back, data, footer, error)) << error;
  EXPECT_EQ(back.Offset, header.Offset);
  EXPECT_EQ(back.AckSize, header.AckSize);
  EXPECT_EQ(back.Flags, header.Flags);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(footer, 2u);
  // The four-byte footer is big-endian, unlike the little-endian header in front of the data.
  EXPECT_EQ(body.substr(body.size() - 4), std::string("\0\0\0\x02", 4));
  const std::string packet = DirectP2PPacket(chunk);
  // A direct packet has a little-endian length in front and no footer: 0x33 is 51, the 48 header
  // bytes and 3 of data, without the four bytes of the length itself.
  EXPECT_EQ(packet.substr(0, 4), std::string("\x33\0\0\0", 4));
}

// 51 zero bytes are one short of the smallest body, a 48-byte header and a 4-byte footer. The last
// case is long enough for both, but its header promises 100 data bytes where 62 - 52 = 10 are
// there, and the fault text must give both numbers. The split tells failure by its result and the
// reason through the string.
TEST(MsnP2PMessages, BrokenSwitchboardBodiesNameTheirFault) {
  TP2PHeader header;
  header.Length = 100;
  struct TCase {
    std::string Body;
    const char* Fault;
  } cases[] = {
      {"", "shorter than its header"},
      {std::string(51, '\0'), "shorter than its header"},
      {EncodeP2PHeader(header) + std::string(10, 'x') + EncodeP2PFooter(0), "names 100 data bytes but holds 10"},
  };
  for (const auto& c : cases) {
    TP2PHeader out;
    std::string data, error;
    uint32_t footer = 0;
    EXPECT_FALSE(SplitSwitchboardP2PBody(c.Body, out, data, footer, error));
    EXPECT_NE(error.find(c.Fault), std::string::npos) << error;
  }
}

// What is compared depends on the outcome: the method of a request, the status code of a response,
// or words of the fault. The length 52 in the BYE case keeps the NUL and six bytes after it, which
// a plain literal would lose; that text is still good, while a NUL in front leaves no start line.
// The long cases go just past the byte limit and the header line limit, the second by one line
// because the loop includes its upper bound.
TEST(MsnP2PMessages, SlpTextIsReadOrRefusedByTheRules) {
  struct TCase {
    std::string Text;
    bool Good;
    const char* What;  // method, code or the fault's words
  } cases[] = {
      {"INVITE MSNMSGR:me@x MSNSLP/1.0\r\nCall-ID: {1}\r\n\r\nSessionID: 7\r\n\r\n", true, "INVITE"},
      {std::string("BYE MSNMSGR:me@x MSNSLP/1.0\r\nCall-ID: {1}\r\n\r\n\0junk after the NUL", 52), true, "BYE"},
      {"MSNSLP/1.0 603 Decline\r\nCall-ID: {1}\r\n", true, "603"},
      {"MSNSLP/1.0 abc Decline\r\n", false, "no status code"},
      {"HELLO there\r\n", false, "neither a request nor a response"},
      {"", false, "no start line"},
      {std::string(1, '\0') + "INVITE x", false, "no start line"},
      {"INVITE x\r\n" + std::string(kMaxSlpMessageBytes, 'a'), false, "over the limit"},
      {[] {
         std::string text = "INVITE x\r\n";
         for (size_t i = 0; i <= kMaxSlpHeaderLines; ++i) text += "H" + std::to_string(i) + ": v\r\n";
         return text;
       }(),
       false, "over the limit"},
  };
  for (const auto& c : cases) {
    TSlpMessage message;
    std::string error;
    const bool good = ParseSlpMessage(c.Text, message, error);
    ASSERT_EQ(good, c.Good) << c.Text.substr(0, 40) << ": " << error;
    if (good) {
      EXPECT_EQ(message.IsResponse ? std::to_string(message.Code) : message.Method, c.What);
      EXPECT_EQ(message.Headers.Value("Call-ID"), "{1}");
    } else {
      EXPECT_NE(error.find(c.What), std::string::npos) << error;
    }
  }
}

// A response turns the request round: its To is the request's From, and CSeq goes from 4 to 5. The
// From of the 200 is the user's own login, but the 404 gives back the address that was asked for,
// other@x. The branch loses its spaces and the parameter behind it. The content type changes its
// ending from reqbody to respbody in the 200 and is null in the 404.
TEST(MsnP2PMessages, ResponsesAnswerTheRequestTheyQuote) {
  TMsnStringList request;
  request.SetSeparator(':');
  request.SetText(
      "To: <msnmsgr:other@x>\r\nFrom: <msnmsgr:peer@x>\r\nVia: MSNSLP/1.0/TLP ;branch= {B1} ;x\r\nCSeq: 4\r\n"
      "Call-ID: {C}\r\nContent-Type: application/x-msnmsgr-transreqbody\r\n");
  const std::string ok = BuildSlpResponse(request, "me@x", "body", "OK", 200);
  EXPECT_EQ(ok,
            "MSNSLP/1.0 200 OK\r\nTo: <msnmsgr:peer@x>\r\nFrom: <msnmsgr:me@x>\r\nVia: MSNSLP/1.0/TLP ;branch={B1}\r\n"
            "CSeq: 5\r\nCall-ID: {C}\r\nMax-Forwards: 0\r\nContent-Type: application/x-msnmsgr-transrespbody\r\n"
            "Content-Length: 4");
  const std::string missing = BuildSlpResponse(request, "me@x", "", "Not Found", 404);
  EXPECT_NE(missing.find("From: <msnmsgr:other@x>\r\n"), std::string::npos);
  EXPECT_NE(missing.find("Content-Type: null\r\n"), std::string::npos);
  // The builders return header lines alone. Content-Length counts the body given to them, here the
  // 2 bytes of a line break, but whoever sends the message appends the blank line and the body.
  const std::string bye = BuildSlpRequest("peer@x", "me@x", "{C}", "{B}", srkBye, "\r\n");
  EXPECT_EQ(bye.substr(0, bye.find("\r\n")), "BYE MSNMSGR:peer@x MSNSLP/1.0");
  EXPECT_NE(bye.find("Content-Type: application/x-msnmsgr-sessionclosebody\r\nContent-Length: 2"), std::string::npos);
  EXPECT_EQ(SlpReason(500), "Internal Error");
  EXPECT_EQ(SlpReason(999), "Error");
}

TEST(MsnP2PMessages, FileContextCarriesSizeAndName) {
  uint64_t size = 0;
  std::string name;
  ASSERT_TRUE(ParseFileContext(BuildFileContext(0x100000123ull, "歌 list.mp3"), size, name));
  EXPECT_EQ(size, 0x123u);  // the low 32 bits
  EXPECT_EQ(name, "歌 list.mp3");
  EXPECT_FALSE(ParseFileContext(std::string(20, '\0'), size, name));
}

// --- the layer over a transport the test reads ---

struct TFakeTransport : TMsnCustomP2PConnection {
  using TMsnCustomP2PConnection::TMsnCustomP2PConnection;
  struct TSent {
    std::string Peer;
    TP2PChunk Chunk;
    uint32_t Footer;
  };
  // Chunks in the order they were sent, until a test clears the list; clearing separates the
  // answer to one step from the answers to earlier ones.
  std::vector<TSent> Sent;
  bool IsConnected() const override { return true; }
  bool IsDirect() const override { return false; }
  void SendChunk(const std::string& peer, const TP2PChunk& chunk, uint32_t footer) override {
    Sent.push_back({peer, chunk, footer});
  }
  size_t ChunkBytes() const override { return Chunk; }
  // The test's own ack ids when set, else the client's.
  uint32_t NextAckId() override { return NextAck != 0 ? NextAck++ : TMsnCustomP2PConnection::NextAckId(); }
  // Largest data size of one chunk. A test raises it to the direct size, which makes this
  // transport cut messages as a direct connection would.
  size_t Chunk = kP2PSwitchboardChunkBytes;
  uint32_t NextAck = 0;
  // Lists the SLP messages sent, leaving out acknowledgements, refusals and session data. It gives
  // one line per chunk, so a message cut in two would add a second line that is no start line;
  // counts taken from it hold as long as the messages fit one chunk.
  std::vector<std::string> SlpStartLines() const {
    std::vector<std::string> lines;
    for (const auto& s : Sent) {
      if (s.Chunk.Header.Flags == kP2PFlagSlp && !s.Chunk.Data.empty() && s.Chunk.Header.SessionId == 0) {
        lines.push_back(FirstLine(s.Chunk.Data));
      }
    }
    return lines;
  }
  // Joins the data of SLP chunks in sending order, whatever their session, so a message cut in two
  // reads as whole again and header lines can be found across the cut.
  std::string AllSlp() const {
    std::string text;
    for (const auto& s : Sent) {
      if (s.Chunk.Header.Flags == kP2PFlagSlp) text += s.Chunk.Data;
    }
    return text;
  }
};

// Holds a client without a connection, its layer and a recording transport; the callbacks write
// what they are told into plain vectors. The transport refers to the layer and the layer to the
// client, and members are destroyed from the last to the first, so the order of these three must
// stay. The temporary folder is also the documents folder, where an offer accepted without a
// folder of its own is stored.
struct TLayerRig {
  test::TTempFolder Folder;
  TzMSNClient Client;
  std::unique_ptr<TMsnP2PLayer> Layer;
  std::unique_ptr<TFakeTransport> Transport;
  std::vector<TCustomInvitation*> Invited;
  std::vector<std::string> Faults;
  std::vector<std::pair<int, int>> Ends;  // (cancelled 1 / error 2, code)
  TLayerRig() {
    Client.SetLoginID("me@yoxa.test");
    TMsnP2PSettings settings;
    settings.DocumentsFolder = Folder.Path();
    Layer = std::make_unique<TMsnP2PLayer>(&Client, settings);
    Transport = std::make_unique<TFakeTransport>(Layer.get());
    Client.OnInvited = [this](TzCustomMsnClient*, TCustomInvitation* i) { Invited.push_back(i); };
    Layer->OnPeerFault = [this](const std::string&, const std::string& problem) { Faults.push_back(problem); };
    // Completion arrives here too: a finished transfer gives the pair (1, mfcComplete). The first
    // number tells which callback was used, the code tells the outcome.
    Layer->OnFileCancelled = [this](TFileInvitation*, int code) { Ends.emplace_back(1, code); };
    Layer->OnFileError = [this](TFileInvitation*, int code) { Ends.emplace_back(2, code); };
  }
  void Feed(const TP2PHeader& header, const std::string& data) {
    Layer->HandleP2PPacket(*Transport, "peer@yoxa.test", header, 0, data);
  }
  // Wraps the text as one whole chunk, with offset 0 and the total equal to the length, so it is
  // handled at once instead of being held. The same identifier may be used again, because nothing
  // is kept of a message that came whole.
  void FeedSlp(const std::string& text, uint32_t identifier = 500) {
    TP2PHeader header;
    header.Identifier = identifier;
    header.TotalSize = text.size();
    header.Length = static_cast<uint32_t>(text.size());
    Feed(header, text);
  }
  // Builds a session request from the peer: the header lines, a blank line, the body and a closing
  // NUL. Later steps refer to the session 4242 and the Call-ID given here. FileData carries the
  // same session, and the BYE and transport requests carry the same Call-ID, so a change here has
  // to be made there too.
  void Invite(const std::string& euf, const std::string& to, const std::string& extra,
              const std::string& callId = "{CALL}") {
    const std::string body = "EUF-GUID: " + euf + "\r\nSessionID: 4242\r\nAppID: 2\r\n" + extra + "\r\n\r\n";
    FeedSlp(BuildSlpRequest(to, "peer@yoxa.test", callId, "{BR}", srkSessionRequest, body) + "\r\n\r\n" + body +
            std::string(1, '\0'));
  }
  void OfferFile(const std::string& name, uint64_t size) {
    Invite(kFileEufGuid, "me@yoxa.test", "Context: " + Base64Encode(BuildFileContext(size, name)));
  }
  // Makes the header of one chunk in the offered session. Chunks are joined by identifier, so the
  // default 900 continues one message and another value starts a new one. Nothing here checks that
  // offset plus length stays within the total, which lets a test announce too much.
  TP2PHeader FileData(uint64_t offset, uint32_t length, uint64_t total, uint32_t id = 900) {
    TP2PHeader header;
    header.SessionId = 4242;
    header.Identifier = id;
    header.Offset = offset;
    header.Length = length;
    header.TotalSize = total;
    header.Flags = kP2PFlagFileData;
    return header;
  }
};

// Follows the cutting and the return value, which is the position reached in the stream, not the
// number of bytes the call sent. 3000 bytes at 1202 a chunk give 1202, 1202 and 596. The first
// chunk keeps the header's ack id 10 and the next two take 11 and 12 from the transport, while the
// identifier stays 77 so that the receiver can join them.
TEST(MsnP2PLayer, AMessageIsSentInChunksWithOffsetsAndNewAckIds) {
  TLayerRig rig;
  TFakeTransport& transport = *rig.Transport;
  TP2PHeader header;
  header.Identifier = 77;
  header.TotalSize = 3000;
  header.AckId = 10;
  transport.NextAck = 11;
  const std::string data = Pattern(3000);
  std::istringstream whole(data);
  EXPECT_EQ(SendP2PChunks(transport, "peer@yoxa.test", header, kP2PFooterSlp, whole, false), 3000u);
  ASSERT_EQ(transport.Sent.size(), 3u);
  const uint32_t lengths[] = {1202, 1202, 596};
  const uint64_t offsets[] = {0, 1202, 2404};
  const uint32_t acks[] = {10, 11, 12};
  std::string joined;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(transport.Sent[i].Chunk.Header.Length, lengths[i]);
    EXPECT_EQ(transport.Sent[i].Chunk.Header.Offset, offsets[i]);
    EXPECT_EQ(transport.Sent[i].Chunk.Header.Identifier, 77u);
    EXPECT_EQ(transport.Sent[i].Chunk.Header.AckId, acks[i]);
    EXPECT_EQ(transport.Sent[i].Peer, "peer@yoxa.test");
    joined += transport.Sent[i].Chunk.Data;
  }
  EXPECT_EQ(joined, data);
  // A message without data goes once with length 0.
  transport.Sent.clear();
  std::istringstream empty;
  EXPECT_EQ(SendP2PChunks(transport, "peer@yoxa.test", header, kP2PFooterSlp, empty, false), 0u);
  ASSERT_EQ(transport.Sent.size(), 1u);
  EXPECT_EQ(transport.Sent[0].Chunk.Header.Length, 0u);
  // "One" sends the first chunk from where the stream stands, and the header
  // keeps the ack id of the next; a direct transport's chunks are larger.
  transport.Sent.clear();
  transport.Chunk = kP2PDirectChunkBytes;
  std::istringstream part(data);
  part.seekg(1352);
  TP2PHeader next = header;
  // The stream stands at 1352 and a direct chunk is 1352 bytes long, so the call returns 2704. It
  // also changes the header passed in, which then holds the ack id for the following chunk. The
  // second call sends the 296 bytes that are left and returns 3000.
  EXPECT_EQ(SendP2PChunks(transport, "peer@yoxa.test", next, kP2PFooterFile, part, true), 2704u);
  ASSERT_EQ(transport.Sent.size(), 1u);
  EXPECT_EQ(transport.Sent[0].Chunk.Header.Offset, 1352u);
  EXPECT_EQ(transport.Sent[0].Footer, kP2PFooterFile);
  EXPECT_EQ(next.AckId, transport.NextAck - 1);
  EXPECT_EQ(SendP2PChunks(transport, "peer@yoxa.test", next, kP2PFooterFile, part, true), 3000u);
  EXPECT_EQ(transport.Sent[1].Chunk.Header.Length, 296u);
  // Never past the total the header announces.
  transport.Sent.clear();
  TP2PHeader shorter = header;
  shorter.TotalSize = 100;
  std::istringstream longer(data);
  EXPECT_EQ(SendP2PChunks(transport, "peer@yoxa.test", shorter, kP2PFooterSlp, longer, false), 100u);
  ASSERT_EQ(transport.Sent.size(), 1u);
  EXPECT_EQ(transport.Sent[0].Chunk.Data, data.substr(0, 100));
}

// The BYE names a Call-ID that no offer has, so the acknowledgement is the layer's sole reply and
// Sent counts finished messages: one after the whole chunk, still one after the first 10 bytes of
// the next message, two after its rest.
TEST(MsnP2PLayer, ChunksArePutTogetherAndAcknowledgedWhenWhole) {
  TLayerRig rig;
  const std::string text = "BYE MSNMSGR:me@yoxa.test MSNSLP/1.0\r\nCall-ID: {none}\r\n\r\n";
  TP2PHeader header;
  header.Identifier = 31;
  header.TotalSize = text.size();
  header.AckId = 99;
  // A single whole chunk is processed at once and leaves nothing behind.
  header.Length = static_cast<uint32_t>(text.size());
  rig.Feed(header, text);
  ASSERT_EQ(rig.Transport->Sent.size(), 1u);
  const TP2PHeader ack = rig.Transport->Sent[0].Chunk.Header;
  EXPECT_EQ(ack.Flags, kP2PFlagAck);
  // An acknowledgement names the message by the numbers that came with it: AckId is its identifier
  // 31, AckUniqueId is its own AckId 99, and AckSize is its total.
  EXPECT_EQ(ack.AckId, 31u);
  EXPECT_EQ(ack.AckUniqueId, 99u);
  EXPECT_EQ(ack.AckSize, text.size());
  EXPECT_TRUE(rig.Transport->Messages().Empty());
  // Two chunks: nothing until the second.
  header.Identifier = 32;
  header.Length = 10;
  rig.Feed(header, text.substr(0, 10));
  EXPECT_EQ(rig.Transport->Sent.size(), 1u);
  EXPECT_EQ(rig.Transport->Messages().Count(), 1u);
  header.Offset = 10;
  header.Length = static_cast<uint32_t>(text.size() - 10);
  rig.Feed(header, text.substr(10));
  EXPECT_EQ(rig.Transport->Sent.size(), 2u);
  EXPECT_TRUE(rig.Transport->Messages().Empty());
  // An acknowledgement is whole whatever its offset and length say, and is
  // itself not acknowledged.
  TP2PHeader peerAck;
  peerAck.Identifier = 33;
  peerAck.Offset = 5;
  peerAck.Length = 0;
  peerAck.TotalSize = 1000;
  peerAck.Flags = kP2PFlagAck;
  rig.Feed(peerAck, "");
  EXPECT_EQ(rig.Transport->Sent.size(), 2u);
  EXPECT_TRUE(rig.Transport->Messages().Empty());
}

// The limits work on what a peer announces, before the bytes come: a total one byte over the
// memory limit is refused at its first 10 bytes, and nothing is held. After that, three more
// unfinished messages than allowed are begun, and the count stops at the limit.
TEST(MsnP2PLayer, PeersCannotMakeTheClientHoldUnboundedData) {
  TLayerRig rig;
  TP2PHeader big;
  big.Identifier = 1;
  big.TotalSize = kMaxP2PMemoryMessageBytes + 1;
  big.Length = 10;
  rig.Feed(big, std::string(10, 'x'));
  EXPECT_TRUE(rig.Transport->Messages().Empty());
  ASSERT_EQ(rig.Transport->Sent.size(), 1u);
  EXPECT_EQ(rig.Transport->Sent[0].Chunk.Header.Flags, kP2PFlagRefusal);
  for (uint32_t id = 10; id < 10 + TMsnCustomP2PConnection::kMaxPartialMessagesPerPeer + 3; ++id) {
    TP2PHeader part;
    part.Identifier = id;
    part.TotalSize = 100;
    part.Length = 10;
    rig.Feed(part, std::string(10, 'x'));
  }
  EXPECT_EQ(rig.Transport->Messages().Count(), TMsnCustomP2PConnection::kMaxPartialMessagesPerPeer);
  // A chunk that does not continue its message drops it.
  TP2PHeader gap;
  // Identifier 10 was the first of those messages and holds 10 bytes, so offset 50 would leave a
  // hole. The count falls by one, which shows that the earliest message was still held: the limit
  // turns newcomers away instead of pushing older messages out.
  gap.Identifier = 10;
  gap.Offset = 50;
  gap.TotalSize = 100;
  gap.Length = 10;
  rig.Feed(gap, std::string(10, 'x'));
  EXPECT_EQ(rig.Transport->Messages().Count(), TMsnCustomP2PConnection::kMaxPartialMessagesPerPeer - 1);
  EXPECT_NE(rig.Faults.back().find("does not continue"), std::string::npos);
}

// A 200 needs both the user's own login as the recipient, compared without regard to case, and a
// file that exists. Another recipient gets 404, and a file name that leads nowhere gets 500. The
// 500 still repeats the session id in its body; the 404 has no body to repeat it in.
TEST(MsnP2PLayer, DisplayPictureRequestsAreServedOnlyForTheUsersOwnObjects) {
  struct TCase {
    const char* To;
    bool FileExists;
    int Code;
  } cases[] = {{"me@yoxa.test", true, 200},
               {"ME@yoxa.test", true, 200},
               {"other@yoxa.test", true, 404},
               {"me@yoxa.test", false, 500}};
  for (const auto& c : cases) {
    TLayerRig rig;
    const std::string picture = Pattern(3000);
    const auto file = rig.Folder / "me.png";
    if (c.FileExists) WriteBytes(file, picture);
    std::string asked;
    // This is called in all four cases, also in the one answered with 404, and it gives a path
    // whether or not the file was written; that is how the absent file comes to a 500.
    rig.Client.OnGetMsnObjFilename = [&](TzCustomMsnClient*, const std::string& object, std::string& name) {
      asked = object;
      name = file.string();
    };
    rig.Invite(kMsnObjectEufGuid, c.To, "Context: " + Base64Encode("<msnobj Creator=\"me@yoxa.test\"/>"));
    EXPECT_EQ(asked, "<msnobj Creator=\"me@yoxa.test\"/>");
    const auto lines = rig.Transport->SlpStartLines();
    ASSERT_EQ(lines.size(), 1u) << c.To;
    EXPECT_EQ(lines[0], "MSNSLP/1.0 " + std::to_string(c.Code) + " " + SlpReason(c.Code));
    const std::string slp = rig.Transport->AllSlp();
    if (c.Code == 404) {
      EXPECT_NE(slp.find("From: <msnmsgr:other@yoxa.test>"), std::string::npos);
      EXPECT_NE(slp.find("Content-Type: null"), std::string::npos);
      EXPECT_EQ(slp.find("SessionID: 4242"), std::string::npos);
    } else {
      EXPECT_NE(slp.find("SessionID: 4242\r\n\r\n"), std::string::npos);
    }
    std::string served;
    // Besides the picture's chunks, a served session carries one message of four zero bytes. Its
    // flag and its total of 4 tell it apart, so it is counted here and does not end up in the
    // collected picture.
    int preparations = 0;
    for (const auto& s : rig.Transport->Sent) {
      if (s.Chunk.Header.SessionId != 4242) continue;
      EXPECT_EQ(s.Footer, kP2PFooterMsnObject);
      if (s.Chunk.Header.Flags == kP2PFlagMsnObject) {
        served += s.Chunk.Data;
        EXPECT_EQ(s.Chunk.Header.TotalSize, 3000u);
      } else if (s.Chunk.Header.TotalSize == 4 && s.Chunk.Data == std::string(4, '\0')) {
        ++preparations;
      }
    }
    // The comparison is made inside EXPECT_TRUE, so a difference is reported without printing 3000
    // raw bytes.
    EXPECT_TRUE(served == (c.Code == 200 ? picture : "")) << c.To;
    EXPECT_EQ(preparations, c.Code == 200 ? 1 : 0);
  }
}

// The user hears of the offer, but no SLP answer goes out until it is accepted or declined. Data
// that comes early is refused and creates no file. The transport request bears the offer's
// Call-ID, so the lack of an acceptance is what leaves it unanswered; a later test gets an answer
// to the same request for an accepted offer.
TEST(MsnP2PLayer, OffersStayPendingAndTheirDataIsRefusedUntilAccepted) {
  TLayerRig rig;
  rig.OfferFile("song.mp3", 10);
  ASSERT_EQ(rig.Invited.size(), 1u);
  auto* offer = dynamic_cast<TMsn6FileInvitation*>(rig.Invited[0]);
  ASSERT_NE(offer, nullptr);
  EXPECT_FALSE(offer->Sender());
  EXPECT_EQ(offer->FileName, "song.mp3");
  EXPECT_EQ(offer->FileSize, 10u);
  EXPECT_TRUE(rig.Transport->SlpStartLines().empty());  // no answer of its own
  rig.Transport->Sent.clear();
  rig.Feed(rig.FileData(0, 10, 10), "0123456789");
  ASSERT_EQ(rig.Transport->Sent.size(), 1u);
  EXPECT_EQ(rig.Transport->Sent[0].Chunk.Header.Flags, kP2PFlagRefusal);
  EXPECT_TRUE(std::filesystem::is_empty(rig.Folder.Path()));
  // A transport request for it opens nothing and gets no answer.
  rig.Transport->Sent.clear();
  const std::string body = "Bridges: TCPv1\r\nNetID: 0\r\nConn-Type: Direct-Connect\r\n\r\n";
  rig.FeedSlp(BuildSlpRequest("me@yoxa.test", "peer@yoxa.test", "{CALL}", "", srkTransportRequest, body) + "\r\n\r\n" +
              body);
  EXPECT_TRUE(rig.Transport->SlpStartLines().empty());
}

// What is kept of an offered name is the part after the last slash or backslash, without the
// control character. If nothing usable is left, as with ".." or "dir/", the layer declines by
// itself and the user is not asked. A name already taken gets a number before its extension. The
// 10 bytes come as 4 and 6, and the second chunk completes the message.
TEST(MsnP2PLayer, AcceptedOffersLandUnderSafeFreeNamesAndNeverPastTheirSize) {
  struct TCase {
    const char* Offered;
    const char* Stored;  // "" : declined with 603
  } cases[] = {
      {"song.mp3", "song[1].mp3"},  // song.mp3 exists already
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\notes.txt", "notes.txt"},
      {"bad\x01name.txt", "badname.txt"},
      {"..", ""},
      {"dir/", ""},
  };
  for (const auto& c : cases) {
    TLayerRig rig;
    WriteBytes(rig.Folder / "song.mp3", "old");
    rig.OfferFile(c.Offered, 10);
    if (std::string(c.Stored).empty()) {
      EXPECT_TRUE(rig.Invited.empty()) << c.Offered;
      ASSERT_EQ(rig.Transport->SlpStartLines().size(), 1u);
      EXPECT_EQ(rig.Transport->SlpStartLines()[0], "MSNSLP/1.0 603 Decline");
      continue;
    }
    ASSERT_EQ(rig.Invited.size(), 1u) << c.Offered;
    auto* offer = static_cast<TMsn6FileInvitation*>(rig.Invited[0]);
    // An empty folder means the documents folder of the settings, here the rig's own folder.
    offer->Accept({});
    rig.Feed(rig.FileData(0, 4, 10), "0123");
    rig.Feed(rig.FileData(4, 6, 10), "456789");
    EXPECT_EQ(ReadAll(rig.Folder / c.Stored), "0123456789") << c.Offered;
    EXPECT_EQ(ReadAll(rig.Folder / "song.mp3"), "old");
    // Once the offer was accepted, FileName holds the full path of the stored file, so it can no
    // longer be read as the bare name the peer offered.
    EXPECT_EQ(offer->FileName, (rig.Folder / c.Stored).string());
    ASSERT_EQ(rig.Ends.size(), 1u);
    EXPECT_EQ(rig.Ends[0], std::make_pair(1, int(mfcComplete)));
    const auto& last = rig.Transport->Sent.back().Chunk.Header;
    EXPECT_EQ(last.Flags, kP2PFlagAck);
    EXPECT_EQ(last.AckId, 900u);
  }
  // Data announced larger than the offer, or running past its message, is refused.
  TLayerRig rig;
  rig.OfferFile("a.bin", 10);
  auto* offer = static_cast<TMsn6FileInvitation*>(rig.Invited.at(0));
  offer->Accept(rig.Folder.Path());
  rig.Transport->Sent.clear();
  // A total of 20 for an offer of 10 bytes is refused without ending the offer, as identifier 901
  // can still start a message. The second chunk of that message would reach 8 + 8 = 16 of 10
  // bytes, and this ends the transfer through the error callback.
  rig.Feed(rig.FileData(0, 10, 20), std::string(10, 'x'));
  EXPECT_EQ(rig.Transport->Sent.back().Chunk.Header.Flags, kP2PFlagRefusal);
  rig.Feed(rig.FileData(0, 8, 10, 901), std::string(8, 'x'));
  rig.Feed(rig.FileData(8, 8, 10, 901), std::string(8, 'x'));
  EXPECT_EQ(rig.Ends.back(), std::make_pair(2, int(mfcPeerError)));
  // The transfer failed: its partial file goes, nothing looks downloaded.
  EXPECT_FALSE(std::filesystem::exists(rig.Folder / "a.bin"));
}

TEST(MsnP2PLayer, ATransferEndedHalfWayLeavesNoPartialFile) {
  // Ended by the peer's BYE, by the user, or by the transport going away.
  for (int ending = 0; ending < 3; ++ending) {
    SCOPED_TRACE(ending);
    TLayerRig rig;
    WriteBytes(rig.Folder / "kept.bin", "someone else's");
    rig.OfferFile("a.bin", 10);
    auto* offer = static_cast<TMsn6FileInvitation*>(rig.Invited.at(0));
    offer->Accept(rig.Folder.Path());
    rig.Feed(rig.FileData(0, 4, 10), "0123");
    // Four of ten bytes have come in. Without this check the expectation at the end would also
    // hold if no file had been made at all.
    ASSERT_TRUE(std::filesystem::exists(rig.Folder / "a.bin"));
    if (ending == 0) {
      const std::string body = "\r\n";
      rig.FeedSlp(BuildSlpRequest("me@yoxa.test", "peer@yoxa.test", "{CALL}", "{BR}", srkBye, body) + "\r\n\r\n" +
                      body + std::string(1, '\0'),
                  501);
    } else if (ending == 1) {
      // This plays the user's ending: the half message is found by its peer and session, with no
      // need to know its identifier.
      rig.Transport->DropPartialMessageOfSession("peer@yoxa.test", 4242);
    } else {
      // Destroying the transport has to remove the partial files of the messages it still holds.
      rig.Transport.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(rig.Folder / "a.bin"));
    EXPECT_EQ(ReadAll(rig.Folder / "kept.bin"), "someone else's");
  }
}

// An invitation for another application is declined with 603 and not shown to the user, so the
// first entry of Invited is the file offer made after it. A connection type the layer does not
// know gets no answer but is reported with its name. The same Call-ID then works with a known
// type, so the bad request leaves the offer usable.
TEST(MsnP2PLayer, OtherApplicationsAndUnknownConnectionTypesAreTurnedAway) {
  TLayerRig rig;
  rig.Invite("{11111111-2222-3333-4444-555555555555}", "me@yoxa.test", "");
  ASSERT_EQ(rig.Transport->SlpStartLines().size(), 1u);
  EXPECT_EQ(rig.Transport->SlpStartLines()[0], "MSNSLP/1.0 603 Decline");
  rig.Transport->Sent.clear();
  rig.OfferFile("a.bin", 10);
  static_cast<TFileInvitation*>(rig.Invited.at(0))->Accept(rig.Folder.Path());
  rig.Transport->Sent.clear();
  const std::string body = "Bridges: TCPv1\r\nNetID: 0\r\nConn-Type: Hole-In-The-Wall\r\n\r\n";
  rig.FeedSlp(BuildSlpRequest("me@yoxa.test", "peer@yoxa.test", "{CALL}", "", srkTransportRequest, body) + "\r\n\r\n" +
              body);
  EXPECT_TRUE(rig.Transport->SlpStartLines().empty());
  EXPECT_NE(rig.Faults.back().find("Hole-In-The-Wall"), std::string::npos);
  // The next message is handled as usual.
  const std::string good = "Bridges: TCPv1\r\nNetID: 0\r\nConn-Type: Direct-Connect\r\n\r\n";
  rig.FeedSlp(
      BuildSlpRequest("me@yoxa.test", "peer@yoxa.test", "{CALL}", "", srkTransportRequest, good) + "\r\n\r\n" + good,
      501);
  ASSERT_EQ(rig.Transport->SlpStartLines().size(), 1u);
  EXPECT_NE(rig.Transport->AllSlp().find("Listening: false"), std::string::npos);
  // Answers and ends from anyone but the offer's peer change nothing.
  rig.Layer->HandleP2PPacket(
      *rig.Transport, "intruder@yoxa.test",
      [] {
        // Apart from its identifier, this BYE differs from the one fed further down in the sender
        // alone: both name the offer's Call-ID, yet this one leaves the offer as it is. The length
        // is taken from a copy of the text that is passed as the data; the two must stay equal, or
        // the chunk would not count as whole.
        TP2PHeader h;
        const std::string text = "BYE MSNMSGR:me@yoxa.test MSNSLP/1.0\r\nCall-ID: {CALL}\r\n\r\n";
        h.Identifier = 700;
        h.TotalSize = h.Length = static_cast<uint32_t>(text.size());
        return h;
      }(),
      0, "BYE MSNMSGR:me@yoxa.test MSNSLP/1.0\r\nCall-ID: {CALL}\r\n\r\n");
  EXPECT_FALSE(static_cast<TMsn6FileInvitation*>(rig.Invited.at(0))->Cancelled);
  rig.FeedSlp("BYE MSNMSGR:me@yoxa.test MSNSLP/1.0\r\nCall-ID: {CALL}\r\n\r\n", 702);
  EXPECT_TRUE(static_cast<TMsn6FileInvitation*>(rig.Invited.at(0))->Cancelled);
  EXPECT_EQ(rig.Ends.back(), std::make_pair(1, int(mfcCancelled)));
}

// --- MSNFTP ---

TEST(MsnftpTransfer, BlocksAndAcceptPortsFollowTheWireRules) {
  // A data block begins with a zero byte and a little-endian length: 2045 is 0x07FD, so FD 07
  // follow. With these 3 header bytes a full block is 2048 bytes long.
  const std::string block = MsnftpBlock(std::string(2045, 'x'));
  EXPECT_EQ(block.substr(0, 3), std::string("\0\xFD\x07", 3));
  EXPECT_EQ(block.size(), 2048u);
  // PortX goes before Port: the first case gives 6903, decoded from the PortX line, although Port
  // says 1. A plain Port counts if it is made of digits and is a possible port number, so 68a,
  // 70000 (over 65535) and an empty body give 0, which stands for no port.
  struct TCase {
    const char* Lines;
    int Port;
  } cases[] = {{"PortX: 11190\r\nPortX-Internal: 11178\r\nPort: 1\r\n", 6903},
               {"Port: 6892\r\n", 6892},
               {"Port: 68a\r\n", 0},
               {"Port: 70000\r\n", 0},
               {"", 0}};
  for (const auto& c : cases) {
    TMsnStringList body;
    body.SetSeparator(':');
    body.SetText(c.Lines);
    EXPECT_EQ(MsnftpAcceptPort(body), c.Port) << c.Lines;
  }
}

// A FIL line without a number, or with a letter in it, leaves the offered 100 bytes in force. 60
// lowers the size. 101 is more than was offered and ends the session before it asks for the file,
// which is why the expected bytes stop after the USR line in that case.
TEST(MsnftpTransfer, TheReceiverTakesSizesOnlyAsDigitsAndWithinTheOffer) {
  struct TCase {
    const char* Fil;
    uint32_t Size;  // afterwards
    bool Receiving;
  } cases[] = {{"FIL 12a", 100, true}, {"FIL", 100, true}, {"FIL 60", 60, true}, {"FIL 101", 100, false}};
  for (const auto& c : cases) {
    TLayerRig rig;
    // The layer's list owns the offer. The pointer it returns and the session made from it below
    // merely borrow the object, so both have to end before the rig does.
    auto* offer = static_cast<TMsn5FileInvitation*>(rig.Layer->Invitations().Add(
        std::make_unique<TMsn5FileInvitation>(rig.Layer.get(), false, "55", "Peer", "peer@yoxa.test")));
    offer->FileSize = 100;
    offer->FileName = "got.bin";
    offer->AuthCookie = "777";
    offer->Accepted = true;
    offer->TargetFolder = rig.Folder.Path();
    TMsnFileSession session(&rig.Client, offer);
    std::string sent;
    session.OnDataSent = [&](TzCustomConnection*, const char* b, size_t n) { sent.append(b, n); };
    // The lines are handed to the session directly, with no socket behind it: VER makes it name
    // itself with the cookie, and FIL makes it ask for the file with TFR.
    session.Receive("VER MSNFTP\r\n" + std::string(c.Fil) + "\r\n");
    EXPECT_EQ(offer->FileSize, c.Size) << c.Fil;
    EXPECT_EQ(session.Receiving(), c.Receiving) << c.Fil;
    EXPECT_EQ(sent, c.Receiving ? "USR me@yoxa.test 777\r\nTFR\r\n" : "USR me@yoxa.test 777\r\n");
    if (!c.Receiving) {
      EXPECT_EQ(rig.Ends.back(), std::make_pair(2, int(mfcPeerError)));
      continue;
    }
    // Blocks are written as they become whole; the sender's cancel block ends it.
    session.Receive(MsnftpBlock("abcd").substr(0, 2));
    EXPECT_FALSE(std::filesystem::exists(rig.Folder / "got.bin"));
    session.Receive(MsnftpBlock("abcd").substr(2) + std::string("\x01\0\0", 3));
    EXPECT_EQ(ReadAll(rig.Folder / "got.bin"), "abcd");
    EXPECT_EQ(rig.Ends.back(), std::make_pair(2, int(mfcSenderCancelled)));
  }
}

TEST(MsnftpTransfer, OffersGetBareNamesAndNothingConnectsBeforeTheyAreAccepted) {
  struct TCase {
    const char* Offered;
    const char* Name;  // "" : no offer made
  } cases[] = {{"song.mp3", "song.mp3"},
               {"C:\\music\\..\\song.mp3", "song.mp3"},
               {"../../.bashrc", ".bashrc"},
               {"..", ""},
               {"", ""}};
  for (const auto& c : cases) {
    TLayerRig rig;
    TMsnStringList headers;
    const std::string body =
        std::string("Application-Name: File Transfer\r\nApplication-GUID: ") + kMsnftpApplicationGuid +
        "\r\nInvitation-Command: INVITE\r\nInvitation-Cookie: 91\r\nApplication-File: " + c.Offered +
        "\r\nApplication-FileSize: 12x\r\n";
    rig.Layer->SwitchboardPayload(nullptr, "Peer@yoxa.test", "Peer", "text/x-msmsgsinvite; charset=utf-8", headers,
                                  body);
    if (std::string(c.Name).empty()) {
      EXPECT_TRUE(rig.Invited.empty()) << c.Offered;
      continue;
    }
    ASSERT_EQ(rig.Invited.size(), 1u) << c.Offered;
    auto* offer = static_cast<TMsn5FileInvitation*>(rig.Invited[0]);
    EXPECT_EQ(offer->FileName, c.Name);
    EXPECT_EQ(offer->FileSize, 0u);  // a size with other than digits
    EXPECT_EQ(offer->PeerLogin(), "peer@yoxa.test");
    // The peer names an address before the user accepted: nobody connects.
    rig.Layer->SwitchboardPayload(nullptr, "peer@yoxa.test", "Peer", "text/x-msmsgsinvite", headers,
                                  "Invitation-Command: ACCEPT\r\nInvitation-Cookie: 91\r\nIP-Address: 127.0.0.1\r\n"
                                  "Port: 6891\r\nAuthCookie: 5\r\n");
    // The ACCEPT has the right cookie and names an address and a port, so it is the user's own
    // acceptance that is still lacking, and neither an outgoing session nor a listener is made.
    EXPECT_EQ(offer->Session(), nullptr);
    EXPECT_EQ(offer->Listener(), nullptr);
  }
}

// A peer on a plain socket talking to the user's MSNFTP listener.
struct TMsnftpPeer {
  QTcpSocket Socket;
  std::string Received;
  // Connecting goes on in the background. Text given to Say before the connection stands waits in
  // the socket's buffer, and Received grows when Qt delivers readyRead, so a test has to wait for
  // a size before it compares.
  explicit TMsnftpPeer(int port) {
    QObject::connect(&Socket, &QIODevice::readyRead, [this] { Received += Socket.readAll().toStdString(); });
    Socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
  }
  void Say(const std::string& text) { Socket.write(text.data(), static_cast<qint64>(text.size())); }
};

// Three names are tried in one write: another login with the right cookie, the right login with a
// wrong cookie, then the right pair in other case. The first two are passed over without closing
// the connection, so a single FIL line comes back. The BYE number or CCL then decides what is
// reported; the number 5 is none of the known endings and counts as the peer's error.
TEST(MsnftpTransfer, TheListenerSendsOnlyToTheOffersPeerAndEndsByTheLastWord) {
  struct TCase {
    const char* Ending;
    int Kind;  // 1 cancelled, 2 error
    int Code;
  } cases[] = {{"BYE 16777989\r\n", 1, mfcComplete},
               {"BYE 2164261682\r\n", 1, mfcCancelled},
               {"CCL\r\n", 1, mfcCancelled},
               {"BYE 5\r\n", 2, mfcPeerError}};
  for (const auto& c : cases) {
    TLayerRig rig;
    const std::string bytes = Pattern(2045);
    WriteBytes(rig.Folder / "out.bin", bytes);
    auto* offer = static_cast<TMsn5FileInvitation*>(rig.Layer->Invitations().Add(
        std::make_unique<TMsn5FileInvitation>(rig.Layer.get(), true, "56", "Peer", "peer@yoxa.test")));
    offer->FileSize = 2045;
    offer->SendPath = rig.Folder / "out.bin";
    offer->AuthCookie = "4711";
    offer->SetListener(std::make_unique<TzMsn6SendFileServer>(offer));
    ASSERT_TRUE(offer->Listener()->Listen());
    TMsnftpPeer peer(offer->Listener()->Port());
    peer.Say("VER MSNFTP\r\nUSR other@yoxa.test 4711\r\nUSR peer@yoxa.test 1\r\nUSR PEER@yoxa.test 4711\r\n");
    // 22 bytes are the VER line, 12 with its break, and the FIL line, 10 with its break. The 2048
    // bytes awaited further down are the file's single full block.
    ASSERT_TRUE(WaitUntil([&] { return peer.Received.size() >= 22; }));
    EXPECT_EQ(peer.Received, "VER MSNFTP\r\nFIL 2045\r\n");
    peer.Say("TFR\r\n");
    ASSERT_TRUE(WaitUntil([&] { return peer.Received.size() >= 22 + 2048; }));
    EXPECT_TRUE(peer.Received.substr(22) == MsnftpBlock(bytes));
    peer.Say(c.Ending);
    ASSERT_TRUE(WaitUntil([&] { return !rig.Ends.empty(); })) << c.Ending;
    EXPECT_EQ(rig.Ends, (std::vector<std::pair<int, int>>{{c.Kind, c.Code}})) << c.Ending;
    ASSERT_TRUE(WaitUntil([&] { return peer.Socket.state() == QAbstractSocket::UnconnectedState; }));
  }
}

TEST(MsnftpTransfer, TheListenerSendsAFileOfManyWindowsAsTheSameBlocks) {
  TLayerRig rig;
  // Three windows and 777 bytes take the sender several rounds. Where a window ends must not show
  // in the stream, so the bytes that arrive are compared with blocks cut from the whole file, the
  // last of which may be shorter.
  const std::string bytes = Pattern(3 * TzMsn6SendFileServer::kSendWindowBytes + 777);
  WriteBytes(rig.Folder / "big.bin", bytes);
  auto made = std::make_unique<TMsn5FileInvitation>(rig.Layer.get(), true, "57", "Peer", "peer@yoxa.test");
  made->SendPath = rig.Folder / "big.bin";
  made->FileSize = static_cast<uint32_t>(bytes.size());
  made->AuthCookie = "4711";
  // The listener gets the offer's address before the list takes the offer over. Moving the
  // unique_ptr hands on the ownership without moving the object, so that address stays good.
  made->SetListener(std::make_unique<TzMsn6SendFileServer>(made.get()));
  ASSERT_TRUE(made->Listener()->Listen());
  auto* offer = static_cast<TMsn5FileInvitation*>(rig.Layer->Invitations().Add(std::move(made)));
  TMsnftpPeer peer(offer->Listener()->Port());
  peer.Say("VER MSNFTP\r\nUSR peer@yoxa.test 4711\r\nTFR\r\n");
  std::string blocks;
  for (size_t at = 0; at < bytes.size(); at += kMsnftpBlockBytes) {
    blocks += MsnftpBlock(std::string_view(bytes).substr(at, kMsnftpBlockBytes));
  }
  const std::string handshake = "VER MSNFTP\r\nFIL " + std::to_string(bytes.size()) + "\r\n";
  ASSERT_TRUE(WaitUntil([&] { return peer.Received.size() >= handshake.size() + blocks.size(); }))
      << peer.Received.size();
  EXPECT_EQ(peer.Received.substr(0, handshake.size()), handshake);
  EXPECT_TRUE(peer.Received.substr(handshake.size()) == blocks);
  peer.Say("BYE 16777989\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !rig.Ends.empty(); }));
  EXPECT_EQ(rig.Ends, (std::vector<std::pair<int, int>>{{1, mfcComplete}}));
}

// --- two library clients through the stand-in ---

class MsnP2PStandinTest : public test::TMsnStandinSuite {};

// A logged-in client with its peer-to-peer layer and what it reported.
struct TPeerClient {
  // Folder stands before Layer because the layer's settings are made from its path in the
  // constructor's initializer list, and members are built in the order of their declaration.
  test::TTempFolder Folder;
  TzMSNClient Client;
  TMsnP2PLayer Layer;
  bool Online = false;
  std::vector<TFileInvitation*> Offers;
  std::vector<int> Cancels, Errors;
  int64_t LastProgress = -1;
  int ProgressReports = 0;
  std::vector<std::string> Faults;
  // Runs inside OnInvited, after the offer was added to Offers, so an Accept or Decline in it
  // happens within the client's callback. Left empty, it lets offers stay pending.
  std::function<void(TFileInvitation*)> OnOffer;

  static TMsnP2PSettings QuickSettings(const std::filesystem::path& folder,
                                       const std::function<void(TMsnP2PSettings&)>& tune) {
    TMsnP2PSettings settings;
    // Data that finds no direct connection falls back to the switchboard after 20 milliseconds,
    // which keeps the waits short. The tune function runs last, so it can replace this value and
    // the others.
    settings.FallbackMs = 20;
    settings.DocumentsFolder = folder;
    settings.LocalAddresses = "127.0.0.1";
    if (tune) tune(settings);
    return settings;
  }
  TPeerClient(const TMsnSettings& settings, const std::string& login,
              const std::function<void(TMsnP2PSettings&)>& tune = nullptr)
      : Client(settings), Layer(&Client, QuickSettings(Folder.Path(), tune)) {
    // Online latches: once the client was online it stays true even if the status changes later,
    // so a test can wait for it without having to catch the moment.
    Client.OnSelfStatusChanged = [this](TzCustomMsnClient*, TMSNStatus s) { Online |= s == msOnline; };
    Client.OnInvited = [this](TzCustomMsnClient*, TCustomInvitation* i) {
      auto* offer = dynamic_cast<TFileInvitation*>(i);
      Offers.push_back(offer);
      if (OnOffer) OnOffer(offer);
    };
    Layer.OnFileCancelled = [this](TFileInvitation*, int code) { Cancels.push_back(code); };
    Layer.OnFileError = [this](TFileInvitation*, int code) { Errors.push_back(code); };
    Layer.OnFileProgress = [this](TFileInvitation*, int64_t position) {
      LastProgress = position;
      ++ProgressReports;
    };
    Layer.OnPeerFault = [this](const std::string&, const std::string& problem) { Faults.push_back(problem); };
    Client.SetLoginID(login);
    Client.SetLoginPass("pw");
    // This comes last because the handlers and the login have to be in place before the client can
    // report anything. The login may still be under way when the constructor returns, so tests
    // wait for Online.
    Client.Connect(msOnline);
  }
};

void SetPeerAccounts(standin::TMsnServers& servers, const std::string& a, const std::string& b) {
  for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
    standin::TMsnAccount account;
    account.Password = "pw";
    account.Contacts = {{other, other, 1 | 8, "0", false}, {"pic@yoxa.test", "Pic", 1 | 8, "0", true}};
    servers.SetAccount(self, account);
  }
}

TEST_F(MsnP2PStandinTest, AnAcceptedOfferArrivesWholeThroughTheSwitchboard) {
  SetPeerAccounts(Servers(), "sa@yoxa.test", "sb@yoxa.test");
  // The receiver cannot listen, so the data waits for the fallback timer.
  TPeerClient a(Settings(), "sa@yoxa.test"),
      b(Settings(), "sb@yoxa.test", [](TMsnP2PSettings&s) { s.DirectLowestPort = 65536; });
  ASSERT_TRUE(WaitUntil([&] { return a.Online && b.Online; }));
  const std::string bytes = Pattern(100000);
  const auto file = a.Folder / "take.bin";
  WriteBytes(file, bytes);
  WriteBytes(b.Folder / "take.bin", "already here");
  b.OnOffer = [&](TFileInvitation* offer) { offer->Accept(b.Folder.Path()); };
  TMsn6FileInvitation* offer = a.Layer.SendFile("sb@yoxa.test", file);
  ASSERT_NE(offer, nullptr);
  // Both sides are waited for, as they report their ends separately. 100000 bytes at 1202 a chunk
  // are 84 chunks, so the receiver's progress is expected in more than one step, up to the full
  // size.
  ASSERT_TRUE(WaitUntil([&] { return a.Cancels.size() == 1 && b.Cancels.size() == 1; }))
      << a.LastProgress << " " << b.LastProgress;
  EXPECT_EQ(a.Cancels[0], mfcComplete);
  EXPECT_EQ(b.Cancels[0], mfcComplete);
  EXPECT_TRUE(a.Errors.empty());
  EXPECT_TRUE(b.Errors.empty());
  ASSERT_EQ(b.Offers.size(), 1u);
  EXPECT_EQ(b.Offers[0]->FileSize, bytes.size());
  EXPECT_TRUE(ReadAll(b.Folder / "take[1].bin") == bytes);
  EXPECT_EQ(ReadAll(b.Folder / "take.bin"), "already here");
  EXPECT_EQ(a.LastProgress, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(b.LastProgress, static_cast<int64_t>(bytes.size()));
  EXPECT_GT(b.ProgressReports, 1);
  EXPECT_TRUE(offer->Started);
}

// The sender learns of a decline through the cancel callback with mfcCancelled. The second offer
// meets no handler at b and stays open until the sender's Cancel has travelled there. That b's
// folder is still empty at the end shows that neither offer moved data.
TEST_F(MsnP2PStandinTest, DeclinedAndUnansweredOffersSendNoData) {
  SetPeerAccounts(Servers(), "da@yoxa.test", "db@yoxa.test");
  TPeerClient a(Settings(), "da@yoxa.test"), b(Settings(), "db@yoxa.test");
  ASSERT_TRUE(WaitUntil([&] { return a.Online && b.Online; }));
  const auto file = a.Folder / "no.bin";
  WriteBytes(file, Pattern(5000));
  b.OnOffer = [&](TFileInvitation* offer) { offer->Decline(); };
  ASSERT_NE(a.Layer.SendFile("db@yoxa.test", file), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return a.Cancels.size() == 1; }));
  EXPECT_EQ(a.Cancels[0], mfcCancelled);
  // An offer nobody answers stays pending; the sender's own cancel ends it
  // on both sides.
  b.OnOffer = nullptr;
  TMsn6FileInvitation* pending = a.Layer.SendFile("db@yoxa.test", file);
  // Waits until b holds the second offer (the declined one was the first), so the cancel ends
  // something b has already been asked about.
  ASSERT_TRUE(WaitUntil([&] { return b.Offers.size() == 2; }));
  pending->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return b.Cancels.size() == 1; }));
  EXPECT_EQ(b.Cancels[0], mfcCancelled);
  EXPECT_TRUE(std::filesystem::is_empty(b.Folder.Path()));
  EXPECT_FALSE(pending->Started);
}

TEST_F(MsnP2PStandinTest, AScriptedContactIsServedTheDisplayPictureAndItsBrokenDataIsDropped) {
  SetPeerAccounts(Servers(), "pa@yoxa.test", "pb@yoxa.test");
  TPeerClient a(Settings(), "pa@yoxa.test");
  ASSERT_TRUE(WaitUntil([&] { return a.Online; }));
  const std::string picture = Pattern(2500);
  WriteBytes(a.Folder / "me.png", picture);
  a.Client.OnGetMsnObjFilename = [&](TzCustomMsnClient*, const std::string&, std::string& name) {
    name = (a.Folder / "me.png").string();
  };
  // The text opens a switchboard with the scripted contact. The test waits until the servers have
  // seen it, so that there is a conversation in which SendFromContact can speak.
  a.Client.GetSwitchboard("pic@yoxa.test")->SendText(u"hi");
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& m : Servers().Messages()) {
      if (m.From == "pa@yoxa.test") return true;
    }
    return false;
  }));
  // Builds what a peer's client would send: MIME headers with the addressee, then the P2P header,
  // the data and a zero footer. The header is taken as given, so a length that does not match the
  // data goes out unchanged.
  const auto wrap = [](const std::string& dest, const TP2PHeader& header, const std::string& data) {
    return "MIME-Version: 1.0\r\nContent-Type: application/x-msnmsgrp2p\r\nP2P-Dest: " + dest + "\r\n\r\n" +
           EncodeP2PHeader(header) + data + EncodeP2PFooter(0);
  };
  // Announces 5000 data bytes but carries 2. The client has to drop it and report the fault, and
  // the invitations that follow on the same switchboard must still be handled.
  TP2PHeader broken;
  broken.Identifier = 1;
  broken.Length = 5000;
  ASSERT_TRUE(Servers().SendFromContact("pa@yoxa.test", "pic@yoxa.test", wrap("pa@yoxa.test", broken, "xx")));
  const std::string body = std::string("EUF-GUID: ") + kMsnObjectEufGuid +
                           "\r\nSessionID: 77\r\nAppID: 1\r\nContext: " + Base64Encode("<msnobj/>") + "\r\n\r\n";
  const std::string invite =
      BuildSlpRequest("pa@yoxa.test", "pic@yoxa.test", "{PIC}", "", srkSessionRequest, body) + "\r\n\r\n" + body;
  TP2PHeader header;
  header.Identifier = 2;
  header.TotalSize = invite.size();
  header.Length = static_cast<uint32_t>(invite.size());
  // Meant for another participant: not answered.
  ASSERT_TRUE(Servers().SendFromContact("pa@yoxa.test", "pic@yoxa.test", wrap("else@yoxa.test", header, invite)));
  header.Identifier = 3;
  ASSERT_TRUE(Servers().SendFromContact("pa@yoxa.test", "pic@yoxa.test", wrap("pa@yoxa.test", header, invite)));
  std::string served;
  int answers = 0;
  // The servers' list holds the whole conversation, so both totals start from zero at each look;
  // going on from the last look would count the same chunks again. Payloads that do not split as a
  // P2P body, such as the chat text, are skipped.
  ASSERT_TRUE(WaitUntil([&] {
    served.clear();
    answers = 0;
    for (const auto& m : Servers().Messages()) {
      if (m.From != "pa@yoxa.test") continue;
      const auto split = m.Payload.find("\r\n\r\n");
      TP2PHeader h;
      std::string data, error;
      uint32_t footer = 0;
      if (split == std::string::npos || !SplitSwitchboardP2PBody(m.Payload.substr(split + 4), h, data, footer, error)) {
        continue;
      }
      if (h.Flags == kP2PFlagMsnObject && h.SessionId == 77) served += data;
      if (data.rfind("MSNSLP/1.0 200 OK", 0) == 0) ++answers;
    }
    return served.size() == picture.size();
  }));
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(served == picture);
  ASSERT_FALSE(a.Faults.empty());
  EXPECT_NE(a.Faults[0].find("names 5000 data bytes"), std::string::npos);
}

TEST_F(MsnP2PStandinTest, MsnftpOffersGoBothWaysBetweenTheClients) {
  SetPeerAccounts(Servers(), "fa@yoxa.test", "fb@yoxa.test");
  TPeerClient a(Settings(), "fa@yoxa.test"), b(Settings(), "fb@yoxa.test");
  ASSERT_TRUE(WaitUntil([&] { return a.Online && b.Online; }));
  const std::string bytes = Pattern(30000);
  for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    // Emptied in each round because the wait below looks for exactly one entry on both sides. Both
    // ftp.bin files are then written anew for the swapped roles: the sender's holds the data, and
    // the receiver's is in the way, so the copy has to become ftp[1].bin.
    for (TPeerClient* side : {&a, &b}) side->Cancels.clear();
    WriteBytes(from->Folder / "ftp.bin", bytes);
    WriteBytes(to->Folder / "ftp.bin", "taken");
    to->OnOffer = [to](TFileInvitation* offer) { offer->Accept(to->Folder.Path()); };
    ASSERT_NE(from->Layer.SendFileMsnftp(to->Client.LoginID(), from->Folder / "ftp.bin"), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return from->Cancels.size() == 1 && to->Cancels.size() == 1; }))
        << from->LastProgress << " " << to->LastProgress << " " << from->Errors.size() << " " << to->Errors.size();
    EXPECT_EQ(from->Errors, std::vector<int>{});
    EXPECT_EQ(to->Errors, std::vector<int>{});
    EXPECT_EQ(from->Cancels[0], mfcComplete);
    EXPECT_EQ(to->Cancels[0], mfcComplete);
    EXPECT_TRUE(ReadAll(to->Folder / "ftp[1].bin") == bytes) << (from == &a);
    EXPECT_EQ(ReadAll(to->Folder / "ftp.bin"), "taken");
    EXPECT_EQ(from->LastProgress, 30000);
    EXPECT_EQ(to->LastProgress, 30000);
    EXPECT_TRUE(from->Errors.empty());
    EXPECT_TRUE(to->Errors.empty());
  }
  // An offer nobody accepts opens no port and takes no address from the peer.
  b.OnOffer = nullptr;
  auto* pending = a.Layer.SendFileMsnftp("fb@yoxa.test", a.Folder / "ftp.bin");
  // Two are the offer b took in the first round and this one. While it waits for the user, b has
  // neither a listener nor a session for it, and the sender has no listener either.
  ASSERT_TRUE(WaitUntil([&] { return b.Offers.size() == 2; }));
  auto* offer = static_cast<TMsn5FileInvitation*>(b.Offers.back());
  EXPECT_EQ(offer->Listener(), nullptr);
  EXPECT_EQ(offer->Session(), nullptr);
  EXPECT_EQ(pending->Listener(), nullptr);
}

// P2P file-data messages the stand-in's switchboard carried from a login.
int FileDataMessagesFrom(standin::TMsnServers& servers, const std::string& login) {
  // Counts chunks, not files. A payload counts when it comes from the login, splits as a P2P body
  // and is flagged as file data; acknowledgements, SLP texts and chat lines are passed over. A
  // result of 0 means that no file data went through the switchboard.
  int count = 0;
  for (const auto& m : servers.Messages()) {
    const auto split = m.Payload.find("\r\n\r\n");
    TP2PHeader h;
    std::string data, error;
    uint32_t footer = 0;
    if (m.From == login && split != std::string::npos &&
        SplitSwitchboardP2PBody(m.Payload.substr(split + 4), h, data, footer, error) && h.Flags == kP2PFlagFileData) {
      ++count;
    }
  }
  return count;
}

TEST_F(MsnP2PStandinTest, AnAcceptedOfferArrivesWholeOverADirectConnection) {
  SetPeerAccounts(Servers(), "ca@yoxa.test", "cb@yoxa.test");
  // No fallback in sight: only the direct connection can carry the data.
  TPeerClient a(Settings(), "ca@yoxa.test", [](TMsnP2PSettings&s) { s.FallbackMs = 600000; }),
      b(Settings(), "cb@yoxa.test");
  ASSERT_TRUE(WaitUntil([&] { return a.Online && b.Online; }));
  const std::string bytes = Pattern(200000);
  WriteBytes(a.Folder / "direct.bin", bytes);
  b.OnOffer = [&](TFileInvitation* offer) { offer->Accept(b.Folder.Path()); };
  ASSERT_NE(a.Layer.SendFile("cb@yoxa.test", a.Folder / "direct.bin"), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return a.Cancels.size() == 1 && b.Cancels.size() == 1; }))
      << a.LastProgress << " " << b.LastProgress;
  EXPECT_EQ(a.Cancels[0], mfcComplete);
  EXPECT_EQ(b.Cancels[0], mfcComplete);
  EXPECT_TRUE(ReadAll(b.Folder / "direct.bin") == bytes);
  EXPECT_EQ(a.LastProgress, 200000);
  // Complete files at both ends do not tell which way they went. No file data seen by the
  // switchboard, and a direct transport to the sender still known at b, show that the direct
  // connection carried it.
  EXPECT_EQ(FileDataMessagesFrom(Servers(), "ca@yoxa.test"), 0);
  EXPECT_NE(b.Layer.DirectTransportFor("ca@yoxa.test"), nullptr);
  EXPECT_TRUE(a.Errors.empty());
  EXPECT_TRUE(b.Errors.empty());
}

// --- direct connections ---

TEST(MsnDirectConnection, NoncesAreReadAsTheGuidsBytesInMemoryOrder) {
  // A GUID's first three groups are stored as little-endian numbers and its last eight bytes as
  // written: 01020304 becomes 4 3 2 1, 0506 becomes 6 5 and 0708 becomes 8 7. Braces, dashes and
  // the exact number of hex digits are required. The refused texts are empty, one digit short,
  // without braces, with a G in them, and without dashes.
  TP2PNonce nonce;
  ASSERT_TRUE(NonceFromGuid("{01020304-0506-0708-090A-0B0C0D0E0F10}", nonce));
  EXPECT_EQ(nonce, (TP2PNonce{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}));
  for (const char* bad : {"", "{01020304-0506-0708-090A-0B0C0D0E0F1}", "01020304-0506-0708-090A-0B0C0D0E0F10",
                          "{01020304-0506-0708-090A-0B0C0D0E0F1G}", "{0102030405060708090A0B0C0D0E0F1011}"}) {
    EXPECT_FALSE(NonceFromGuid(bad, nonce)) << bad;
  }
  const std::string header = HandshakeHeader(9, nonce);
  TP2PHeader decoded;
  ASSERT_TRUE(DecodeP2PHeader(header, decoded));
  EXPECT_EQ(decoded.Flags, kP2PFlagHandshake);
  EXPECT_EQ(decoded.Identifier, 9u);
  // The nonce takes the header's last 16 bytes, from byte 32, where other messages have two ack
  // ids and the ack size (4 + 4 + 8).
  EXPECT_EQ(header.substr(32), std::string(reinterpret_cast<const char*>(nonce.data()), 16));
  // foo travels as a packet of its own: the little-endian length 4, then the three letters and a
  // NUL.
  EXPECT_EQ(FooPacket(), std::string("\x04\0\0\0foo\0", 8));
}

// A connecting peer has to send foo and then a handshake header with the nonce this listener made
// up. If either is wrong, the listener closes and the peer is cut off without having received a
// byte, so it does not learn which of the two was wrong.
TEST(MsnDirectConnection, TheListenerLetsInOnlyFooAndItsOwnNonce) {
  struct TCase {
    const char* Name;
    bool Foo;
    bool RightNonce;
    bool StaysOpen;
  } cases[] = {{"header before foo", false, true, false},
               {"wrong nonce", true, false, false},
               {"foo and the nonce", true, true, true}};
  for (const auto& c : cases) {
    TLayerRig rig;
    TzMsn6DCServer listener(rig.Layer.get(), "peer@yoxa.test");
    ASSERT_TRUE(listener.Listen());
    EXPECT_GE(listener.Port(), 6891);
    TMsnftpPeer peer(listener.Port());
    TP2PNonce nonce;
    ASSERT_TRUE(NonceFromGuid(c.RightNonce ? listener.Nonce() : NewGuidText(), nonce));
    std::string hello = c.Foo ? FooPacket() : std::string();
    // 0x30 is 48, the size of the header that follows it as one direct packet.
    hello += std::string("\x30\0\0\0", 4) + HandshakeHeader(77, nonce);
    peer.Say(hello);
    if (!c.StaysOpen) {
      ASSERT_TRUE(WaitUntil([&] { return listener.Closed(); })) << c.Name;
      ASSERT_TRUE(WaitUntil([&] { return peer.Socket.state() == QAbstractSocket::UnconnectedState; })) << c.Name;
      EXPECT_TRUE(peer.Received.empty());
      continue;
    }
    // 52 bytes are the packet length of 4 and a header of 48; no foo comes back. The nonce sits at
    // byte 36, which is 4 + 32. The answer returns the same nonce but has an identifier of its own
    // instead of the peer's 77.
    ASSERT_TRUE(WaitUntil([&] { return peer.Received.size() >= 52; }));
    TP2PHeader answer;
    ASSERT_TRUE(DecodeP2PHeader(peer.Received.substr(4), answer));
    EXPECT_EQ(answer.Flags, kP2PFlagHandshake);
    EXPECT_NE(answer.Identifier, 77u);
    EXPECT_EQ(peer.Received.substr(36, 16), std::string(reinterpret_cast<const char*>(nonce.data()), 16));
    EXPECT_TRUE(listener.Authenticated());
    EXPECT_TRUE(listener.Transport().IsConnected());
  }
}

// A direct transport whose socket the test plays: every write is kept, and
// the test says how much of them is still unwritten.
struct TRecordingDirectConnection : TMsnCustomP2PDirectConnection {
  using TMsnCustomP2PDirectConnection::TMsnCustomP2PDirectConnection;
  std::vector<std::string> Writes;
  // What PendingSendBytes reports. A test sets it to a full window to play a peer that does not
  // read, or to 0 for one that has taken everything.
  int64_t Unwritten = 0;
  bool IsConnected() const override { return true; }
  bool IsClosed() const override { return false; }
  void Close() override {}
  void SendBytes(const std::string& bytes) override { Writes.push_back(bytes); }
  int64_t PendingSendBytes() const override { return Unwritten; }
};

TEST(MsnDirectConnection, AFileGoesAsWholePacketsAWindowAWriteAndNoFurtherAhead) {
  TLayerRig rig;
  constexpr size_t kWindow = TMsnCustomP2PDirectConnection::kSendWindowBytes;
  const std::string bytes = Pattern(3 * kWindow + 1000);
  WriteBytes(rig.Folder / "big.bin", bytes);
  // The offer is put into the layer without an invitation being sent, so the session and the
  // Call-ID are given by hand; the packets have to carry this session.
  TMsnStringList headers;
  headers.SetSeparator(':');
  headers.SetValue("SessionID", "4242");
  headers.SetValue("Call-ID", "{CALL}");
  auto* offer = static_cast<TMsn6FileInvitation*>(rig.Layer->Invitations().Add(
      std::make_unique<TMsn6FileInvitation>(rig.Layer.get(), true, headers, "peer@yoxa.test", "peer@yoxa.test")));
  offer->FileSize = static_cast<uint32_t>(bytes.size());
  offer->SendPath = rig.Folder / "big.bin";
  std::vector<int64_t> progress;
  rig.Layer->OnFileProgress = [&](TFileInvitation*, int64_t position) { progress.push_back(position); };
  TRecordingDirectConnection direct(rig.Layer.get(), "peer@yoxa.test");
  // A peer that reads nothing leaves a window unwritten: a pump adds one packet, no more.
  direct.Unwritten = static_cast<int64_t>(kWindow);
  // Queueing pumps once by itself, so a write is there before the first tick: 4 length bytes, 48
  // of header and 1352 of data, 1404 in all.
  direct.QueueFileSend(offer);
  ASSERT_EQ(direct.Writes.size(), 1u);
  EXPECT_EQ(direct.Writes[0].size(), 4 + kP2PHeaderBytes + kP2PDirectChunkBytes);
  // Once all is written, each pump (the socket's idle tick) sends up to a window.
  direct.Unwritten = 0;
  // The bound of 100 ticks ends the loop if the queue does not empty; the count checked after it
  // then fails the test instead of leaving it hanging.
  for (int tick = 0; tick < 100 && direct.FileSends().Count() > 0; ++tick) direct.PumpFileSends();
  EXPECT_EQ(direct.FileSends().Count(), 0u);
  std::string data;
  for (size_t i = 0; i < direct.Writes.size(); ++i) {
    const std::string& write = direct.Writes[i];
    EXPECT_LE(write.size(), kWindow);
    // The first write is the single packet from above and the last holds what was left. The writes
    // between them must fill at least half a window, so the file does not trickle out packet by
    // packet.
    if (i > 0 && i + 1 < direct.Writes.size()) {
      EXPECT_GE(write.size(), kWindow / 2) << i;
    }
    size_t at = 0;
    std::string_view packet;
    // TakeP2PPacket moves the position past one packet and gives it without its length prefix.
    // When no further packet is found, the position has to stand at the end of the write, so no
    // packet is split between two writes. An offset must equal the number of bytes collected so
    // far, which rules out gaps and repeats.
    while (TakeP2PPacket(write, at, packet)) {
      TP2PHeader header;
      ASSERT_TRUE(DecodeP2PHeader(packet, header));
      EXPECT_EQ(header.Offset, data.size());
      EXPECT_EQ(header.Length + kP2PHeaderBytes, packet.size());
      EXPECT_LE(header.Length, kP2PDirectChunkBytes);
      EXPECT_EQ(header.TotalSize, bytes.size());
      EXPECT_EQ(header.Flags, kP2PFlagFileData);
      EXPECT_EQ(header.SessionId, 4242u);
      EXPECT_EQ(header.Identifier, offer->DataIdentifier);
      data.append(packet.substr(kP2PHeaderBytes));
    }
    EXPECT_EQ(at, write.size()) << "write " << i << " ends inside a packet";
  }
  EXPECT_TRUE(data == bytes);
  // Progress once a pump, up to the whole size.
  EXPECT_EQ(progress.size(), direct.Writes.size());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), static_cast<int64_t>(bytes.size()));
}

// Attempts are distinct pairs of address and port, and an address is tried with both ports
// whichever list it came from. Two addresses and two ports give 4. In the second case the repeated
// address, the word that is no address and the equal ports leave 1. Four addresses and two ports
// give 8.
TEST(MsnDirectConnection, EveryAdvertisedAddressAndPortIsTriedUpToTheCap) {
  struct TCase {
    const char* Internal;
    const char* External;
    const char* Ports;  // internal, external
    size_t Attempts;
  } cases[] = {{"127.0.0.2 127.0.0.3", "", "1,2", 4},
               {"127.0.0.2", "127.0.0.2 not-an-address", "1,1", 1},
               {"127.0.0.2 127.0.0.3 127.0.0.4", "127.0.0.5", "1,2", 8}};
  for (const auto& c : cases) {
    TLayerRig rig;
    TMsnStringList headers;
    headers.SetSeparator(':');
    const std::string ports = c.Ports;
    headers.SetText(std::string("Listening: true\r\nNonce: ") + NewGuidText() +
                    "\r\nIPv4Internal-Addrs: " + c.Internal + "\r\nIPv4External-Addrs: " + c.External +
                    "\r\nIPv4Internal-Port: " + ports.substr(0, ports.find(',')) +
                    "\r\nIPv4External-Port: " + ports.substr(ports.find(',') + 1) + "\r\n");
    rig.Layer->ConnectToPeer("peer@yoxa.test", headers, nullptr);
    // Read right after the call, while the attempts are still counted; they leave the count later,
    // as they fail.
    EXPECT_EQ(rig.Layer->DirectConnectionCount(), c.Attempts) << c.Internal;
    // Nobody listens there: every attempt ends and is swept away.
    ASSERT_TRUE(WaitUntil([&] { return rig.Layer->DirectConnectionCount() == 0; }));
  }
}

class MsnDirectMappingTest : public MsnP2PStandinTest {
 protected:
  void SetUp() override { test::UseStandinRouter(*Standin); }
  void TearDown() override { test::UseNoRouter(); }
  static standin::TUPnPRouterState& Router() { return Standin->State<standin::TUPnPRouterState>(standin::kUPnPModule); }
  static size_t MappingCount() {
    // The router's state is shared with the code that serves it, so the list is read under its
    // mutex.
    std::lock_guard<std::mutex> lock(Router().Mutex);
    return Router().Mappings.size();
  }
};

// A connected peer and a failed send both have to take the mapping off the router and set
// MappedPort back to -1. The removal after a connection is waited for, since the listener learns
// of the peer through events; a failed Send has removed it by the time it returns.
TEST_F(MsnDirectMappingTest, AListenersRouterMappingGoesOnConnectAndOnFailure) {
  for (bool connects : {true, false}) {
    TLayerRig rig;
    TzMsn6DCServer listener(rig.Layer.get(), "peer@yoxa.test");
    ASSERT_TRUE(listener.Listen());
    listener.MappedPort = AddUPnPPortMapping("127.0.0.1", "TCP", "Q7v Live (127.0.0.1:1)", listener.Port());
    ASSERT_EQ(MappingCount(), 1u);
    if (connects) {
      TMsnftpPeer peer(listener.Port());
      ASSERT_TRUE(WaitUntil([&] { return MappingCount() == 0; }));
    } else {
      EXPECT_FALSE(listener.Send("x", 1));  // no peer yet: a failed send
      EXPECT_EQ(MappingCount(), 0u);
    }
    EXPECT_EQ(listener.MappedPort, -1);
  }
}

// --- MSNFTP sent by the thread ---

// The thread's view of a session, recorded for the test.
struct TFakeSender : IMsnSender {
  // The sending thread calls the overrides while the test looks at what they recorded, so the
  // calls that record, ReadLine, LastState and Sent take this mutex. File and Fd are set before
  // the thread starts and are read without it.
  std::mutex Lock;
  std::filesystem::path File;
  int Fd = -1;
  std::string Lines;
  std::vector<int> States, Errors;
  int64_t Position = 0;
  bool Cancelled = false;
  std::filesystem::path FileToSend() override { return File; }
  void ReportError(int code) override {
    std::lock_guard<std::mutex> hold(Lock);
    Errors.push_back(code);
  }
  void ReportProgress(int64_t position) override {
    std::lock_guard<std::mutex> hold(Lock);
    Position = position;
  }
  void StateChanged(int state) override {
    std::lock_guard<std::mutex> hold(Lock);
    States.push_back(state);
  }
  // Takes one whole line without its break, or returns false at once when none is complete; part
  // of a line stays for the next call. As it does not wait, a test that adds lines while the
  // thread runs also has to wake the thread.
  bool ReadLine(std::string& line) override {
    std::lock_guard<std::mutex> hold(Lock);
    const size_t end = Lines.find("\r\n");
    if (end == std::string::npos) return false;
    line = Lines.substr(0, end);
    Lines.erase(0, end + 2);
    return true;
  }
  void PeerCancelled() override {
    std::lock_guard<std::mutex> hold(Lock);
    Cancelled = true;
  }
  int SocketHandle() override { return Fd; }
  // 0 stands for no state reported yet; in a full run the states begin with 1.
  int LastState() {
    std::lock_guard<std::mutex> hold(Lock);
    return States.empty() ? 0 : States.back();
  }
  int64_t Sent() {
    std::lock_guard<std::mutex> hold(Lock);
    return Position;
  }
};

// The peer's end of a socket pair, read without blocking.
struct TPairPeer {
  // The first end is lent to the sending thread, the second is the peer's. A test that closes an
  // end itself sets it to -1, so the destructor does not close the same number again, which could
  // by then belong to another file.
  int Fds[2] = {-1, -1};
  std::string Received;
  TPairPeer() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
    ::fcntl(Fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(Fds[1], F_SETFL, O_NONBLOCK);
  }
  ~TPairPeer() {
    for (int fd : Fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Adds what has arrived and returns the whole of it since the start, not just the new part. Both
  // ends are non-blocking, so the loop stops when the socket is empty as well as when the other
  // end is closed.
  const std::string& Read() {
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(Fds[1], chunk, sizeof chunk)) > 0) Received.append(chunk, static_cast<size_t>(got));
    return Received;
  }
};

TEST(MsnftpSendingThread, TheHandshakeGivesTheSizeOnlyForTheCookieThenTheFileGoesInBlocks) {
  test::TTempFolder folder;
  const std::string bytes = Pattern(3000);
  WriteBytes(folder.Path() / "out.bin", bytes);
  TPairPeer peer;
  auto sender = std::make_shared<TFakeSender>();
  sender->File = folder.Path() / "out.bin";
  sender->Fd = peer.Fds[0];
  TzMsnFileXFRThread thread(sender, "4711", 3000, false);
  thread.Start();
  // Adds the text under the lock but lets go of it before Wake, so the woken thread can take the
  // lock and read the line at once.
  auto say = [&](const std::string& text) {
    {
      std::lock_guard<std::mutex> hold(sender->Lock);
      sender->Lines += text;
    }
    thread.Wake();
  };
  say("TFR\r\nVER MSNFTP\r\n");  // nothing before the peer's VER counts
  ASSERT_TRUE(WaitUntil([&] { return sender->LastState() == TzMsnFileXFRThread::xsWaitUsr; }));
  // The wrong cookie and the TFR after it are both passed over, and no FIL goes out for them. The
  // right cookie brings the size, and the next TFR brings the file as blocks of 2045 and 955
  // bytes. Waiting for the state before reading makes sure the lines are already in the socket.
  say("USR peer@yoxa.test 1\r\nTFR\r\n");
  say("USR peer@yoxa.test 4711\r\n");
  ASSERT_TRUE(WaitUntil([&] { return sender->LastState() == TzMsnFileXFRThread::xsWaitTfr; }));
  EXPECT_EQ(peer.Read(), "VER MSNFTP\r\nFIL 3000\r\n");
  say("TFR\r\n");
  ASSERT_TRUE(WaitUntil([&] { return sender->LastState() == TzMsnFileXFRThread::xsFileSent; }));
  EXPECT_TRUE(peer.Read() ==
              "VER MSNFTP\r\nFIL 3000\r\n" + MsnftpBlock(bytes.substr(0, 2045)) + MsnftpBlock(bytes.substr(2045)));
  EXPECT_EQ(sender->Sent(), 3000);
  EXPECT_EQ(sender->States, (std::vector<int>{1, 2, 3, 4, 7}));
  EXPECT_TRUE(sender->Errors.empty());
}

TEST(MsnftpSendingThread, CclCancelAMissingFileAndAClosedPeerEachEndItOnce) {
  enum TEnd { kPeerCcl, kOwnCancel, kMissingFile, kPeerGone };
  struct TCase {
    TEnd End;
    int LastState;
    std::vector<int> Errors;
  } cases[] = {{kPeerCcl, TzMsnFileXFRThread::xsCancelled, {}},
               {kOwnCancel, TzMsnFileXFRThread::xsCancelled, {}},
               {kMissingFile, 0, {mfcCannotOpen}},
               {kPeerGone, TzMsnFileXFRThread::xsSocketError, {mfcPeerError}}};
  test::TTempFolder folder;
  // Far more than a socket pair holds, so the thread is mid-file at the end.
  const size_t size = 8u << 20;
  WriteBytes(folder.Path() / "big.bin", Pattern(size));
  for (const auto& c : cases) {
    TPairPeer peer;
    auto sender = std::make_shared<TFakeSender>();
    sender->File = folder.Path() / (c.End == kMissingFile ? "none.bin" : "big.bin");
    sender->Fd = peer.Fds[0];
    // The line is there before the thread starts, so it is read before data goes out and the peer
    // receives nothing.
    if (c.End == kPeerCcl) sender->Lines = "CCL\r\n";
    {
      // With true as the last argument the file goes out without VER, USR or TFR; in the test
      // before, false made the thread wait for them.
      TzMsnFileXFRThread thread(sender, "4711", static_cast<uint32_t>(size), true);
      thread.Start();
      if (c.End == kOwnCancel || c.End == kPeerGone) {
        // Progress above 0 shows that the thread is inside the file, and with 8 MiB to send and
        // nobody reading it cannot be through it yet.
        ASSERT_TRUE(WaitUntil([&] { return sender->Sent() > 0; }));
        if (c.End == kOwnCancel) {
          thread.Cancel();
        } else {
          ::close(peer.Fds[1]);
          peer.Fds[1] = -1;
        }
      }
      ASSERT_TRUE(WaitUntil([&] {
        // Reading goes on during the wait, so a thread held up by a full socket can move again and
        // put its last block out. Once the peer's end is closed there is nothing to read.
        if (peer.Fds[1] >= 0) peer.Read();
        std::lock_guard<std::mutex> hold(sender->Lock);
        return !sender->Errors.empty() || (!sender->States.empty() && sender->States.back() == c.LastState);
      })) << c.End;
    }
    // Checked after the thread object is gone, so a second report made while it ends would show as
    // well. PeerCancelled is called for the peer's CCL, not for the user's own cancel. An absent
    // file brings an error but no state, which is why its last state is 0.
    EXPECT_EQ(sender->Errors, c.Errors) << c.End;
    EXPECT_EQ(sender->LastState(), c.LastState) << c.End;
    EXPECT_EQ(sender->Cancelled, c.End == kPeerCcl) << c.End;
    if (c.End == kPeerCcl || c.End == kMissingFile) {
      EXPECT_EQ(peer.Read(), "") << c.End;
    }
    if (c.End == kOwnCancel) {
      // The user's cancel ends the stream with a block of type 1 and length 0. It comes after less
      // than the whole file, and it is what the receiving side reads as the sender's cancel.
      const std::string& got = peer.Read();
      EXPECT_LT(got.size(), size);
      EXPECT_TRUE(got.size() >= 3 && got.substr(got.size() - 3) == std::string("\x01\0\0", 3));
    }
  }
}

// The receiver of the user's offer, listening on a plain socket.
struct TListeningReceiver {
  QTcpServer Server;
  QTcpSocket* Socket = nullptr;
  std::string Received;
  // While this is set, arrived bytes stay in the socket, and to the sender the peer looks like one
  // that does not read.
  bool Paused = false;
  TListeningReceiver() {
    Server.listen(QHostAddress::LocalHost);
    QObject::connect(&Server, &QTcpServer::newConnection, [this] {
      Socket = Server.nextPendingConnection();
      QObject::connect(Socket, &QIODevice::readyRead, [this] { Read(); });
      // The receiver speaks first although it is the side that listens; its VER starts the
      // handshake.
      Say("VER MSNFTP\r\n");
    });
  }
  void Read() {
    if (!Paused) Received += Socket->readAll().toStdString();
  }
  void Say(const std::string& text) { Socket->write(text.data(), static_cast<qint64>(text.size())); }
  // False while nobody has connected yet, so a wait for the end cannot succeed before the
  // connection was there.
  bool Gone() const { return Socket != nullptr && Socket->state() == QAbstractSocket::UnconnectedState; }
};

struct TSendingRig : TLayerRig {
  TListeningReceiver Receiver;
  TMsn5FileInvitation* Offer = nullptr;
  int64_t Progress = 0;
  explicit TSendingRig(const std::string& bytes) {
    WriteBytes(Folder / "out.bin", bytes);
    Offer = static_cast<TMsn5FileInvitation*>(Layer->Invitations().Add(
        std::make_unique<TMsn5FileInvitation>(Layer.get(), true, "56", "Peer", "peer@yoxa.test")));
    Offer->FileSize = static_cast<uint32_t>(bytes.size());
    Offer->SendPath = Folder / "out.bin";
    Layer->OnFileProgress = [this](TFileInvitation*, int64_t position) { Progress = position; };
  }
  // The peer accepts and asks to be connected to; it hears the size once it
  // named itself with its cookie.
  void Handshake() {
    // The invitation cookie 56 picks the offer made with that id, and AuthCookie is what the
    // receiver later has to give in USR. 12 bytes are the sender's VER line. The early TFR and the
    // two wrong USR lines bring nothing, so FIL appears once, for the right pair. Received is
    // emptied at the end, which leaves the file's blocks alone for the tests to compare.
    TMsnStringList headers;
    Layer->SwitchboardPayload(nullptr, "peer@yoxa.test", "Peer", "text/x-msmsgsinvite", headers,
                              "Invitation-Command: ACCEPT\r\nInvitation-Cookie: 56\r\nIP-Address: 127.0.0.1\r\n"
                              "Port: " +
                                  std::to_string(Receiver.Server.serverPort()) + "\r\nAuthCookie: 4711\r\n");
    ASSERT_NE(Offer->Session(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Received.size() >= 12; }));
    Receiver.Say("TFR\r\nUSR other@yoxa.test 4711\r\nUSR peer@yoxa.test 1\r\nUSR PEER@yoxa.test 4711\r\n");
    const std::string expected = "VER MSNFTP\r\nFIL " + std::to_string(Offer->FileSize) + "\r\n";
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Received.size() >= expected.size(); }));
    EXPECT_EQ(Receiver.Received, expected);
    Receiver.Received.clear();
  }
};

TEST(MsnftpSendingThread, AnOfferToAListeningPeerIsSentAndEndsByThePeersLastWord) {
  struct TCase {
    const char* Start;   // after the size
    const char* Ending;  // once every block arrived; "": none
    int Kind;            // 1 cancelled, 2 error
    int Code;
  } cases[] = {{"TFR\r\n", "BYE 16777989\r\n", 1, mfcComplete},
               {"TFR\r\n", "BYE 2164261682\r\n", 1, mfcCancelled},
               {"TFR\r\n", "BYE 5\r\n", 2, mfcPeerError},
               {"TFR\r\nCCL\r\n", "", 1, mfcCancelled}};
  const std::string bytes = Pattern(3000);
  for (const auto& c : cases) {
    TSendingRig rig(bytes);
    rig.Handshake();
    // An ASSERT that fails inside Handshake returns from Handshake alone, so the test has to stop
    // by itself.
    if (HasFailure()) return;
    // In the last case CCL follows TFR in the same write, and the cancel may meet blocks already
    // on their way; that case therefore compares no blocks.
    rig.Receiver.Say(c.Start);
    if (*c.Ending != 0) {
      const std::string blocks = MsnftpBlock(bytes.substr(0, 2045)) + MsnftpBlock(bytes.substr(2045));
      ASSERT_TRUE(WaitUntil([&] { return rig.Receiver.Received.size() >= blocks.size(); })) << c.Ending;
      EXPECT_TRUE(rig.Receiver.Received == blocks) << c.Ending;
      // Blocks at the receiver do not mean that the sender's progress has been reported yet.
      // Waiting for 3000 puts the BYE after the last report.
      ASSERT_TRUE(WaitUntil([&] { return rig.Progress == 3000; })) << c.Ending;
      rig.Receiver.Say(c.Ending);
    }
    ASSERT_TRUE(WaitUntil([&] { return !rig.Ends.empty(); })) << c.Ending;
    EXPECT_EQ(rig.Ends, (std::vector<std::pair<int, int>>{{c.Kind, c.Code}})) << c.Start << c.Ending;
    ASSERT_TRUE(WaitUntil([&] { return rig.Receiver.Gone(); })) << c.Ending;
    // The session object is still there after the transfer, so what is checked is that its thread
    // has ended.
    EXPECT_FALSE(rig.Offer->Session()->SendingThreadRuns());
  }
}

TEST(MsnftpSendingThread, TheUsersCancelAndAFloodingPeerStopTheThreadMidFile) {
  const size_t size = 24u << 20;
  const std::string bytes = Pattern(size);
  for (const bool cancel : {true, false}) {
    TSendingRig rig(bytes);
    rig.Handshake();
    if (HasFailure()) return;
    // The receiver stops reading, so the file cannot all be out at the end.
    rig.Receiver.Paused = true;
    // The socket stops taking data at 64 KiB, so the connection fills up and the sender stalls
    // well short of the 24 MiB.
    rig.Receiver.Socket->setReadBufferSize(65536);
    rig.Receiver.Say("TFR\r\n");
    ASSERT_TRUE(WaitUntil([&] { return rig.Progress > 0; }));
    if (cancel) {
      rig.Offer->Cancel();
    } else {
      // One byte more than a line may have, and no break in it: the session gives up on the peer
      // instead of storing on, and reports the peer's error.
      rig.Receiver.Say(std::string(TMsnFileSession::kMaxSenderLineBytes + 1, 'x'));
    }
    rig.Receiver.Paused = false;
    rig.Receiver.Socket->setReadBufferSize(0);
    // Bytes already in the buffer bring no new readyRead, so the first read after the pause is
    // made by hand. The buffer size of 0 set before it lifts the limit for what is still to come.
    rig.Receiver.Read();
    ASSERT_TRUE(WaitUntil([&] { return rig.Receiver.Gone(); })) << cancel;
    // Takes what arrived together with the end of the connection, so that the last three bytes can
    // be compared.
    rig.Receiver.Read();
    if (cancel) {
      EXPECT_EQ(rig.Ends, (std::vector<std::pair<int, int>>{{1, mfcCancelled}}));
      const std::string& got = rig.Receiver.Received;
      EXPECT_LT(got.size(), size);
      EXPECT_TRUE(got.size() >= 3 && got.substr(got.size() - 3) == std::string("\x01\0\0", 3));
    } else {
      EXPECT_EQ(rig.Ends, (std::vector<std::pair<int, int>>{{2, mfcPeerError}}));
    }
  }
}

TEST(MsnP2PLayer, EveryClientAnswersPeersThroughItsOwnLayerUnlessAnotherTakesOver) {
  TzMSNClient client;
  client.SetLoginID("me@yoxa.test");
  std::vector<TCustomInvitation*> invited;
  client.OnInvited = [&](TzCustomMsnClient*, TCustomInvitation* i) { invited.push_back(i); };
  ASSERT_EQ(client.PeerLayer, &client.P2PLayer());
  const std::string offer = std::string("Application-Name: File Transfer\r\nApplication-GUID: ") +
                            kMsnftpApplicationGuid +
                            "\r\nInvitation-Command: INVITE\r\nInvitation-Cookie: 91\r\nApplication-File: a.txt\r\n"
                            "Application-FileSize: 3\r\n";
  TMsnStringList headers;
  client.PeerLayer->SwitchboardPayload(nullptr, "peer@yoxa.test", "Peer", "text/x-msmsgsinvite", headers, offer);
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(client.P2PLayer().Invitations().Count(), 1u);
  {
    // Making another layer for the client puts that one in charge. When the block ends, its
    // destructor hands PeerLayer back to the client's own layer, so no pointer to a destroyed
    // layer is left.
    TMsnP2PLayer other(&client);
    EXPECT_EQ(client.PeerLayer, &other);
  }
  EXPECT_EQ(client.PeerLayer, &client.P2PLayer());
}

TEST(MsnP2PLayer, RequestedObjectsAreSavedOnlyFromTheDataThatAnswersThem) {
  enum TAnswer { kWholeData, kOtherPeer, kOtherSession, kDeclined };
  // Data is saved when it comes from the peer that was asked and in the session the request
  // opened. From another peer or in another session it is refused and the request stays open.
  // After a decline the request is gone, so data from the right peer in the right session is
  // refused as well.
  for (const TAnswer answer : {kWholeData, kOtherPeer, kOtherSession, kDeclined}) {
    TLayerRig rig;
    const std::filesystem::path picture = rig.Folder / "tile.png";
    rig.Client.OnGetMsnObjFilename = [&](TzCustomMsnClient*, const std::string& object, std::string& fileName) {
      if (object == "<msnobj Creator=\"peer@yoxa.test\"/>") fileName = picture.string();
    };
    std::vector<std::string> downloaded;
    rig.Client.OnMsnObjDownloaded = [&](TzCustomMsnClient*, const std::string& from, const std::string& object,
                                        TP2PInvitaionType type) {
      downloaded.push_back(from + " " + object + " " + std::to_string(type));
    };
    // No file named for the object: nothing is asked.
    EXPECT_FALSE(rig.Layer->RequestMsnObject(*rig.Transport, "peer@yoxa.test", "<msnobj/>", itUserTile));
    // The login is given in mixed case and appears in lower case in the invitation; the data below
    // comes from the lowered form and still finds the request.
    ASSERT_TRUE(rig.Layer->RequestMsnObject(*rig.Transport, "Peer@yoxa.test", "<msnobj Creator=\"peer@yoxa.test\"/>",
                                            itUserTile));
    const std::string invite = rig.Transport->AllSlp();
    EXPECT_EQ(FirstLine(invite), "INVITE MSNMSGR:peer@yoxa.test MSNSLP/1.0");
    EXPECT_NE(invite.find(std::string("EUF-GUID: ") + kMsnObjectEufGuid), std::string::npos);
    const size_t at = invite.find("SessionID: ");
    ASSERT_NE(at, std::string::npos);
    // The layer chooses the session and the Call-ID, so both are read from the invitation it sent.
    // 11 and 9 are the lengths of the two labels with their space, and stoul stops at the end of
    // the line.
    const uint32_t session = static_cast<uint32_t>(std::stoul(invite.substr(at + 11)));
    const size_t callAt = invite.find("Call-ID: ");
    const std::string callId = invite.substr(callAt + 9, invite.find("\r\n", callAt) - callAt - 9);
    rig.Transport->Sent.clear();
    const std::string bytes = Pattern(1500);
    TP2PHeader data;
    data.SessionId = answer == kOtherSession ? session + 1 : session;
    data.Identifier = 700;
    data.TotalSize = bytes.size();
    data.Flags = kP2PFlagMsnObject;
    const std::string from = answer == kOtherPeer ? "other@yoxa.test" : "peer@yoxa.test";
    if (answer == kDeclined) {
      // A response is built from the request it answers, so that request's headers are put
      // together here with the Call-ID just read. That id ties the 603 to the open request, which
      // is then dropped.
      TMsnStringList request;
      request.SetSeparator(':');
      request.SetValue("To", "<msnmsgr:me@yoxa.test>");
      request.SetValue("From", "<msnmsgr:peer@yoxa.test>");
      request.SetValue("Call-ID", callId);
      request.SetValue("CSeq", "0 ");
      request.SetValue("Content-Type", "application/x-msnmsgr-sessionreqbody");
      rig.FeedSlp(BuildSlpResponse(request, "peer@yoxa.test", "", SlpReason(603), 603) + "\r\n\r\n");
      EXPECT_EQ(rig.Layer->Requests().Count(), 0u);
      rig.Transport->Sent.clear();
    }
    // 1500 bytes go as chunks of 1000 and 500, so the picture is whole after the second.
    for (uint64_t offset = 0; offset < bytes.size(); offset += 1000) {
      data.Offset = offset;
      data.Length = static_cast<uint32_t>(std::min<uint64_t>(1000, bytes.size() - offset));
      rig.Layer->HandleP2PPacket(*rig.Transport, from, data, 0, bytes.substr(offset, data.Length));
    }
    const bool answered = answer == kWholeData;
    EXPECT_EQ(std::filesystem::exists(picture), answered) << answer;
    EXPECT_EQ(rig.Layer->Requests().Count(), answer == kWholeData || answer == kDeclined ? 0u : 1u) << answer;
    if (answered) {
      EXPECT_TRUE(ReadAll(picture) == bytes);
      EXPECT_EQ(downloaded, (std::vector<std::string>{"peer@yoxa.test <msnobj Creator=\"peer@yoxa.test\"/> 0"}));
      // The asking side ends the session itself, with a BYE once the picture is whole.
      EXPECT_EQ(rig.Transport->SlpStartLines(), (std::vector<std::string>{"BYE MSNMSGR:peer@yoxa.test MSNSLP/1.0"}));
    } else {
      EXPECT_TRUE(downloaded.empty()) << answer;
      ASSERT_FALSE(rig.Transport->Sent.empty()) << answer;
      EXPECT_EQ(rig.Transport->Sent[0].Chunk.Header.Flags, kP2PFlagRefusal) << answer;
    }
  }
}

}  // namespace
}  // namespace yoxa
