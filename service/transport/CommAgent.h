#pragma once
// The request agent: the client side of the music service's protocol, one
// method per server request, each a fixed frame around the agent's transport.
// The frame serialises the agent's requests under its lock, drops a request
// that belongs to an earlier login, refuses to send without a session, builds
// the address from the host the login named and copies the rolling key and
// session token back from the transport after every request.
//
// Methods that "raise" throw EYoxaStatusError with the status; methods with an
// out status return it there ("-1" when nothing was sent).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "service/transport/CommReplies.h"
#include "service/transport/CommTool.h"

namespace yoxa {

// Paths of the requests (the service's request index).
namespace CommPath {
inline constexpr const char* GetProgramSongs = "/q7v/101.q";
inline constexpr const char* GetStations = "/q7v/102.q";
inline constexpr const char* SearchStations = "/q7v/105.q";
inline constexpr const char* GetStationPrograms = "/q7v/103_pv2.0.q";
inline constexpr const char* DedicateSong = "/q7v/107_pv2.0.q";
inline constexpr const char* GetSongUrls = "/q7v/109.q";
inline constexpr const char* GetSelfInfo = "/q7v/125.q";
inline constexpr const char* UpdateSelfInfo = "/q7v/126.q";
inline constexpr const char* GetPrograms = "/q7v/160_pv2.0.q";
inline constexpr const char* GetSongsByIds = "/q7v/161.q";
inline constexpr const char* GetHotSongs = "/q7v/162.q";
inline constexpr const char* SearchPrograms = "/q7v/163_pv2.0.q";
inline constexpr const char* SendChat = "/q7v/201_pv2.0.q";
inline constexpr const char* ReceiveChat = "/q7v/202.q";
inline constexpr const char* ReportSong = "/q7v/203.q";
inline constexpr const char* ReportListening = "/q7v/301.q";
inline constexpr const char* SetSongBlacklisted = "/q7v/302.q";
inline constexpr const char* Logout = "/q7v/502.q";
inline constexpr const char* GetUserServices = "/q7v/504_pv1.4.q";
inline constexpr const char* GetOnlineUsers = "/q7v/505_pv1.1.q";
inline constexpr const char* GetUserProfile = "/q7v/513_pv1.7.q";
inline constexpr const char* SendRecommendation = "/q7v/514.q";
inline constexpr const char* GetBuddyStatus = "/q7v/601.q";
inline constexpr const char* GetBuddyGroups = "/q7v/602.q";
inline constexpr const char* AddBuddyGroup = "/q7v/603.q";
inline constexpr const char* DeleteBuddy = "/q7v/604.q";
inline constexpr const char* GetBuddies = "/q7v/605.q";
inline constexpr const char* RenameBuddyGroup = "/q7v/606.q";
inline constexpr const char* DeleteBuddyGroup = "/q7v/607.q";
inline constexpr const char* MoveBuddy = "/q7v/608.q";
inline constexpr const char* SearchUsers = "/q7v/609.q";
inline constexpr const char* GetSongPageUrl = "/q7v/702.q";
inline constexpr const char* GetScrollMessages = "/q7v/703.q";
inline constexpr const char* CreateProgram = "/q7v/110_pv2.0.q";
inline constexpr const char* UpdateProgram = "/q7v/111_pv2.0.q";
inline constexpr const char* GetMyStation = "/q7v/112.q";
inline constexpr const char* UpdateStationProgram = "/q7v/119_pv2.0.q";
inline constexpr const char* GetMyPrograms = "/q7v/120_pv1.2.q";
inline constexpr const char* GetProgramSongList = "/q7v/121.q";
inline constexpr const char* GetProgramSongListFiles = "/q7v/122.q";
inline constexpr const char* GetUploadServer = "/q7v/506.q";
inline constexpr const char* SetProgramPicture = "/q7v/508.q";
inline constexpr const char* SetUserPicture = "/q7v/509.q";
inline constexpr const char* AddUploadedSong = "/q7v/516_pv2.0.q";
inline constexpr const char* UpdateUploadedSong = "/q7v/517.q";
inline constexpr const char* DeleteUploadedSong = "/q7v/518.q";
inline constexpr const char* GetUploadedSongs = "/q7v/519.q";
}  // namespace CommPath

class TCustomCommAgent {
 public:
  virtual ~TCustomCommAgent();
  TCustomCommAgent(const TCustomCommAgent&) = delete;
  TCustomCommAgent& operator=(const TCustomCommAgent&) = delete;

  std::unique_ptr<TCustomCommTool> Tool;
  TStringList Reply;
  std::string Key;
  std::string Session;
  std::string Host;
  std::string SongServerBase;
  // The account the agent speaks for, as the login gave it: the id its own
  // requests carry, the nickname its chat and recommendations name (its own
  // record's, once request 504 has read it or 126 changed it) and
  // whether it is the guest.
  std::string UserId;
  std::string NickName;
  bool IsGuest = false;
  std::mutex Lock;

  // Throws EConvertError "ServerKey must be num!" for a text that is no number.
  void SetKey(const std::string& key);
  void SetSession(const std::string& session);

  // ---- Session requests ----
  // The login over TLS; returns the user id. Throws EYoxaStatusError "999" (no
  // exchange) or the service's refusal, EYoxaError for a plain login address,
  // EConvertError for a key that is no number, EFormatError for a short reply.
  std::string Login(const std::string& loginName, const std::string& password);
  void Logout(const std::string& userId);
  std::string GetServerStatus();
  std::string CheckLoginName(const std::string& loginName);
  std::string RegisterAccount(const std::string& loginName, const std::string& password, const std::string& eMail,
                              const std::string& nickName);

  // ---- Songs, programs, stations ----
  void GetProgramSongs(const std::string& programId, const std::string& stationId, TSongInfoList& songs,
                       const std::string& userId);
  void GetSongsByIds(const std::string& userId, const std::string& songIds, TSongInfoList& songs);
  void GetStationPrograms(const std::string& stationId, const std::string& userId, TProgramInfoList& programs);
  void GetPrograms(const std::string& userId, const std::string& f, TProgramInfoList& programs,
                   const std::string& programIds, const std::string& o);
  void SearchPrograms(const std::string& userId, const std::string& searchText, TProgramInfoList& programs);
  void GetStations(const std::string& userId, const std::string& f, int32_t st, TStationInfoList& stations, bool search,
                   int32_t r, int32_t s, const std::string& o);
  void GetSongUrls(const std::string& songIds, std::string& base, std::string& status, std::string& paths);
  void GetHotSongs(std::string& ids, std::string& status);
  void GetSongPageUrl(std::string& status);
  void ReportListening(const std::string& userId, const std::string& stationId, int32_t reason, int32_t seconds,
                       const std::string& songId, const std::string& djId, const std::string& programId);
  void SetSongBlacklisted(const std::string& userId, const std::string& songId, int32_t operation);
  void ReportSong(const std::string& userId, const std::string& songId, const std::string& reasons,
                  const std::string& comment);
  // "1" when the dedication was taken, empty otherwise.
  std::string DedicateSong(const std::string& userId, const TLeaveWord& dedication);

  // ---- Users, chat, news ----
  // True when request 201 took the text. False when nothing was sent (no
  // session, or a login came between); raises on a refusal or a failed
  // exchange, which leave the session as it was: the caller keeps the
  // messages and sends them again.
  bool SendChat(const std::string& messageText);
  void ReceiveChat(const std::string& userId, std::string& lastId, TReceiveChatInfoList& messages);
  void GetScrollMessages(const std::string& userId, std::string& stamp, TScrollMsgInfoList& items);
  void GetUserServices(TUserInfo& user);
  void GetUserProfile(const std::string& userId, const std::string& profileUserId, TProgramCommentList& comments,
                      TProgramInfoList& programs, TUserInfo& user);
  void GetSelfInfo(TUserInfo& user, std::string& status);
  void UpdateSelfInfo(const TUserInfo& newDetails, TUserInfo& target, std::string& status);
  void GetOnlineUsers(const std::string& userId, const std::string& ss, std::string& stamp, TUserInfoList& users,
                      int32_t r, int32_t st);
  void SearchUsers(const std::string& userId, TUserInfoList& users, int32_t rc, int32_t st, const std::string& s,
                   const std::string& f);
  void SendRecommendation(const std::string& title, const std::string& receivers, const std::string& senderNickName,
                          const std::string& kind, const std::string& itemId, const std::string& protocolVersion,
                          const std::string& sender, std::string& status);

  // ---- Friends (updates for the buddy node stores) ----
  void GetBuddies(const std::string& userId, const std::string& stamp, std::vector<TUserUrlInfo>& pictures,
                  TCommonUpdateRecordList& updates);
  void GetBuddyStatus(const std::string& userId, const std::string& stamp, TCommonUpdateRecordList& profiles,
                      TCommonUpdateRecordList& states);
  void GetBuddyGroups(const std::string& userId, const std::string& stamp, TCommonUpdateRecordList& updates);
  // The new group's id; empty when the service answered "010".
  std::string AddBuddyGroup(const std::string& userId, const std::string& groupName);
  void RenameBuddyGroup(const std::string& userId, const std::string& groupId, const std::string& newName);
  void DeleteBuddyGroup(const std::string& userId, const std::string& groupId);
  void DeleteBuddy(const std::string& userId, const std::string& ownNickName, const std::string& buddyId);
  void MoveBuddy(const std::string& userId, const std::string& buddyId, const std::string& groupId);

  // ---- Files, uploads and pictures ----
  // A plain download into the file under the agent's lock, for any session or
  // none; raises the transport's error (the old file then stays whole).
  void DownloadFile(const std::string& url, const std::string& fileName, bool unpack);
  // Downloads a song-list file as the service packs it and rewrites the file
  // as a song-list file of its ids; returns the ids. Never raises: a failed
  // download returns nothing and leaves the file as it was.
  std::string DownloadSongListIds(const std::string& url, const std::string& fileName);
  // Request 122: the base address and the "|"-joined song-list file names.
  void GetProgramSongListFiles(const std::string& programIds, std::string& names, std::string& status,
                               std::string& base);
  // Requests 519, 516, 517, 518: the status, every error swallowed.
  std::string GetUploadedSongs(TSongInfoList& songs);
  std::string AddUploadedSong(const TSongInfo& song);
  std::string UpdateUploadedSong(const TSongInfo& song);
  std::string DeleteUploadedSong(const std::string& songId);
  // Request 506: the upload password; "-1" when no upload can be made.
  std::string GetUploadServer();
  // Requests 508 and 509: the status.
  std::string SetProgramPicture(const std::string& programId, const std::string& pictureUrl);
  std::string SetUserPicture(const std::string& pictureUrl);

  // ---- Own programs ----
  // The login's job: the stores when they do not exist yet, then once per
  // login the own programs (request 120).
  void SyncMyPrograms();
  // A program's song list, asked of the service at most once per login.
  std::string GetCachedProgramSongList(const std::string& programId);
  void GetMyPrograms(std::string& status);
  void GetProgramSongList(const std::string& programId, std::string& status);
  void CreateProgram(const std::string& name, const std::string& type, const std::string& songList,
                     const std::string& jingleUrl, const std::string& smallPictureUrl, const std::string& bigPictureUrl,
                     const std::string& keywords, const std::string& description, std::string& status,
                     std::string& programId);
  void UpdateProgram(const std::string& programId, const std::string& name, const std::string& ny,
                     const std::string& oy, const std::string& ti, const std::string& si, const std::string& songList,
                     const std::string& keywords, const std::string& description, const std::string& type,
                     std::string& status);
  void UpdateStationProgram(const std::string& stationId, const std::string& ti, const std::string& songList,
                            const std::string& programName, const std::string& programId, std::string& status);
  void GetMyStation(const std::string& programId, std::string& status);

 protected:
  TCustomCommAgent();

 private:
  // One request of the frame. The parameters are added to the transport in
  // order; onReply runs with the status while the lock is held. False when
  // the frame gave up (a newer login, or no session): nothing was sent.
  struct TRequest {
    const char* Path = "";
    const char* Flag = "1";
    std::string UserId;
    bool WithAgentSession = false;
    std::vector<std::pair<std::string, std::string>> Params;
    // False: a failure of this request ends nothing but the request
    // (TCustomCommTool::FailureEndsSession).
    bool FailureEndsSession = true;
  };
  bool RunRequest(int32_t generation, const TRequest& request,
                  const std::function<void(const std::string& status)>& onReply);
  std::string PostFormWithoutSession(const std::string& url, const TStringList& lines);
};

// The agent over plain HTTP: every request of the session.
class THttpCommAgent : public TCustomCommAgent {
 public:
  THttpCommAgent();
};

// The agent over TLS: the login only.
class THttpsCommAgent : public TCustomCommAgent {
 public:
  THttpsCommAgent();
};

// A status other than "000" as the error of a raising request.
void RaiseCommStatus(const std::string& status);
// "000" is success and the service's "010" is dropped silently; anything else raises.
void RaiseCommStatusUnless010(const std::string& status);
// A value the service takes as UTF-8.
std::string ToUtf8Param(const std::string& gbk);

// The agent of the logged-in session and the agent for requests without one.
extern std::unique_ptr<THttpCommAgent> CommAgent;
extern std::unique_ptr<THttpCommAgent> SessionlessCommAgent;
// Created before the start-up configuration runs, freed at the end of the program.
void CreateCommAgents();
void FreeCommAgents();

}  // namespace yoxa
