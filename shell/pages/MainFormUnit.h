#pragma once
// TMainForm: the client's main window. It frames the nine content pages with
// the navigation buttons, Back/Forward and the breadcrumb bar, the search box
// and the menu, the news line; it takes the link commands of the pages, the
// commands other copies of the client hand over, and the lost connection.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/Messages.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/LinkCommands.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageServices.h"
#include "shell/player/IPlayerHost.h"

namespace yoxa {

class TCustomShapeButtonControl;
class TMainCaptionPanel;
class TScrollLabel;
class TFormManager;
class TMusicGuideForm;
class TDJZoneForm;

// The payment's time-out: the fee page has that long to report back.
inline constexpr int kPaymentTimeoutMs = 600'000;

// What the main window uses of the tray module and the login controller.
struct TMainFormCollaborators {
  TPageServices Services;
  std::function<bool()> LoginItemEnabled;
  std::function<bool()> LogoutItemEnabled;
  std::function<void()> LoginClick;
  std::function<void()> LogoutClick;
  std::function<void()> AboutClick;
  std::function<bool()> PlayerVisible;
  std::function<void(bool show)> ShowPlayer;
  // After a lost connection: the logout, then the tray's logged-out state and
  // its re-login of the kept account with that many silent attempts.
  std::function<void()> DoLogout;
  std::function<void()> SetLoggedOutState;
  std::function<void(int silentAttempts, int intervalMs, const std::string& name, const std::string& password)>
      StartRelogin;
  // The window has closed for good (quit) or without a tray to return to.
  std::function<void()> CloseWithoutTray;
  // The options dialog on its page 0 (start-up), 1 (song server) or 2
  // (default page); null: the login routines' dialog.
  std::function<void(int32_t page)> ShowOptionsDialog;
  // The player's program now playing (the now-playing line's "我要收藏" and
  // "加为好友"); null: none.
  std::function<TProgramInfo()> CurrentProgram;
  // Favourites; null: the user's stores.
  std::function<std::string(const TProgramInfo& program)> AddProgramToFavorites;
  std::function<void(const TStationInfo& station)> AddStationToFavorites;
  // Messages (GBK) and the wait popup; null: the message box and the popup.
  std::function<void(const std::string& text)> ShowMessage;
  std::function<void(const std::string& text)> ShowWaitHint;
  // Calls into pages that are not part of the client (no page in the
  // directory offers them); null: the log.
  std::function<void(const std::string& call)> PageNotBuilt;
  // The detail popup; null: ShowMiniWeb over this window.
  std::function<int(const std::string& url, const std::string& caption, int32_t buttonKind, int32_t sizeKind)>
      ShowMiniWeb;
  // The start shows the window once the login's work is done (not a start
  // into the tray): when its first show opens the home page, the home page's
  // two views begin loading as soon as that page is made, while the other
  // pages and the login's work go on, instead of at the first show.
  bool ShownAtOnce = false;
  // Waits: the failure handler's start and the re-login delays.
  int FailureDelayMs = 10;
  int StatusOneReloginMs = 100;
  int ReloginBaseMs = 11000;
};

// The news line's ring of the 30 newest items.
class TNewsRing {
 public:
  static constexpr int kCapacity = 30;
  struct TItem {
    std::string Text;
    uint8_t Kind = 0;
    std::string Url;
    bool RingMark = false;
  };
  void Add(TItem item);
  const std::vector<TItem>& Items() const { return Items_; }

 private:
  std::vector<TItem> Items_;
};

// The seconds and URL of an advertisement ("seconds|url"); nullopt when the
// seconds are not a number.
std::optional<std::pair<int32_t, std::string>> ParseAdvertisement(const std::string& data);

class TMainForm final : public QWidget, public IPageHost, public ILinkCommandHost, public TMessageTarget {
 public:
  static constexpr int kButtonCount = 9;

  explicit TMainForm(TMainFormCollaborators with);
  ~TMainForm() override;

  HWND Handle() const { return Handle_; }
  TFormManager& FormManager() { return *FormManager_; }
  TOperationQueue& OperationQueue() { return OperationQueue_; }
  // What every page received (the start's services with this window's own).
  const TPageServices& PageServices() const;
  // The song blacklist of the main menu (the my-music page's dialog).
  void SongBlackListMenuItemClick();

  // Navigation button slot (page slot) clicked; byUser: with a sender.
  void NavigationButtonClick(int32_t slot, bool byUser);
  int32_t CurrentButton() const { return CurrentButton_; }
  void OpenFirstPage(const std::string& firstPage);
  // The slot the first show opens for the setting "FirstPage"; hasPage tells
  // whether a slot has its page.
  static int32_t FirstPageSlot(const std::string& firstPage, const std::function<bool(int32_t slot)>& hasPage);
  void SearchButtonClick();
  void SetSearchKind(int32_t kind);
  void PushButtonStep(int32_t slot);
  void SetSingleGuideBar(const std::string& caption, int32_t slot);
  void GuideBarButtonClick(int index);
  void ClearGuideBar();
  // The news of request 703 (on the UI thread).
  void ShowScrollMessages(const std::vector<TScrollMsgInfo>& items);
  const TNewsRing& News() const { return News_; }
  void ExceptTimerTick();
  // The now-playing line (the player fills it); a click on an item.
  void SetNowPlayingItems(const std::vector<TNowPlayingItem>& items);
  void NowPlayingItemClick(int index);
  void NewsItemClick(int index);
  // The detail popup over this window: 1 when its action button closed it.
  int ShowDetailPopup(const std::string& url, const std::string& caption, int32_t buttonKind, int32_t sizeKind);
  void HelpMenuItemClick();
  // The chat engine's poll interval by the window's state (registered users).
  void SetChatInterval(int32_t milliseconds);
  // The desktop session ends: the next close really closes.
  void SessionEnding();
  // The account changed (a login, a switch from the guest, a logout): the
  // caption's buttons follow it.
  void LoginStateChanged();
  bool WindowsEnding = false;
  bool QuitRequested = false;
  std::string NewsStamp = "0";

  // IPageHost
  void BringForward(TBasicForm& page) override;
  void SetGuideBar(const std::vector<std::string>& captions,
                   std::vector<std::unique_ptr<TOperationStep>> steps) override;
  TOperationQueue& History() override { return OperationQueue_; }
  void LinkCommand(const QString& address, bool& cancel) override;
  std::string CachedPageUrl(const std::string& address) override;
  void StorePage(const std::string& address, const std::string* page) override;

  // ILinkCommandHost
  void PlayContent(const TPlayContent& content) override;
  void SearchMusicLibrary(int32_t kind, const std::string& text) override;
  void ShowProgramSearch(const std::string& query) override;
  void ShowDJSearch(const std::string& query) override;
  void ShowDJInfo(const std::string& text) override;
  void AddStationToFavorites(const TStationInfo& station) override;
  std::string AddProgramToFavorites(const TProgramInfo& program) override;
  void OpenUrlInBrowser(const std::string& address) override;
  void AddBuddy(const std::string& userId) override;
  void ShowRecommendDialog(const std::string& programId) override;
  bool AddSongToLibrary(const std::string& songId) override;
  void NavigationButtonClick(int32_t target) override;
  void MusicGuideGoToTarget(int32_t target) override;
  void DJZoneGoToTarget(int32_t target) override;
  void ShowMessage(const std::string& text) override;
  const TUserInfo& CurrentUser() const override;
  std::string UpdateHost() const override;

  // TMessageTarget
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes) override;
  void DoCopyDataCommand(std::uint32_t code, const std::string& text);

  // The caption bar: the title, the main menu and its buttons, the sites, the
  // login button and the window's own buttons.
  TMainCaptionPanel* CaptionPanel = nullptr;
  std::array<QPushButton*, kButtonCount> NavigationButtons{};
  QPushButton* BackButton = nullptr;
  QPushButton* ForwardButton = nullptr;
  TCustomShapeButtonControl* GuideBar = nullptr;
  QLineEdit* SearchKeyWordEdit = nullptr;
  QLineEdit* SearchTypeEdit = nullptr;
  QPushButton* SearchButton = nullptr;
  TScrollLabel* MsgScrollLabel = nullptr;
  TScrollLabel* CurPlayMsgScrollLabel = nullptr;
  QLabel* OnLineSumLabel = nullptr;
  QWidget* MainPanel = nullptr;
  QTimer ExceptTimer;
  QTimer ScrollMsgTimer;
  // The payment's time-out: 600,000 ms, off; made before the pages, which
  // receive it, and freed after them.
  std::unique_ptr<QTimer> PaymentTimer;
  int FailureCode = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildCaptionBar(QVBoxLayout* column);
  // The user's own profile dialog; a guest is asked to log in first.
  void EditSelfInfo();
  // The account the pages' web views were loaded for.
  static std::string UserKeyOf(const TUserInfo& user);
  void ReloadPagesForUser();
  void BuildNavigationBar(QVBoxLayout* column);
  void RunOperation(const TOperationItem& item);
  void FetchNews();
  void PageNotBuilt(const std::string& call);
  void BuildBottomBar(QVBoxLayout* column);
  TMusicGuideForm* Guide() const;
  TDJZoneForm* DJZone() const;
  // The per-user setting "FirstPage" of the session (empty without one).
  std::string FirstPageSetting() const;

  TMainFormCollaborators With_;
  HWND Handle_ = 0;
  // The directory of the pages when the start gave none (tests, benches).
  std::unique_ptr<TPageDirectory> OwnPages_;
  TOperationQueue OperationQueue_;
  std::unique_ptr<TFormManager> FormManager_;
  // The user panel, the history and the shown state as the login and logout
  // reach them (shell/pages/LoginHooks.h).
  std::unique_ptr<TLoginPartSeat> UserPanelSeat_;
  std::unique_ptr<TLoginPartSeat> LoginWindowSeat_;
  std::string PagesUser_;
  int32_t CurrentButton_ = -1;
  int32_t SearchKind_ = 0;
  bool FirstShowDone_ = false;
  bool FailureHandling_ = false;
  int32_t ChatInterval_ = 0;
  QWidget* ExpanPanel_ = nullptr;
  TNewsRing News_;
};

// Registers the four web pages in their slots.
void RegisterWebPages();

}  // namespace yoxa
