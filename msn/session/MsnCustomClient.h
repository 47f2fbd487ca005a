#pragma once
// The base of the program's messaging clients (login, server address, proxy,
// screen name, connection events) and the MSN client built on it: the
// transaction, session and message id counters, the display picture, the
// address under which the server sees the user, and the published events,
// each fired by a virtual operation that the sessions call. The library's
// wide texts (nicks, screen names, messages) are held as UTF-8.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "msn/core/IMCommonU.h"
#include "msn/net/zConnection.h"
#include "msn/session/MsnContactList.h"
#include "msn/session/MsnSettings.h"
#include "msn/session/zMsnProtocol.h"

namespace yoxa {

class TMsnNotificationSession;
class TMsnSwitchboardSession;
class TCustomInvitation;  // peer-to-peer invitations hook here
class IMsnPeerLayer;
enum TP2PInvitaionType { itUserTile, itEmoticon, itFile };

class TzCustomImClient {
 public:
  using TNotify = std::function<void(TzCustomImClient* sender)>;
  using TOnRecveive = std::function<void(TzCustomImClient* sender, const char* buffer, size_t length)>;

  TzCustomImClient() = default;
  TzCustomImClient(const TzCustomImClient&) = delete;
  TzCustomImClient& operator=(const TzCustomImClient&) = delete;
  virtual ~TzCustomImClient() = default;

  const std::string& LoginID() const { return LoginID_; }
  virtual void SetLoginID(const std::string& value);
  // Kept in memory only; never logged.
  const std::string& LoginPass() const { return LoginPass_; }
  virtual void SetLoginPass(const std::string& value) { LoginPass_ = value; }
  virtual void SetScreenName(const std::string& value) { ScreenName_ = value; }
  virtual std::string GetScreenName() const { return ScreenName_; }

  std::string Host;
  uint16_t Port = 0;
  TzProxySettings Proxy;

  // A session of the client ended by an error of its own (a payload above
  // the receive cap, a peer that floods the buffer) or of its socket: the
  // connection, the code (TzCustomConnection's kReceiveBufferFull ... or the
  // socket layer's) and what went wrong. The session's disconnection follows.
  using TConnectionErrorEvent = std::function<void(TzCustomImClient* sender, TzCustomConnection* connection, int code,
                                                   const std::string& message)>;

  TOnRecveive OnDataRecv, OnDataSent;
  TNotify OnDisconnected, OnConnectError;
  TConnectionErrorEvent OnConnectionError;

  virtual void DoDataRecv(const char* buffer, size_t length) {
    if (OnDataRecv) OnDataRecv(this, buffer, length);
  }
  virtual void DoDataSent(const char* buffer, size_t length) {
    if (OnDataSent) OnDataSent(this, buffer, length);
  }
  virtual void DoDisconnected() {
    if (OnDisconnected) OnDisconnected(this);
  }
  virtual void DoConnectError() {
    if (OnConnectError) OnConnectError(this);
  }
  virtual void DoConnectionError(TzCustomConnection* connection, int code, const std::string& message) {
    if (OnConnectionError) OnConnectionError(this, connection, code, message);
  }

 protected:
  std::string LoginID_;
  std::string LoginPass_;
  std::string ScreenName_;
};

class TzCustomMsnClient : public TzCustomImClient {
 public:
  // Codes of OnProtocolError beside the server's own error numbers.
  static constexpr int kErrorLoggedInElsewhere = 22223;  // "OUT OTH"
  static constexpr int kErrorServerShutdown = 22224;     // "OUT SSD"
  static constexpr int kErrorPassportRefused = 911;      // Passport 401
  // The login could not be finished: Passport failed other than by a refusal,
  // or the login took longer than the settings allow.
  static constexpr int kErrorLoginFailed = 22225;

  explicit TzCustomMsnClient(TMsnSettings settings = MsnSettings());

  void SetLoginID(const std::string& value) override;

  std::string NextTransactionId();
  uint32_t NextSessionId();
  uint32_t NextMessageId();
  // Tests start the counters near their wrap.
  void SetTransactionCounter(uint32_t value) { TransactionCounter_ = value; }
  void SetSessionCounter(uint32_t value) { SessionCounter_ = value; }

  void SetDisplayPicture(const std::string& fileName);
  const std::string& DisplayPictureFile() const { return DisplayPictureFile_; }
  const std::string& DisplayPictureObject() const { return DisplayPictureObject_; }
  TConnectivity GetConnectivity() const;

  TMsnNotificationSession* NotificationSession() const { return Session_; }
  const TMsnSettings& Settings() const { return Settings_; }
  TMsnSettings& Settings() { return Settings_; }

  bool AccountVerified = false;
  std::string LocaleId;
  std::string ClientIP, ClientPort;
  bool ABCHMigrated = false;
  // The peer-to-peer layer (display pictures, file offers); none: a
  // switchboard ignores P2P data and invitation messages.
  IMsnPeerLayer* PeerLayer = nullptr;
  // The client's own layer, back in place when another one goes.
  IMsnPeerLayer* DefaultPeerLayer = nullptr;

  // The published events (sender is always the client).
  std::function<void(TzCustomMsnClient*, const std::string& id, const std::string& oldSN, const std::string& newSN)>
      OnUserScreenNameChanged;
  std::function<void(TzCustomMsnClient*, TMSNStatus, const std::string& id, const std::string& nick, bool initial)>
      OnUserStatusChanged;
  std::function<void(TzCustomMsnClient*, TMsnSwitchboardSession*, const std::string& fromId,
                     const std::string& shortcut, const std::string& msnObj)>
      OnUserCustomEmoticon;
  std::function<void(TzCustomMsnClient*, TMSNStatus)> OnSelfStatusChanged;
  std::function<void(TzCustomMsnClient*, const std::string& info, const std::string& actionUrl,
                     const std::string& iconUrl)>
      OnMsnAlert;
  std::function<void(TzCustomMsnClient*, const std::string& id, bool blocked)> OnUserBlockStatusChanged;
  std::function<void(TzCustomMsnClient*, const std::string& id)> OnUserOffline;
  std::function<void(TzCustomMsnClient*)> OnSelfOffline;
  std::function<void(TzCustomMsnClient*, const char*, size_t)> OnSBSessionDataRecv, OnSBSessionDataSent;
  std::function<void(TzCustomMsnClient*)> OnSBSessionDisconnected;
  // The chat texts (UTF-8) of a conversation that closed because nobody
  // joined it: they never reached anyone.
  std::function<void(TzCustomMsnClient*, TMsnSwitchboardSession*, const std::vector<std::string>& texts)>
      OnSBTextsNotSent;
  std::function<void(TzCustomMsnClient*, TMsnSwitchboardSession*, const std::string& msg, const std::string& id,
                     const std::string& nick, const TFont& font)>
      OnMsgReceived;
  std::function<void(TzCustomMsnClient*, TMSNContactListType)> OnServerListRecv;
  std::function<void(TzCustomMsnClient*, int errorCode, uint32_t tid)> OnProtocolError;
  std::function<void(TzCustomMsnClient*, const std::string& id, const std::string& nick, const std::string& groupId,
                     uint32_t tid)>
      OnAddContact;
  std::function<void(TzCustomMsnClient*, const TMsnStringList& headers, const TMsnStringList& body)> OnMsg;
  std::function<void(TzCustomMsnClient*, const std::string& id, const std::string& nick)> OnAddedYou;
  std::function<void(TzCustomMsnClient*, TCustomInvitation*)> OnInvited;
  std::function<void(TzCustomMsnClient*, const std::string& fromId, const std::string& objStr, TP2PInvitaionType)>
      OnMsnObjDownloaded;
  std::function<void(TzCustomMsnClient*, const std::string& objStr, std::string& fileName)> OnGetMsnObjFilename;
  std::function<void(TzCustomMsnClient*, const std::string& logStr)> OnLog;  // published, never fired

  virtual void DoUserCustomEmoticon(TMsnSwitchboardSession* session, const std::string& fromId,
                                    const std::string& shortcut, const std::string& msnObj) {
    if (OnUserCustomEmoticon) OnUserCustomEmoticon(this, session, fromId, shortcut, msnObj);
  }
  virtual void DoUserScreenNameChanged(const std::string& id, const std::string& oldSN, const std::string& newSN) {
    if (OnUserScreenNameChanged) OnUserScreenNameChanged(this, id, oldSN, newSN);
  }
  virtual void DoUserStatusChanged(TMSNStatus status, const std::string& id, const std::string& nick, bool initial) {
    if (OnUserStatusChanged) OnUserStatusChanged(this, status, id, nick, initial);
  }
  virtual void DoSelfStatusChanged(TMSNStatus status) {
    if (OnSelfStatusChanged) OnSelfStatusChanged(this, status);
  }
  virtual void DoMsnAlert(const std::string& info, const std::string& actionUrl, const std::string& iconUrl) {
    if (OnMsnAlert) OnMsnAlert(this, info, actionUrl, iconUrl);
  }
  virtual void DoUserBlockStatusChanged(const std::string& id, bool blocked) {
    if (OnUserBlockStatusChanged) OnUserBlockStatusChanged(this, id, blocked);
  }
  virtual void DoUserOffline(const std::string& id) {
    if (OnUserOffline) OnUserOffline(this, id);
  }
  virtual void DoSelfOffline() {
    if (OnSelfOffline) OnSelfOffline(this);
  }
  virtual void DoSBSessionDataRecv(const char* buffer, size_t length) {
    if (OnSBSessionDataRecv) OnSBSessionDataRecv(this, buffer, length);
  }
  virtual void DoSBSessionDataSent(const char* buffer, size_t length) {
    if (OnSBSessionDataSent) OnSBSessionDataSent(this, buffer, length);
  }
  virtual void DoSBSessionDisconnected() {
    if (OnSBSessionDisconnected) OnSBSessionDisconnected(this);
  }
  virtual void DoSBTextsNotSent(TMsnSwitchboardSession* session, const std::vector<std::string>& texts) {
    if (OnSBTextsNotSent) OnSBTextsNotSent(this, session, texts);
  }
  virtual void DoMsgReceived(TMsnSwitchboardSession* session, const std::string& msg, const std::string& id,
                             const std::string& nick, const TFont& font) {
    if (OnMsgReceived) OnMsgReceived(this, session, msg, id, nick, font);
  }
  virtual void DoServerListRecv(TMSNContactListType type) {
    if (OnServerListRecv) OnServerListRecv(this, type);
  }
  virtual void DoProtocolError(int errorCode, uint32_t tid) {
    if (OnProtocolError) OnProtocolError(this, errorCode, tid);
  }
  virtual void DoAddContact(const std::string& id, const std::string& nick, const std::string& groupId, uint32_t tid) {
    if (OnAddContact) OnAddContact(this, id, nick, groupId, tid);
  }
  virtual void DoMsg(const TMsnStringList& headers, const TMsnStringList& body) {
    if (OnMsg) OnMsg(this, headers, body);
  }
  virtual void DoAddedYou(const std::string& id, const std::string& nick) {
    if (OnAddedYou) OnAddedYou(this, id, nick);
  }
  virtual void DoInvited(TCustomInvitation* invitation) {
    if (OnInvited) OnInvited(this, invitation);
  }
  virtual void DoFileProgress() {}
  virtual void DoFileError() {}
  virtual void DoFileCancelled() {}
  virtual void DoMsnObjDownloaded(const std::string& fromId, const std::string& objStr, TP2PInvitaionType type) {
    if (OnMsnObjDownloaded) OnMsnObjDownloaded(this, fromId, objStr, type);
  }
  void DoGetMsnObjFilename(const std::string& objStr, std::string& fileName) {
    if (OnGetMsnObjFilename) OnGetMsnObjFilename(this, objStr, fileName);
  }

 protected:
  TMsnNotificationSession* Session_ = nullptr;  // owned by TzMSNClient
  TMsnSettings Settings_;
  std::string DisplayPictureFile_;
  std::string DisplayPictureObject_;

 private:
  uint32_t TransactionCounter_ = 1;
  uint32_t SessionCounter_ = 5;
  uint32_t MessageCounter_ = 5;
};

}  // namespace yoxa
