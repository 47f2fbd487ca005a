#pragma once
// The stand-in's chat hub: request 201 files each posted record into its
// receiver's queue (the sender is the user of the posting session), request
// 202 hands a user's queue out with a rising last id, and request 514 keeps
// the recommendations it was sent. Tests deliver records of any kind from
// any sender (bad kinds and colours too) and ask for an empty first field.
// Texts travel as UTF-8; a chat text's GBK bytes are made UTF-8 by the
// chat's lossless rule, written here again (ChatGbkToUtf8, ChatUtf8ToGbk).
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace yoxa::standin {

inline constexpr const char* kChatHubModule = "chathub";

// One record waiting in a user's queue (UTF-8 texts).
struct TChatRecord {
  std::string FromId;
  std::string FromNick;
  std::string Text;
  std::string Kind;
  std::string Time = "2026-01-01 12:00:00";
};

// One record as request 201 posted it.
struct TPostedChat {
  std::string FromId;  // the posting session's user
  std::string ToId;
  std::string Text;  // UTF-8 as posted
  std::string Kind;
  std::string LeaveWord;
};

// One recommendation of request 514.
struct TRecommendation {
  std::string FromId;
  std::string Title;
  std::string Receivers;
  std::string Kind;
  std::string ItemId;
  std::string Sender;
};

struct TChatHubState {
  std::mutex Mutex;
  std::map<std::string, std::deque<TChatRecord>> Queues;  // by receiver id
  std::vector<TPostedChat> Posted;
  std::vector<TRecommendation> Recommendations;
  int64_t LastId = 0;
  // The next polls answer with an empty first field (their records wait).
  int EmptyFirstFields = 0;
  // A user's first poll brings a welcome from "10002" ("欢迎使用！").
  bool Welcome = true;
  std::set<std::string> Welcomed;
  // The mail form's answer ("2200": sent).
  std::string MailAnswer = "2200";
  std::vector<std::map<std::string, std::string>> Mails;
  // The trial run's chat partner (StartAmbientChat): "10002" writes to
  // "10001" at his first poll after each login, and answers every message
  // "10001" sends him, each answer the next line of AmbientLines.
  bool Ambient = false;
  std::vector<std::string> AmbientLines;  // UTF-8 chat texts
  size_t AmbientLine = 0;
  // Logouts of "10001" seen when the partner last greeted him; none yet: -1.
  int64_t AmbientGreetedAfterLogouts = -1;

  void Deliver(const std::string& toId, TChatRecord record);
  std::vector<TPostedChat> PostedTo(const std::string& toId);
  void Clear();
};

// The chat's lossless rule: every byte that is not part of a convertible GBK
// character is the character U+F700 + byte, both ways.
std::string ChatGbkToUtf8(const std::string& gbk);
std::string ChatUtf8ToGbk(const std::string& utf8);
// A chat text of a colour and a GBK body, as UTF-8 on the wire.
std::string ChatTextUtf8(int colour, const std::string& gbkBody);

// The trial run: the second user "10002" writes to "10001" once after each
// login and then only when answered, so no window pops up on its own.
void StartAmbientChat(class TStandin& standin);
// The partner's lines: a greeting, a recommendation of his program 2102 as
// a client writes it, his page on the page server, a good-bye.
std::vector<std::string> AmbientChatLines(const std::string& pageServerUrl);

}  // namespace yoxa::standin
