#pragma once
// The request transport: the lowest layer of the client's conversation with
// the music service. It collects the named parameters of one request,
// serialises and scrambles them with the rolling key, posts them with the user
// id, session token and scrambling flag, retries once after a failed exchange
// and once after the service's busy answer, reads the reply fields and takes
// over the new session token and key. Each request agent owns one transport
// and calls it only under its own lock; the transport takes no lock.
//
// Reading a reply is a pure function (ParseCommandReply) from the reply bytes
// to the status, the payload and the new session; the I/O around it is small.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

class THttpClient;

using TStringList = std::vector<std::string>;

// The five bytes that separate reply fields.
inline constexpr std::string_view kReplySeparator = "\xA8\xB2\xBC\xC6\xD0";
// The service's bare busy answer; retried once.
inline constexpr std::string_view kBusyReply = "01100";
// The client's one-byte addend of the payload scrambler, shared with the
// service (a setting of the transport with this default).
inline constexpr uint8_t kDefaultScrambleAddend = 0x2B;

// What a reply may cost: a reply body, an inflated payload and a field count
// beyond these are refused as a bad reply.
inline constexpr size_t kMaxReplyBytes = 32u << 20;
inline constexpr size_t kMaxInflatedReplyBytes = 64u << 20;
inline constexpr size_t kMaxReplyFields = 2u << 20;
// A plain file download (pictures, song-list files, catalogue parts) beyond
// this many bytes, packed or inflated, is refused.
inline constexpr size_t kMaxDownloadFileBytes = 64u << 20;

// Waits and limits of one transport. The retry waits are the service's
// (a random whole number of seconds from 1 to 5); tests pass shorter units.
struct TCommToolSettings {
  int32_t RetryWaitUnitMs = 1000;
  int32_t RetryWaitMaxUnits = 5;
  // Every exchange is bounded: the agent's lock is held through it, so a
  // stalled socket must not freeze the requests of the whole client.
  int32_t ConnectTimeoutMs = 15000;
  int32_t TotalTimeoutMs = 60000;
  size_t MaxReplyBytes = kMaxReplyBytes;
  uint8_t ScrambleAddend = kDefaultScrambleAddend;
  // Trusted certificate authorities; empty: ServerCaFile, else the client's default.
  std::string CaFile;
};

// The pieces of text between separators, in order; the remainder after the
// last separator is always a piece (an empty text gives one empty piece).
void SplitBySeparator(std::string_view text, std::string_view separator, TStringList& list);
std::string Base64EncodeText(std::string_view text);
// Throws EFormatError for text that is not plain base64.
std::string Base64DecodeText(std::string_view text);
// Inflates a zlib stream; EFormatError for a broken stream or one that grows
// past maxBytes.
std::string InflateReplyField(std::string_view data, size_t maxBytes = kMaxInflatedReplyBytes);
// The same into buffer (see InflateZlibInto): the view of its first bytes.
std::string_view InflateReplyFieldInto(std::string_view data, size_t maxBytes, std::string& buffer);
// The login form's own percent-encoding: ASCII letters and digits stay, a
// space becomes "+", every other byte "%" and two upper-case hex digits.
std::string EncodeFormValue(std::string_view value);
// Lines "name=value" joined with "&", every value encoded as above.
std::string EncodeFormLines(const TStringList& lines);
// A decimal 32-bit number of a reply: optional sign and digits only, nothing
// else (no blanks, no hex); EConvertError naming `what` otherwise.
int32_t ParseReplyInteger(std::string_view text, std::string_view what);

// What one reply says, read without any I/O.
struct TCommandReply {
  std::string Status;  // the status of the reply ("997" bad, "998" unsplittable)
  bool Busy = false;   // the reply was exactly "01100"
  TStringList Payload;
  bool SessionRolled = false;  // modes 0 and 1: a new session and key came
  std::string NewSession;
  int32_t NewKey = -1;
  // Modes and fields were read; false when the reply ended as a failure
  // status before that (then the session is lost for a scrambled request).
  bool SessionLost = false;
};
// Memory a transport keeps from one reply to the next: a compressed payload
// of half a megabyte is inflated into room already there instead of a string
// grown (and its pages faulted in) anew for every reply.
struct TReplyBuffers {
  std::string Inflated;
};
// Room kept between replies at most; a larger payload's is given back.
inline constexpr size_t kMaxKeptReplyBufferBytes = 4u << 20;

// decode unscrambles the session field and the mode-1 payload with the key of
// the request (it throws on bad text).
TCommandReply ParseCommandReply(std::string_view reply, const std::function<std::string(std::string_view)>& decode,
                                size_t maxInflatedBytes = kMaxInflatedReplyBytes);
// The same into result, whose Payload lends its strings to the new payload:
// a reply list used for every request of an agent keeps its memory; buffers,
// when given, is the room to inflate in.
void ReadCommandReply(std::string_view reply, const std::function<std::string(std::string_view)>& decode,
                      TCommandReply& result, size_t maxInflatedBytes = kMaxInflatedReplyBytes,
                      TReplyBuffers* buffers = nullptr);

class TCustomCommTool {
 public:
  TCustomCommTool();
  virtual ~TCustomCommTool();
  TCustomCommTool(const TCustomCommTool&) = delete;
  TCustomCommTool& operator=(const TCustomCommTool&) = delete;

  TStringList ParamNames;
  TStringList ParamValues;
  std::string Separator;
  int32_t ServerKey = -1;
  std::string UserId;
  std::string Session;
  std::string ScrambleFlag = "1";
  int32_t FailCount = 0;
  // False for the next request whose failure is its own (a refused chat
  // send): when the service did not answer or refused it with a status that
  // does not end the session, the session, the failure count and the main
  // window are left alone and only the status tells the caller.
  bool FailureEndsSession = true;

  void AddParam(std::string name, std::string value);
  void ClearParams();
  static std::string SerializeParams(const TStringList& names, const TStringList& values);
  // Throws EConvertError "ServerKey must be num!" for a text that is no number.
  void SetServerKey(std::string_view text);
  std::string GetServerKey() const;

  void SetSettings(const TCommToolSettings& settings);
  const TCommToolSettings& Settings() const { return Settings_; }

  virtual std::string Encode(std::string_view text, int32_t key);
  // Throws EFormatError for text that does not unscramble to base64.
  virtual std::string Decode(std::string_view text, int32_t key);
  virtual std::string PostCommand(const std::string& url, TStringList& reply) = 0;
  // Stores the download in the file only once it is complete, cut and
  // inflated: a failed, empty or broken download leaves the old file whole.
  virtual void GetFile(const std::string& url, const std::string& fileName, bool unpack, int32_t cut) = 0;
  // The same download's bytes without a file. Throws ENetworkError for a failed
  // exchange, an HTTP status other than 2xx or an empty body, EFormatError for a
  // body that does not unpack.
  virtual std::string GetFileBytes(const std::string& url, bool unpack, int32_t cut) = 0;
  // Not used by the client: sends the collected parameters as a form.
  virtual void PostForm(const std::string& url, TStringList& reply) = 0;
  virtual void PostStream(const std::string& url, const TStringList& formLines, TStringList& reply) = 0;
  virtual std::string PostRaw(const std::string& url, const TStringList& formLines) = 0;
  virtual void Disconnect() = 0;

 protected:
  TCommToolSettings Settings_;
};

// The transport over plain HTTP.
class THttpCommTool : public TCustomCommTool {
 public:
  THttpCommTool();
  ~THttpCommTool() override;

  std::unique_ptr<THttpClient> Http;
  TStringList BodyLines;

  std::string PostCommand(const std::string& url, TStringList& reply) override;
  void GetFile(const std::string& url, const std::string& fileName, bool unpack, int32_t cut) override;
  std::string GetFileBytes(const std::string& url, bool unpack, int32_t cut) override;
  void PostForm(const std::string& url, TStringList& reply) override;
  void PostStream(const std::string& url, const TStringList& formLines, TStringList& reply) override;
  std::string PostRaw(const std::string& url, const TStringList& formLines) override;
  void Disconnect() override;

  // The body of the last PostCommand as it went out (tests, the benchmark).
  const std::string& LastBody() const { return LastBody_; }

 protected:
  // A fresh client: redirects followed (on the TLS transport only to https),
  // the exchange limits applied.
  std::unique_ptr<THttpClient> NewClient(bool http10) const;
  void ReplaceClient();
  // The limits and the CA file in force, set on the client.
  void ApplyExchangeSettings();
  // One POST; false when the exchange failed (connection, HTTP status, time-out).
  // Throws EHttpRedirectRefused for a redirect the transport does not follow.
  bool TryPost(const std::string& url, const std::string& body, std::string& replyText);
  std::string PostFormLines(const std::string& url, const TStringList& formLines);
  void WaitBeforeRetry();

  // The login carries the password: a TLS transport refuses a plain address.
  bool RequiresTls_ = false;

 private:
  std::string LastBody_;
  TReplyBuffers ReplyBuffers_;
};

// The transport over TLS with plain base64 in place of the keyed scrambler;
// only its login exchange (PostStream) is used.
class THttpsCommTool : public THttpCommTool {
 public:
  THttpsCommTool();
  ~THttpsCommTool() override;
  std::string Encode(std::string_view text, int32_t key) override;
  std::string Decode(std::string_view text, int32_t key) override;
};

}  // namespace yoxa
