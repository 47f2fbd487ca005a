#pragma once
// The records that carry service data between the request agent and the pages,
// and the global state of the running client (install folder, current user,
// edition, server endpoints, shared pictures, flags and the two shared locks).
//
// Texts are GBK bytes unless a field says otherwise. A record copied by value
// gets its own copy of every picture and every owned list, so a copy that
// outlives its source never shares a bitmap that a picture worker still fills.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/Params.h"
#include "service/Picture.h"

namespace yoxa {

// A picture owned by a record. It behaves as a TPictureRef (assign one to it,
// test it, dereference it, hand it on); copying the record copies the picture,
// moving the record moves it.
class TOwnedPicture : public TPictureRef {
 public:
  TOwnedPicture() = default;
  TOwnedPicture(std::nullptr_t) {}
  // Adopts the picture itself: the record then holds the caller's picture.
  TOwnedPicture(TPictureRef picture) : TPictureRef(std::move(picture)) {}
  TOwnedPicture(const TOwnedPicture& other) : TPictureRef(ClonePicture(other)) {}
  TOwnedPicture(TOwnedPicture&&) noexcept = default;
  TOwnedPicture& operator=(const TOwnedPicture& other) {
    if (this != &other) {
      TPictureRef::operator=(ClonePicture(other));
    }
    return *this;
  }
  TOwnedPicture& operator=(TOwnedPicture&&) noexcept = default;
  TOwnedPicture& operator=(TPictureRef picture) {
    TPictureRef::operator=(std::move(picture));
    return *this;
  }
  TOwnedPicture& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  ~TOwnedPicture() = default;
};

// A list that owns its records: each element is allocated on its own and freed
// with the list. Copying the list copies every record.
template <class T>
class TOwnedList : public std::vector<std::unique_ptr<T>> {
 public:
  using TBase = std::vector<std::unique_ptr<T>>;
  TOwnedList() = default;
  TOwnedList(const TOwnedList& other) : TBase() { CopyFrom(other); }
  TOwnedList(TOwnedList&&) noexcept = default;
  TOwnedList& operator=(const TOwnedList& other) {
    if (this != &other) {
      TOwnedList copy(other);
      TBase::swap(copy);
    }
    return *this;
  }
  TOwnedList& operator=(TOwnedList&&) noexcept = default;
  ~TOwnedList() = default;

  // Appends a record and returns it.
  T& Add(T item = T()) {
    this->push_back(std::make_unique<T>(std::move(item)));
    return *this->back();
  }
  T& Add(std::unique_ptr<T> item) {
    this->push_back(std::move(item));
    return *this->back();
  }

 private:
  void CopyFrom(const TOwnedList& other) {
    this->reserve(other.size());
    for (const auto& item : other) {
      this->push_back(item ? std::make_unique<T>(*item) : nullptr);
    }
  }
};

// One named text of a record: an item of a node-store record (stored as an
// attribute) and a field of a record database (stored in header order). Both
// stores use this one record.
struct TCommonItem {
  std::string Name;
  std::string Value;
};
using TCommonItemArray = std::vector<TCommonItem>;

// One song.
struct TSongInfo {
  std::string Id;       // "Jingle" and "StationJingle" mark jingles of program lists
  std::string FileUrl;  // relative to the song server's base, or a local file
  std::string Name;
  std::string Singer;
  std::string PictureUrl;
  std::string AlbumId;  // the text after the picture address in the song lists
  std::string Album;
  std::string Description;
  std::string AlbumKind;
  std::string AlbumSubkind;
  int32_t Seconds = 0;
  TOwnedPicture Picture;         // filled by the song picture worker, never created by it
  bool ReportListening = false;  // songs of the service get a listening report
  std::string UploadStatus;      // uploaded songs (request 519)
  int32_t FileSize = 0;          // KB, uploaded songs
  // The ready flag of an uploaded song (the service's "1"): it may be played,
  // edited and put into programs.
  bool UploadFlag = false;
  // Category indexes of an uploaded song, sent as "aa", "hy", "se" and "sn".
  int32_t Range = 0;
  int32_t Holiday = 0;
  int32_t Scene = 0;
  int32_t Source = 0;
};

// One program (a user-published play list).
struct TProgramInfo {
  std::string Id;
  std::string Name;
  std::string DJId;  // user id of the author
  std::string DJName;
  std::string Description;
  std::string PictureUrl;
  int32_t Order = 0;          // position in the list it arrived with, from 1
  std::string SongIdListStr;  // comma-separated song ids
  std::string StationId;
  TOwnedPicture Picture;           // 88 x 88, filled by the program picture worker
  TOwnedPicture SmallPicture;      // rows of the program editor
  bool PicturesRequested = false;  // rows of the program editor
  uint8_t ListKind = 0;            // 1 station programs (request 103), 6 program lists (request 160)
  std::string Extra1;
  std::string ListenCount;
  std::string Extra2;
  std::string KeyWord;  // comma-separated
  std::string AvRate;   // sent as "av_rate" to the comment page
};

// One station.
struct TStationInfo {
  std::string Id;
  std::string Kind;  // list kind code as the service sends it
  std::string Name;
  std::string OwnerId;
  std::string OwnerName;
  std::string Description;
  int32_t Number = 0;
  std::string PicUrl;
  std::string OwnerText;
  std::string PicUrl2;
  uint8_t KindClass = 0;  // StationKindClass(Kind)
  std::string Extra1;
};

// One service right of the current user.
struct TService {
  uint8_t Kind = 0;  // 1 programs ("100"), 2 upload space ("101"), 0 other
  std::string Name;
  int32_t Value = 0;  // number of programs, or upload space in KB
  uint8_t State = 0;  // 1 payable (the service's flag "0"), else 2
};

using TServiceList = TOwnedList<TService>;

// One user; also the type of CurUserInfo.
struct TUserInfo {
  std::string Id;
  std::string LoginName;
  std::string NickName;
  int32_t Extra1 = 0;
  uint8_t Gender = 0;  // 0 male, 1 female (the service sends "1" for male)
  std::string OnlineStatus;
  std::string EMail;
  std::string Address;
  std::string Password;  // only in CurUserInfo, in memory, for the silent re-login
  std::string FavorActor;
  std::string FavorMusic;
  std::string State;    // province code, or its name in lists of found users
  std::string City;     // city code
  double BirthDay = 0;  // date-time (days since 1899-12-30), 0 when not given
  std::string Stature;
  std::string Avoirdupois;
  std::string BloodType;
  std::string Description;
  bool ProfileLoaded = false;
  int32_t ListenSecondsLeft = 0;
  int32_t ListenSongsLeft = 0;
  std::string PictureUrl;
  TOwnedPicture Picture;
  std::string Creativity;
  std::string Experience;
  TServiceList Services;  // current user only
  bool IsGuest = false;
};

// One outgoing chat message or notice, owned by the chat engine once queued.
struct TChatInfo {
  std::string FromId;
  std::string FromNick;
  std::string ToId;
  std::string Extra1;     // left empty by every writer
  std::string Extra2;     // left empty by every writer
  std::string Text;       // as the chat windows compose it
  std::string Kind;       // "1" message, "3" agreed, "4" refused, "20"/"21" friend requests
  uint8_t LeaveWord = 0;  // 1 when the receiver is offline
};

// One incoming chat message or notice (request 202).
struct TReceiveChatInfo {
  std::string FromId;
  std::string FromNick;
  std::string Text;
  std::string Time;
  std::string Kind;
  std::string ExtraText;  // read by the system-message window's link handler
  std::string Extra2;
  std::string Extra3;
  uint8_t LeaveWord = 0;    // 1 for messages of the first poll after a login
  uint8_t AnswerState = 0;  // 0 not answered, 1 agreed, 2 refused, 3 applied again
};

// One news item of the scrolling label (request 703).
struct TScrollMsgInfo {
  uint8_t Kind = 0;  // 0 to 9
  std::string Text;
  TParams Data;  // one element, the same text
};

using TSongInfoList = TOwnedList<TSongInfo>;
using TProgramInfoList = TOwnedList<TProgramInfo>;
using TStationInfoList = TOwnedList<TStationInfo>;
using TUserInfoList = TOwnedList<TUserInfo>;

// A play request handed to the player window.
struct TPlayContent {
  // The records of kinds 3 and 4, kept by the caller; the player copies what it keeps.
  struct TList {
    const TProgramInfoList* Programs = nullptr;  // kind 3
    const TSongInfoList* Songs = nullptr;        // kind 4
  };
  uint8_t Kind = 0;      // 1 program ids, 2 song ids, 3 program records, 4 song records, 5 station id
  uint8_t Source = 0;    // where the request comes from (the pages set 5)
  uint8_t Mode = 0;      // 0 add, 1 replace, 2 add and play the first
  std::string Argument;  // comma-separated ids (kinds 1, 2) or a station id (kind 5)
  TList List;
};

// A song-list load queued to the play-control thread, owned by it once queued.
struct TGetSongParamList {
  std::string ProgramId;
  std::string StationId;
  std::string SongIds;  // comma-separated
  uint8_t Flag = 0;     // every caller sets 1
};

// One song of the local catalogue databases.
struct TSongData {
  int32_t Id = 0;
  int32_t AlbumId = 0;
  std::string AlbumName;
  std::string AlbumKind;
  std::string AlbumSubkind;
  std::string AlbumTime;
  std::string Singer;
  std::string Description;
  std::string SongName;
  int32_t TimeCount = 0;  // seconds
};
using TSongDataArray = std::vector<TSongData>;

// One album of the local album catalogue.
struct TAlbumData {
  int32_t Id = 0;
  std::string Name;
  std::string Kind;
  std::string Subkind;
  std::string Time;
  std::string Singer;
  std::string Description;
};
using TAlbumDataArray = std::vector<TAlbumData>;

// A user's picture address (request 605).
struct TUserUrlInfo {
  std::string UserId;
  std::string PictureUrl;
};

// One comment on a program (request 513), named as the friends page stores it.
struct TProgramComment {
  std::string ProgramId;
  std::string Title;
  std::string IssueTime;
  std::string Auther;
  std::string ParamSTr;  // address of the comment's page
};

// A song dedication (request 107). The texts are numbered by their position;
// request 107 sends Message, FromName, FromEMail, ToName, ToEMail, ToMobile and
// the song's Id.
struct TLeaveWord {
  std::string Text1;
  std::string Message;
  std::string Text3;
  std::string FromName;
  std::string FromEMail;
  std::string Text6;
  std::string ToName;
  std::string ToEMail;
  std::string ToMobile;
  std::string Text10;
  TSongInfo Song;
  std::string Text11;
  std::string Text12;
  std::string Text13;
  std::string Text14;
};

// The search of the chat pages' station picker (sent as "f", "s", "r", "o").
struct TStationFilter {
  std::string Filter;
  int32_t Start = 0;
  int32_t Rows = 0;
  std::string Order;
  bool Search = false;
};

// The node data of the friends page's buddy tree.
struct TCommonNodeData {
  std::string Id;
  std::string Name;
  std::string Status;
  int32_t MemberCount = 0;
  int32_t OnlineCount = 0;
  uint8_t Kind = 0;
  uint8_t Editing = 0;
  std::string Gender;  // "1" male, "0" female
  std::string Spare;
  TOwnedPicture Picture;
  uint8_t PictureLoaded = 0;
  uint8_t DetailUpdating = 0;
};

// The edition configuration: the edition kind and the values of its edition file.
struct TApKind {
  std::string ApKind;  // the edition's folder under "Etc/"
  std::string HomePageName;
  std::string LogoLink;
  std::string StartUpLink;
  std::string ChargeLink;
  std::string MainPageLink;
  std::string InsertLink;
  std::string CommunityLabelLink;
  std::string CommunityLabelCaption;
  std::string AmusementLabelLink;
  std::string AmusementLabelCaption;
  std::string GameLabelLink;
  std::string GameLabelCaption;
  bool InsertLinkVisible = false;
  std::string InsertPageCaption;
  bool StartUpLinkVisible = false;
  bool BBSSkinButtonVisible = false;
  bool LumoLinkSkinPanelVisible = false;
  bool YoXaHomePageButtonVisible = false;
  bool OspreyShowLabelVisible = false;
};

// ---- Global state of the running client ------------------------------------
// Folder texts end in '/'. Written only by the modules named with each.

extern std::string AppPath;       // install folder (start-up configuration)
extern std::string UserDataPath;  // AppPath "Data/" + user id + "/" (AfterLogin)
extern TUserInfo CurUserInfo;
// The user of a window made without a session's user: a guest with no id.
const TUserInfo& NoSessionUser();
extern TApKind EditionConfig;

// The service's endpoints, filled once by the start-up configuration from the
// built-in host names and bin/Config.ini.
struct TServerConfig {
  std::string LoginUrl;
  std::string ServerStatusUrl;
  std::string ServerInfoAndStatusUrl;
  std::string DefaultPictureUrl;
  std::string DefaultJingleUrl;
  std::string UpdateInfoUrl;
  std::string FtpHost;
  int32_t FtpPort = 21;
  // The web address the media server's uploaded files are read at
  // ("MEDIA_WEB_URL", no trailing '/'); by default "http://" + FtpHost, as the
  // service's FTP host answers HTTP on port 80 too. Empty with an empty FtpHost.
  std::string MediaWebUrl;
  std::string CheckLoginNameUrl;
  std::string RegisterUrl;
  // Trusted certificate authorities of the service's TLS hosts ("CA_FILE");
  // empty: the system's (a trial install names the local stand-in's test CA).
  std::string CaFile;
};

// Server endpoints (start-up configuration). The names below are the fields
// of this one record, so that it is filled, saved and restored as one value.
extern TServerConfig ServerConfig;
extern std::string& LoginUrl;
extern std::string& ServerStatusUrl;
extern std::string& ServerInfoAndStatusUrl;
extern std::string& DefaultPictureUrl;
extern std::string& DefaultJingleUrl;
extern std::string& UpdateInfoUrl;
extern std::string& FtpHost;
extern int32_t& FtpPort;
extern std::string& MediaWebUrl;
extern std::string& CheckLoginNameUrl;
extern std::string& RegisterUrl;
// CA file for the service's TLS hosts from bin/Config.ini; empty: the system's.
extern std::string& ServerCaFile;

extern int32_t GuestPollMinutes;  // 50 until the version check replaces it
extern std::string ProfileWebHost;
extern std::string HotSongIds;
extern std::string SongListFileNames;
extern std::string SongListBaseUrl;
extern std::string SongPageBaseUrl;

// State flags of the shell.
extern bool AutoRunMode;
extern bool LoginRequested;
extern bool LoginWithSavedAccount;
extern std::atomic<bool> AppClosing;  // read by worker threads
extern bool SelfInfoChanged;
extern bool PaymentInProgress;
extern bool LoginBusy;
// The login generation: every request compares its snapshot with it.
extern std::atomic<int32_t> LoginCount;
// Message targets of the main window and the player window (0 while absent).
extern std::atomic<std::intptr_t> MainWindowHandle;
extern std::atomic<std::intptr_t> PlayerWindowHandle;

// Shared pictures (LoadSharedBitmaps / FreeSharedBitmaps).
extern TPictureRef DefaultStationBitmap;
extern TPictureRef DefaultProgramBitmap;
extern TPictureRef DefaultSongBitmap;
extern TPictureRef DefaultBuddyBitmap;
extern TPictureRef GrayLineBitmap;
extern TPictureRef PlayButtonBitmap;
extern TPictureRef TreeBackBitmap;
// Buttons drawn in song grids (the main data module fills and frees them).
extern std::array<TPictureRef, 8> SongListButtonBitmaps;

// Guards the chat engine's outgoing queue.
extern std::mutex ChatQueueLock;
// Guards every operation of the record databases and their replacement.
extern std::mutex SongDataBaseLock;

// ---- Code-table lookups ------------------------------------------------------

// The province name of a code (GBK); "保密" when the code is not a province code.
std::string GetProvinceName(std::string_view code);
// The address of a static page by its position name (GBK, exact comparison);
// "错误" when the name is unknown.
std::string GetStaticPageUrl(std::string_view positionName);
// 1 for "100", 2 for "101", 0 for anything else.
uint8_t ServiceKindFromCode(std::string_view code);

}  // namespace yoxa
