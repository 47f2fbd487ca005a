/*
 * Publishes the editor's content, either as a new program or as changes to an existing one, and
 * reads the user's programs from the session's store. SendOutProgramInfo is the entry: an empty
 * program id leads through the quota check to PublishNewProgram, any other id to a comparison with
 * the stored values that decides which request is sent. Refusals and results reach the user
 * through the host, and "000" is the only status taken as success. Store access is guarded by
 * ProgramStoresLock, which is not held during the requests made here.
 */
#include "shell/authoring/programedit/ProgramPublishing.h"

#include <mutex>

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/payment/PaymentUnit.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {
namespace {

using TStoreGuard = std::lock_guard<std::recursive_mutex>;

// Throws rather than returning null, so callers can use the reference without a check.
TCustomCommAgent& AgentOf(const TPageSession& session) {
  if (session.Agent == nullptr) throw EYoxaError("publishing a program needs the session's request agent");
  return *session.Agent;
}

// Copies the attributes into a value, so the result stays usable after ProgramStoresLock is
// released, when the node itself may change.
TOwnProgram ProgramOf(const TCommonInfoNode& node) {
  TOwnProgram program;
  program.ProgramId = node.GetAttr("ProgramId");
  program.Name = node.GetAttr("Name");
  program.Description = node.GetAttr("Description");
  program.Keyword = node.GetAttr("Keyword");
  program.NewName = node.GetAttr("NewName");
  program.NewDescription = node.GetAttr("NewDescription");
  program.NewKeyword = node.GetAttr("NewKeyword");
  program.Flag = node.GetAttr("Flag");
  program.Enable = node.GetAttr("Enable");
  program.PictureUrl = node.GetAttr("PictureUrl");
  program.ListenTime = node.GetAttr("ListenTime");
  program.ListenPeople = node.GetAttr("ListenPeople");
  program.Top = node.GetAttr("Top");
  program.WeekTop = node.GetAttr("WeekTop");
  program.PlaceChange = node.GetAttr("PlaceChange");
  program.SongListTimestamp = node.GetAttr("SongListTimestamp");
  return program;
}

// Strips control characters as well as spaces. The cast matters where char is signed: bytes from
// 0x80 up, as in GBK text, would be negative there and would be trimmed as blanks.
std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// Each keyword is encoded by itself before joining, so the separators that JoinKeywords adds are
// not encoded with them.
std::string Utf8Keywords(const TKeywords& keywords) {
  TKeywords encoded;
  for (int i = 0; i < kKeywordCount; ++i) encoded[i] = ToUtf8Param(keywords[i]);
  return JoinKeywords(encoded);
}

int Tell(IProgramPublishHost& host, const char* utf8, uint32_t flags) {
  return host.ShowMessage(Utf8ToGbk(utf8), flags);
}

// The values of one field of the program's stations; request 112 when the
// stations were not fetched in this login.
std::string StationField(const std::string& programId, const char* field, const TPageSession& session,
                         IProgramPublishHost& host) {
  // The lock is held in three short stretches, with the request between the first two. The store
  // is therefore fetched anew each time instead of being kept across the request.
  const std::string userId = SessionUser(session).Id;
  bool fetch = false;
  {
    TStoreGuard guard(ProgramStoresLock);
    const auto programs = SessionOwnPrograms(session);
    if (!programs) return {};
    // The list counts as fetched when its stamp equals the stamp of this session. After one
    // successful fetch, the call for "OwnerId" that follows the one for "StationId" reads the
    // store without a second request.
    fetch = programs->GetProgramSList(userId, programId)->GetAttr("TimeSmp") != SessionStamp.Get();
  }
  if (fetch) {
    host.ShowWaitHint(Utf8ToGbk("正在获取节目电台信息，请稍候..."));
    std::string status;
    AgentOf(session).GetMyStation(programId, status);
    host.CloseWaitHint();
    // On failure the stamp is not written, so the next call asks the server again. The caller sees
    // an empty string, the same as for a program without stations.
    if (status != "000") {
      Tell(host, "从服务器获取节目电台信息失败", kBoxQuestion);
      return {};
    }
    TStoreGuard guard(ProgramStoresLock);
    if (const auto programs = SessionOwnPrograms(session)) {
      programs->GetProgramSList(userId, programId)->SetAttr("TimeSmp", SessionStamp.Get());
    }
  }
  TStoreGuard guard(ProgramStoresLock);
  const auto programs = SessionOwnPrograms(session);
  if (!programs) return {};
  std::string joined;
  // A flag is used instead of testing joined for emptiness, so a first value that is empty keeps
  // its place: an empty value and "7" give "|7". This keeps the station and owner lists aligned by
  // position.
  bool first = true;
  for (TCommonInfoNode* station = programs->GetProgramSList(userId, programId)->GetFirstChild(); station != nullptr;
       station = station->GetNextSibling()) {
    if (!first) joined += '|';
    first = false;
    joined += ToUtf8Param(station->GetAttr(field));
  }
  return joined;
}

// Expects the keywords and the quota to have been checked by SendOutProgramInfo. The checks here
// run before the wait hint opens, so a refusal sends nothing and has no hint to close.
void PublishNewProgram(TEditorContent& content, const TPageSession& session, IProgramPublishHost& host) {
  const TEditorTexts& texts = content.Texts;
  const std::string songList = JoinSongIds(content.SongIds);
  if (texts.Name.empty() || texts.Description.empty()) {
    Tell(host, "节目名称、节目介绍均不能为空，，请检查数据", kBoxQuestion);
    return;
  }
  if (const std::string refusal = SongCountRefusal(content.SongIds.size()); !refusal.empty()) {
    host.ShowMessage(refusal, kBoxQuestion);
    return;
  }
  if (NameTakenByOtherProgram(ReadOwnPrograms(session), content.ProgramId, texts.Name)) {
    Tell(host, "您已经存在该名称的节目，请重新输入节目名称", kBoxQuestion);
    return;
  }
  host.ShowWaitHint(Utf8ToGbk("正在提交节目信息，请稍候..."));
  std::string status;
  std::string programId;
  // The small picture's address goes before the big one here, the reverse of the stored
  // "big|small" pair. Both are strings, so the compiler would not notice a swap.
  AgentOf(session).CreateProgram(texts.Name, "0", songList, content.JingleUrl, content.SmallPictureUrl,
                                 content.BigPictureUrl, Utf8Keywords(texts.Keywords), texts.Description, status,
                                 programId);
  host.CloseWaitHint();
  if (status != "000") {
    Tell(host, "网络出现故障，您的新节目发布失败，请检查网络", kBoxQuestion);
    return;
  }
  // The page learns the new id first, then the lists are refreshed, and the success message comes
  // last. The id is used only after the status has been checked.
  host.NewProgramPublished(programId, texts.Name);
  // The my-music page lists the new program as well.
  host.RefreshMyPrograms();
  Tell(host, "您的新节目已经成功发布", kBoxQuestion);
}

}  // namespace

// Gives an empty vector when there is no store or no user, which callers cannot tell from a user
// without programs. The result is a snapshot taken under the lock.
std::vector<TOwnProgram> ReadOwnPrograms(const TPageSession& session) {
  std::vector<TOwnProgram> programs;
  const std::string userId = SessionUser(session).Id;
  TStoreGuard guard(ProgramStoresLock);
  const auto store = SessionOwnPrograms(session);
  if (!store || userId.empty()) return programs;
  for (TCommonInfoNode* node = store->GetFirstChild(store->GetProgramInfoList(userId)); node != nullptr;
       node = node->GetNextSibling()) {
    programs.push_back(ProgramOf(*node));
  }
  return programs;
}

// Looks the record up by the id of the user's list followed by the program id. An empty program id
// is refused first, as the key would otherwise be the list's own id.
std::optional<TOwnProgram> ReadOwnProgram(const TPageSession& session, const std::string& programId) {
  const std::string userId = SessionUser(session).Id;
  TStoreGuard guard(ProgramStoresLock);
  const auto store = SessionOwnPrograms(session);
  if (!store || userId.empty() || programId.empty()) return std::nullopt;
  TCommonInfoNode* node = nullptr;
  if (!store->FindById(store->GetProgramInfoList(userId)->GetId() + programId, node) || node == nullptr) {
    return std::nullopt;
  }
  return ProgramOf(*node);
}

int32_t CountPrograms(const TPageSession& session) { return static_cast<int32_t>(ReadOwnPrograms(session).size()); }

// The comparison is strict: with a service value of 3, a user with 2 programs may add one and a
// user with 3 may not. Choosing to pay still returns false, so this attempt to publish ends and
// has to be started again. In the partner edition, a state other than 1 or 2 is refused without a
// message.
bool CheckProgramQuota(const TPageSession& session, IProgramPublishHost& host) {
  TService service;
  FindUserService(SessionUser(session), 1, service);
  if (CountPrograms(session) < service.Value) return true;
  if (host.IsPartnerEdition()) {
    if (service.State == 1) {
      // 6 is the message box's answer for Yes.
      if (Tell(host, "您需要交费才能建更多的节目，\n\r现在就交费吗？", kBoxYesNoQuestion) == 6) host.StartPayment();
    } else if (service.State == 2) {
      Tell(host, "您不能再建更多的节目了！", kBoxInformation);
    }
  } else {
    Tell(host, "您不能再建更多的节目了！", kBoxInformation);
  }
  return false;
}

std::string GetProgramStationIds(const std::string& programId, const TPageSession& session, IProgramPublishHost& host) {
  return StationField(programId, "StationId", session, host);
}

std::string GetProgramOwnerIds(const std::string& programId, const TPageSession& session, IProgramPublishHost& host) {
  return StationField(programId, "OwnerId", session, host);
}

// The agent is obtained first, so a session without one throws before any message is shown. Every
// refusal returns before a change is sent, and the host's lists are refreshed only after success.
void SendOutProgramInfo(TEditorContent& content, const TPageSession& session, IProgramPublishHost& host) {
  TCustomCommAgent& agent = AgentOf(session);
  if (const std::string refusal = CheckKeywords(content.Texts); !refusal.empty()) {
    host.ShowMessage(refusal, kBoxInformation);
    return;
  }
  const std::string programId = TrimBlanks(content.ProgramId);
  if (programId.empty()) {
    if (CheckProgramQuota(session, host)) PublishNewProgram(content, session, host);
    return;
  }
  const TEditorTexts& texts = content.Texts;
  const std::optional<TOwnProgram> record = ReadOwnProgram(session, programId);
  // A program missing from the store is compared through a null record instead of being refused.
  const TProgramShownValues stored = ShownProgramValues(record ? &*record : nullptr);
  const std::string rawKeywords = JoinKeywords(texts.Keywords);
  std::string songList = JoinSongIds(content.SongIds);
  // The raw keywords are compared, not the encoded ones, because the stored value is not encoded.
  // Pictures and jingle take no part in the comparison, so changing only those counts as no
  // change.
  const bool textsUnchanged =
      texts.Name == stored.Name && texts.Description == stored.Description && stored.Keyword == rawKeywords;
  const std::string cachedList = agent.GetCachedProgramSongList(programId);
  if (textsUnchanged && songList == cachedList) {
    Tell(host, "数据没有改变，不需要提交更改", kBoxInformation);
    return;
  }
  if (texts.Name.empty() || texts.Description.empty()) {
    Tell(host, "节目名称、节目介绍均不能为空，，请检查数据", kBoxInformation);
    return;
  }
  if (const std::string refusal = SongCountRefusal(content.SongIds.size()); !refusal.empty()) {
    host.ShowMessage(refusal, kBoxInformation);
    return;
  }
  const std::string utf8Keywords = Utf8Keywords(texts.Keywords);
  if (NameTakenByOtherProgram(ReadOwnPrograms(session), programId, texts.Name)) {
    Tell(host, "您已经存在该名称的节目，请重新输入节目名称", kBoxInformation);
    return;
  }
  // An unchanged list is not sent again.
  if (songList == agent.GetCachedProgramSongList(programId)) songList.clear();
  std::string stationIds;
  std::string ownerIds;
  // Station and owner ids accompany a changed song list only. With the list cleared above they
  // stay empty, and no station request is made for a change of texts.
  if (!songList.empty()) {
    stationIds = GetProgramStationIds(programId, session, host);
    ownerIds = GetProgramOwnerIds(programId, session, host);
  }
  host.ShowWaitHint(Utf8ToGbk("正在提交修改信息，请稍候..."));
  std::string status;
  // With unchanged texts only the song list can differ, so the smaller request is enough. Note the
  // argument order: stations before owners here, owners before stations in UpdateProgram.
  if (textsUnchanged) {
    agent.UpdateStationProgram(stationIds, ownerIds, songList, texts.Name, programId, status);
  } else {
    // DiffKeywords works on both strings in place, so it gets copies that start as the full old
    // and new lists. The complete new list is sent as well, in utf8Keywords.
    std::string removed = stored.Keyword;
    std::string added = rawKeywords;
    DiffKeywords(removed, added);
    agent.UpdateProgram(programId, texts.Name, ToUtf8Param(added), ToUtf8Param(removed), ownerIds, stationIds, songList,
                        utf8Keywords, texts.Description, "0", status);
  }
  host.CloseWaitHint();
  if (status != "000") {
    Tell(host, "因为网络传输出现问题，您的修改请求没有提交成功", kBoxInformation);
    return;
  }
  host.RefreshMyPrograms();
  Tell(host, "您的发布已经提交成功！", kBoxInformation);
}

}  // namespace yoxa
