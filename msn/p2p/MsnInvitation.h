#pragma once
// A contact's or the user's offer of a file: the invitation objects and the
// list that holds them by key and by MSNSLP Call-ID. Nothing of a peer's offer
// runs before the application accepts it with a target folder; an offer it
// never answers stays pending and its data is refused.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <QTimer>

#include "msn/session/zMsnProtocol.h"

namespace yoxa {

class TInvitationList;
class TMsnP2PLayer;

class TCustomInvitation {
 public:
  // The list takes it with Add.
  TCustomInvitation(TInvitationList* list, bool sender, std::string cookie, std::string nick, std::string peerLogin);
  TCustomInvitation(const TCustomInvitation&) = delete;
  TCustomInvitation& operator=(const TCustomInvitation&) = delete;
  virtual ~TCustomInvitation() = default;

  const std::string& PeerLogin() const { return PeerLogin_; }
  const std::string& PeerNick() const { return PeerNick_; }
  // True when the user offers the file.
  bool Sender() const { return Sender_; }
  const std::string& Cookie() const { return Cookie_; }
  const std::string& Key() const { return Key_; }
  TInvitationList* List() const { return List_; }

 protected:
  void SetKey(std::string key) { Key_ = std::move(key); }

 private:
  TInvitationList* List_;
  std::string PeerLogin_, PeerNick_, Cookie_, Key_;
  bool Sender_;
};

class TFileInvitation : public TCustomInvitation {
 public:
  using TCustomInvitation::TCustomInvitation;
  // The application takes a peer's offer into folder (empty: the documents
  // folder); only then does data reach the disk.
  virtual void Accept(const std::filesystem::path& folder) = 0;
  virtual void Decline() = 0;
  virtual void Cancel() = 0;

  uint32_t FileSize = 0;
  // The bare name offered, then the path the data went to.
  std::string FileName;
  // The user's own file, when the user is the sender.
  std::filesystem::path SendPath;
  bool Accepted = false;
  std::filesystem::path TargetFolder;
};

// An offer negotiated with MSNSLP whose data flows in P2P packets.
class TMsn6FileInvitation : public TFileInvitation {
 public:
  TMsn6FileInvitation(TMsnP2PLayer* layer, bool sender, const TMsnStringList& headers, std::string nick,
                      std::string peerLogin);
  ~TMsn6FileInvitation() override;

  void Accept(const std::filesystem::path& folder) override;
  void Decline() override;
  void Cancel() override;
  // Marking the offer started stops its fallback timer.
  void SetStarted();
  // Once the peer has accepted over a switchboard: send there after
  // fallbackMs unless a direct connection starts first.
  void StartFallbackTimer(int fallbackMs);

  const std::string& CallId() const { return CallId_; }
  TMsnStringList Headers;
  bool Cancelled = false;
  bool Started = false;
  bool Finished = false;
  uint32_t ByeIdentifier = 0, ByeAckId = 0;
  uint32_t DataIdentifier = 0;

 private:
  TMsnP2PLayer* Layer_;
  std::string CallId_;
  std::unique_ptr<QTimer> Fallback_;
};

class TInvitationList {
 public:
  TInvitationList() = default;
  TInvitationList(const TInvitationList&) = delete;
  TInvitationList& operator=(const TInvitationList&) = delete;
  ~TInvitationList() { Clear(); }

  // Past this many invitations a peer's new offer is not taken.
  static constexpr size_t kMaxInvitations = 256;

  TCustomInvitation* FindByKey(const std::string& key) const;
  TMsn6FileInvitation* FindByCallId(const std::string& callId) const;
  void AddCallId(const std::string& callId, TMsn6FileInvitation* invitation);
  void RemoveCallId(const std::string& callId);
  // Takes the invitation; none (and it is freed) when its key is taken or the
  // list is full.
  TCustomInvitation* Add(std::unique_ptr<TCustomInvitation> invitation);
  size_t Count() const { return ByKey_.size(); }
  void Clear();

 private:
  std::map<std::string, std::unique_ptr<TCustomInvitation>> ByKey_;
  std::map<std::string, TMsn6FileInvitation*> ByCallId_;
};

}  // namespace yoxa
