#pragma once
// The peer-to-peer layer of the MSN client: the handling of every received
// chunk and complete message (display-picture requests, file offers,
// acknowledgements, session ends) on the transports of
// MsnCustomP2PConnection.h, the requests for peers' MSN objects, and the
// direct connections it opens. Bound to one client; everything runs on the
// UI thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msn/p2p/MsnCustomP2PConnection.h"
#include "msn/p2p/MsnFileTransfer.h"
#include "msn/p2p/MsnInvitation.h"
#include "msn/p2p/MsnP2PMsg.h"
#include "msn/session/MsnCustomClient.h"
#include "msn/session/MsnSwitchboardSession.h"

namespace yoxa {

class TzCustomMsnClient;
class TMsnP2PLayer;
class TMsnCustomP2PDirectConnection;
class TzMsn6DCServer;
class TzMsn6DCClient;

// Runs step once the event loop is back (what must not run inside a socket's
// own callback, such as closing it), unless alive has been cleared by then.
void RunWhenIdle(const std::shared_ptr<bool>& alive, std::function<void()> step);

// Direct connections idle longer than this are closed when the next one to
// the same peer is looked for.
inline constexpr int kDirectIdleSeconds = 180;

// An MSN object (a contact's display picture or emoticon) this client asked
// a peer for, waiting for the data that answers it.
struct TMsnP2PRequest {
  std::string PeerLogin;  // lower case
  uint32_t SessionId = 0;
  std::string CallId;
  std::string MsnObject;
  TP2PInvitaionType Type = itUserTile;
  std::filesystem::path FileName;  // where the data goes
};

// The pending requests, keyed by "peer\tsession id": only the peer asked may
// answer one.
class TMsnP2PRequestList {
 public:
  static constexpr size_t kMaxRequests = 64;
  // False when the key is taken or the list is full.
  bool Add(TMsnP2PRequest request);
  const TMsnP2PRequest* Find(const std::string& peer, uint32_t sessionId) const;
  const TMsnP2PRequest* FindByCallId(const std::string& peer, const std::string& callId) const;
  void Remove(const std::string& peer, uint32_t sessionId);
  size_t Count() const { return Requests_.size(); }

 private:
  std::map<std::string, TMsnP2PRequest> Requests_;
};

struct TMsnP2PSettings {
  // How long an accepted offer waits for a direct connection before its data
  // goes through the switchboard.
  int FallbackMs = 6000;
  // Where accepted files go when the application names no folder; empty: the
  // user's documents folder.
  std::filesystem::path DocumentsFolder;
  // The first port an MSNFTP sender listens on.
  int MsnftpLowestPort = TzMsn6SendFileServer::kLowestPort;
  // The first port a direct-connection listener tries.
  int DirectLowestPort = 6891;
  // The addresses this client advertises for direct connections, blank
  // separated; empty: every non-loopback address of the machine.
  std::string LocalAddresses;
  // A peer lists the addresses and ports to try; no more attempts than this.
  size_t MaxConnectAttempts = 8;
};

class TMsnP2PLayer : public IMsnPeerLayer {
 public:
  // A received name is cut to this many bytes (at a character boundary).
  static constexpr size_t kMaxReceivedNameBytes = 200;

  explicit TMsnP2PLayer(TzCustomMsnClient* client, TMsnP2PSettings settings = {});
  ~TMsnP2PLayer() override;

  TzCustomMsnClient* Client() const { return Client_; }
  const TMsnP2PSettings& Settings() const { return Settings_; }
  TInvitationList& Invitations() { return Invitations_; }
  TMsnP2PRequestList& Requests() { return Requests_; }

  // The user's own offer of a file to a contact, over MSNSLP, or with an
  // invitation message and MSNFTP.
  TMsn6FileInvitation* SendFile(const std::string& login, const std::filesystem::path& file);
  TMsn5FileInvitation* SendFileMsnftp(const std::string& login, const std::filesystem::path& file);
  // Answers the peer's acceptance of the user's MSNFTP offer: listens for it
  // and says where. False when no port could be listened on.
  bool AcceptFileAsSender(TMsnSwitchboardSession* session, TMsn5FileInvitation* invitation);
  // Asks a peer for one of its MSN objects; the data goes to the file the
  // client's OnGetMsnObjFilename names, then OnMsnObjDownloaded fires. False
  // when no file is named or the request list is full.
  bool RequestMsnObject(IMsnP2PConnectionIntf& transport, const std::string& login, const std::string& msnObject,
                        TP2PInvitaionType type);
  bool RequestMsnObject(const std::string& login, const std::string& msnObject, TP2PInvitaionType type);
  // The conversation with a contact (opened when missing).
  TMsnSwitchboardSession* SwitchboardFor(const std::string& login);

  // Reports of a transfer (codes of TMsnFileCode).
  std::function<void(TFileInvitation*, int64_t position)> OnFileProgress;
  std::function<void(TFileInvitation*, int code)> OnFileCancelled;
  std::function<void(TFileInvitation*, int code)> OnFileError;
  // Bad input from a peer, said in words (dropped with no other effect).
  std::function<void(const std::string& peer, const std::string& problem)> OnPeerFault;

  void ReportProgress(TFileInvitation* invitation, int64_t position);
  void ReportCancelled(TFileInvitation* invitation, int code);
  void ReportError(TFileInvitation* invitation, int code);

  // The transport to a peer: the newest direct connection that is up, else
  // its switchboard's (opened when missing).
  IMsnP2PConnectionIntf* TransportFor(const std::string& login);
  TMsnCustomP2PDirectConnection* DirectTransportFor(const std::string& login);
  // Frees closed direct connections once the event loop is back.
  void ScheduleSweep();
  size_t DirectConnectionCount() const { return Listeners_.size() + Connectors_.size(); }
  // A peer's "Listening: true": tries every advertised address and port.
  void ConnectToPeer(const std::string& peer, const TMsnStringList& headers, TMsn6FileInvitation* invitation);
  TMsnP2PConnectionSBSession* SwitchboardTransport(TMsnSwitchboardSession* session);

  void HandleP2PPacket(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                       uint32_t footer, std::string_view data);

  // Sending (each takes the transport and the peer's login).
  void SendP2PMessage(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                      uint32_t footer, const std::string& data);
  void SendSlpResponse(IMsnP2PConnectionIntf& transport, const std::string& peer, int code, const std::string& body,
                       const TMsnStringList& request);
  void SendSessionResponse(IMsnP2PConnectionIntf& transport, const std::string& peer, int code,
                           const TMsnStringList& request);
  TP2PHeader SendSlpBye(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& callId);
  void SendP2PAck(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& received);
  void SendP2PRefusal(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& received);
  void SendTransportRequest(IMsnP2PConnectionIntf& transport, const std::string& peer, const TMsnStringList& request);
  void SendFileClosing(IMsnP2PConnectionIntf& transport, const std::string& peer,
                       const TMsn6FileInvitation& invitation);
  uint32_t NextAckId();

  // IMsnPeerLayer
  void SwitchboardPayload(TMsnSwitchboardSession* session, const std::string& login, const std::string& nick,
                          const std::string& contentType, const TMsnStringList& headers,
                          const std::string& body) override;
  void SwitchboardIdle(TMsnSwitchboardSession* session) override;
  void SwitchboardFreed(TMsnSwitchboardSession* session) override;

 private:
  void ProcessP2PMessage(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                         const std::string& message);
  void HandleInvitationMessage(TMsnSwitchboardSession* session, const std::string& peer, const std::string& nick,
                               const std::string& bodyText);
  void ProcessSlp(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& text);
  void SendMsnObject(IMsnP2PConnectionIntf& transport, const std::string& peer, const TMsnStringList& request);
  // Sends one SLP text as a new message; its header.
  TP2PHeader SendSlpText(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& text);
  void Fault(const std::string& peer, const std::string& problem);
  // The invitation of a Call-ID, when it is an offer with that peer.
  TMsn6FileInvitation* OfferOf(const std::string& callId, const std::string& peer) const;
  bool OpenReceivedFile(TMsn6FileInvitation& invitation, TMsnP2PMsg& message);
  TzMsn6DCServer* OpenListener(const std::string& peer);
  std::string BuildListeningBody(TzMsn6DCServer& listener);
  std::string NetId() const;
  void Sweep();

  TzCustomMsnClient* Client_;
  TMsnP2PSettings Settings_;
  TInvitationList Invitations_;
  TMsnP2PRequestList Requests_;
  std::map<TMsnSwitchboardSession*, std::unique_ptr<TMsnP2PConnectionSBSession>> Switchboards_;
  std::vector<std::unique_ptr<TzMsn6DCServer>> Listeners_;
  std::vector<std::unique_ptr<TzMsn6DCClient>> Connectors_;
  bool SweepScheduled_ = false;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

}  // namespace yoxa
