/*
 * Defines the client's process-wide state and the lookups that turn service codes and page names
 * into texts or small numbers. The state is plain globals, with atomics for a few values and two
 * mutexes that callers must lock themselves. The text lookups share one linear search and differ
 * in table and fallback text.
 */
#include "service/PublicUnit.h"

#include "platform/TextCodec.h"
#include "service/CodeTables.h"

namespace yoxa {

std::string AppPath;
std::string UserDataPath;
TUserInfo CurUserInfo;

// The guest is built on the first call and shared by all later ones, so the returned reference
// stays valid while the program runs.
const TUserInfo& NoSessionUser() {
  static const TUserInfo guest = [] {
    TUserInfo user;
    user.IsGuest = true;
    return user;
  }();
  return guest;
}
TApKind EditionConfig;

TServerConfig ServerConfig;
// These references are aliases, not copies: assigning a whole record to ServerConfig changes what
// each name reads, and writing through a name changes the record.
std::string& LoginUrl = ServerConfig.LoginUrl;
std::string& ServerStatusUrl = ServerConfig.ServerStatusUrl;
std::string& ServerInfoAndStatusUrl = ServerConfig.ServerInfoAndStatusUrl;
std::string& DefaultPictureUrl = ServerConfig.DefaultPictureUrl;
std::string& DefaultJingleUrl = ServerConfig.DefaultJingleUrl;
std::string& UpdateInfoUrl = ServerConfig.UpdateInfoUrl;
std::string& FtpHost = ServerConfig.FtpHost;
int32_t& FtpPort = ServerConfig.FtpPort;
std::string& MediaWebUrl = ServerConfig.MediaWebUrl;
std::string& CheckLoginNameUrl = ServerConfig.CheckLoginNameUrl;
std::string& RegisterUrl = ServerConfig.RegisterUrl;
std::string& ServerCaFile = ServerConfig.CaFile;

int32_t GuestPollMinutes = 50;
std::string ProfileWebHost;
std::string HotSongIds;
std::string SongListFileNames;
std::string SongListBaseUrl;
std::string SongPageBaseUrl;

bool AutoRunMode = false;
bool LoginRequested = false;
bool LoginWithSavedAccount = false;
std::atomic<bool> AppClosing{false};
bool SelfInfoChanged = false;
bool PaymentInProgress = false;
bool LoginBusy = false;
std::atomic<int32_t> LoginCount{0};
std::atomic<std::intptr_t> MainWindowHandle{0};
std::atomic<std::intptr_t> PlayerWindowHandle{0};

TPictureRef DefaultStationBitmap;
TPictureRef DefaultProgramBitmap;
TPictureRef DefaultSongBitmap;
TPictureRef DefaultBuddyBitmap;
TPictureRef GrayLineBitmap;
TPictureRef PlayButtonBitmap;
TPictureRef TreeBackBitmap;
std::array<TPictureRef, 8> SongListButtonBitmaps;

std::mutex ChatQueueLock;
std::mutex SongDataBaseLock;

namespace {

// The value of the table's first row whose key is `key`, or `unknown`.
template <class TRow>
std::string LookUp(const std::vector<TRow>& rows, std::string TRow::*keyField, std::string TRow::*valueField,
                   std::string_view key, const std::string& unknown) {
  // Returns a copy, never a reference into the rows, because the table may be a temporary that
  // ends with the caller's statement.
  for (const TRow& row : rows) {
    if (row.*keyField == key) return row.*valueField;
  }
  return unknown;
}

}  // namespace

std::string GetProvinceName(std::string_view code) {
  static const std::string kUnknownProvince = Utf8ToGbk("保密");
  return LookUp(Provinces(), &TCodeName::Code, &TCodeName::Name, code, kUnknownProvince);
}

std::string GetStaticPageUrl(std::string_view positionName) {
  static const std::string kUnknownPage = Utf8ToGbk("错误");
  // StaticPages() returns a new vector by value, which lives just long enough for the search and
  // the copy of the address.
  return LookUp(StaticPages(), &TStaticPage::PositionName, &TStaticPage::Url, positionName, kUnknownPage);
}

uint8_t ServiceKindFromCode(std::string_view code) {
  if (code == "100") {
    return 1;
  }
  if (code == "101") {
    return 2;
  }
  // Comparison is exact, so an empty code or "0100" also ends here.
  return 0;
}

}  // namespace yoxa
