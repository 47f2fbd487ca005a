#include "shell/app/RunClient.h"

#include <unistd.h>
#include <QApplication>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/DesktopEntries.h"
#include "platform/HandOver.h"
#include "platform/MemoryUse.h"
#include "platform/NamedMutex.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PartnerEditions.h"
#include "service/PublicUnit.h"
#include "service/jobs/WebCache.h"
#include "service/session/LoginSetup.h"
#include "service/session/StartupConfig.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/app/AboutForm.h"
#include "shell/app/ClientPages.h"
#include "shell/app/ClientStart.h"
#include "shell/app/ClientWindows.h"
#include "shell/app/FriendsPageChat.h"
#include "shell/app/MainDataModule.h"
#include "shell/app/ReceivemsgForm.h"
#include "shell/app/TrayIcon.h"
#include "shell/app/TrayIconDataModule.h"
#include "shell/community/chat/ChatFrm.h"
#include "shell/community/chat/ChatUnit.h"
#include "shell/controls/FileDialogs.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/login/LoginUnit.h"
#include "shell/login/PartnerLogin.h"
#include "shell/login/VersionCheck.h"
#include "shell/msn/MSNMsgUnit.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MainPlayerHost.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageWebView.h"
#include "shell/web/WebViewProfile.h"

namespace yoxa {

namespace {

// Without a font for Chinese every text of the client shows as boxes and
// nothing else would tell why.
void ReportMissingChineseFont() {
  if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) return;
  std::fprintf(stderr,
               "YoXaLive: no font covers Chinese, so its texts show as boxes; Debian's fonts-wqy-microhei (or "
               "fonts-noto-cjk) gives one\n");
  std::fflush(stderr);
}

// The windows' requests go to the player window, which exists from the first
// login on; before it, a play request has nowhere to play and is logged, and
// the rest find no player.
class TClientPlayerService final : public IPlayerService {
 public:
  void PlayContent(const TPlayContent& content) override {
    if (Player) {
      Player->PlayContent(content);
    } else {
      std::fprintf(stderr, "YoXaLive: play request before the player window exists\n");
    }
  }
  void ShowPlayer() override {
    if (Player) Player->ShowPlayer();
  }
  void QueueSelectedSongs(TVirtualTree* tree, uint8_t mode) override {
    if (Player) Player->QueueSelectedSongs(tree, mode);
  }
  void QueueFocusedSong(TVirtualTree* tree, uint8_t mode) override {
    if (Player) Player->QueueFocusedSong(tree, mode);
  }
  void GetCurrentSong(TSongInfo& song) const override {
    if (Player) {
      Player->GetCurrentSong(song);
    } else {
      song = TSongInfo();
    }
  }
  TProgramInfo CurrentProgram() const override { return Player ? Player->CurrentProgram() : TProgramInfo(); }
  QWidget* PlayerWindow() override { return Player; }
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Passes of the waiting loops until the tray asks for a login or the
// application ends; an exception of a pass is dropped.
void WaitForLoginRequest(TClientSession& session) {
  while (!LoginRequested && !ApplicationTerminating()) {
    try {
      session.WaitStep();
    } catch (...) {
      // A pass's fault ends only that pass: the loop waits on for the tray.
    }
  }
}

// SIGTERM and SIGINT end the client as the session's end does.
int SignalPipe[2] = {-1, -1};
void OnTerminateSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
}

int RunClientServices(TClientStart& start, const std::string& first);

// The session of the main routine with the services it works with, from the
// remembered account to the end of the message loop.
TClientSessionResult RunSessionWith(TLoginRoutines& login, TClientWindows& windows, TTrayIconDataModule& tray,
                                    const std::string& first, std::function<void()> afterLogin,
                                    bool& windowsShownAfterLogin) {
  TClientSession session;
  session.Login = &login;
  session.Windows = &windows;
  session.Tray = &tray;
  session.Relay = tray.RelayWindow();
  session.FirstArgument = first;
  session.ReadCachedLogin = [](std::string& name, std::string& password, int32_t& level) {
    return CacheIni && CacheIni->ReadCachedLogin(name, password, level);
  };
  session.PlayerPlacement = [] {
    return std::pair<uint8_t, QPoint>{CacheIni ? CacheIni->GetPlayerDispMode() : uint8_t{2},
                                      CacheIni ? CacheIni->GetPlayerPos() : QPoint()};
  };
  session.WaitStep = [] { SleepWithMessages(kLoginWaitStepMs); };
  session.AfterLogin = std::move(afterLogin);
  session.WindowsShownAfterLogin = [&windowsShownAfterLogin](bool shown) { windowsShownAfterLogin = shown; };
  session.MessageLoop = [] { return QApplication::exec(); };
  session.TrayAvailable = [] { return SystemTrayAvailable(); };
  return RunClientSession(session);
}

}  // namespace

int HandOverToRunningCopy(const std::string& firstArgument) {
  if (!FindWindow(kRelayWindowClass)) return 0;
  PostMessageToClass(kRelayWindowClass, UM_ACTIVATE);
  ForwardCommandLineToClass(kRelayWindowClass, firstArgument);
  return 0;
}

void MainWindowClosed(TTrayIconDataModule& tray) {
  // The close item set AppClosing before it asked the window to quit; running
  // it again would only post another quit to a window that no longer closes.
  if (AppClosing) {
    TerminateApplication();
  } else {
    tray.CloseMenuItemClick();
  }
}

TClientSessionResult RunClientSession(TClientSession& session) {
  TClientSessionResult result;
  std::string name, password;
  int32_t level = -1;
  if (!session.ReadCachedLogin || !session.ReadCachedLogin(name, password, level) || name.empty()) {
    name = kGuestLoginName;
    password.clear();
    level = 2;
  }
  ForwardCommandLine(session.Relay ? session.Relay->Handle() : 0, session.FirstArgument);
  if (AutoRunMode) result.MainWindowWanted = false;

  int32_t last = kLoginFailed;
  auto attempt = [&](const std::string& account, const std::string& secret, bool dialog, bool verbose) {
    last = session.Login->PerformLogin(account, secret, dialog, verbose);
    if (last == kLoginDone) result.LoggedIn = true;
    return last != kLoginUpdaterStarted;
  };

  if (AutoRunMode) {
    if (level == 2 && !attempt(name, password, false, false)) return result;
    if (!result.LoggedIn) {
      while (!LoginRequested && !ApplicationTerminating()) {
        result.MainWindowWanted = true;
        try {
          session.WaitStep();
        } catch (...) {
          // A pass's fault ends only that pass: the loop waits on for the tray.
        }
      }
    }
  } else if (level == 2) {
    if (!attempt(name, password, false, true)) return result;
  }

  LoginRequested = true;
  const bool trayless = session.TrayAvailable && !session.TrayAvailable();
  while (!result.LoggedIn && !ApplicationTerminating()) {
    WaitForLoginRequest(session);
    if (ApplicationTerminating()) break;
    if (trayless) {
      // The box of an unreachable service was just shown: the dialog opens
      // without a second one.
      if (!attempt(name, password, true, last != kLoginServerUnreachable) || !result.LoggedIn) return result;
      break;
    }
    if (last != kLoginServerUnreachable) {
      const bool saved = LoginWithSavedAccount && level == 2;
      if (!attempt(name, password, !saved, true)) return result;
    }
    last = kLoginFailed;
    LoginRequested = false;
    LoginWithSavedAccount = false;
  }

  if (result.LoggedIn) {
    if (session.Tray) session.Tray->SetBusy(true);
    SetWaitHintText(Utf8ToGbk(kLoadingDataText));
    if (session.WindowsShownAfterLogin) session.WindowsShownAfterLogin(result.MainWindowWanted);
    session.Windows->CreateWindows();
    try {
      if (session.AfterLogin) session.AfterLogin();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "after login: %s\n", error.what());
    }
    if (result.MainWindowWanted) {
      const auto [mode, position] =
          session.PlayerPlacement ? session.PlayerPlacement() : std::pair<uint8_t, QPoint>{2, {}};
      session.Windows->ShowPlayerAt(mode, position);
    }
    if (session.Relay) session.Relay->FlushRelayedMessages();
    if (session.Tray) session.Tray->SetLoggedInState();
  }
  CloseWaitHint();
  if (ApplicationTerminating()) return result;
  if (result.LoggedIn && result.MainWindowWanted) session.Windows->ShowMainWindow();
  if (result.LoggedIn) {
    std::fprintf(stderr, "YoXaLive: logged in, %s\n", result.MainWindowWanted ? "windows shown" : "in the tray");
    std::fflush(stderr);
  }
  result.MessageLoopRan = true;
  result.ExitCode = session.MessageLoop ? session.MessageLoop() : 0;
  return result;
}

int RunClient(int argc, char** argv) {
  ReturnLargeBlocksToSystem();
  const std::string first = argc > 1 ? argv[1] : "";
  StartUpdateFetcher();
  AutoRunMode = Lower(first) == "autorun";
  // The lock is taken in one step: two copies started together never both run.
  TNamedMutex mutex(kClientMutexName);
  if (!mutex.TryAcquire()) return HandOverToRunningCopy(first);

  // The web engine reports its whole set-up on every start; a user who wants
  // it sets QT_LOGGING_RULES (scripts/run --verbose), which wins over this.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
  PrepareWebEngineEnvironment();
  QApplication application(argc, argv);
  application.setApplicationName(QString::fromUtf8(kApplicationTitle));
  application.setQuitOnLastWindowClosed(false);
  // The toolkit's own dialogs (file choosers) speak the client's language.
  if (!InstallToolkitTranslations(application)) {
    std::fprintf(stderr, "YoXaLive: the toolkit's Chinese texts are not installed (qt6-translations-l10n)\n");
  }
  ReportMissingChineseFont();
  SetMainThread();
  if (::pipe(SignalPipe) == 0) {
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      // Taken, so the notice comes once a signal and not at every pass of the
      // waits of the end.
      char byte = 0;
      [[maybe_unused]] const ssize_t taken = ::read(SignalPipe[0], &byte, 1);
      TerminateApplication();
    });
    std::signal(SIGTERM, OnTerminateSignal);
    std::signal(SIGINT, OnTerminateSignal);
  }

  // The kit's windows read the edition's pictures from the install folder the start finds.
  SetKitInstallFolder(&AppPath);
  TClientStart start;
  AddClientStartSteps(start, TRegistry::Default());
  try {
    start.Start();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "YoXaLive: cannot start: %s\n", error.what());
    return 1;
  }
  // After the start, so that it runs before the exit handlers of what the
  // start loaded.
  EndFailedExitsAtOnce();
  try {
    std::error_code ignored;
    RegisterUrlHandler(std::filesystem::read_symlink("/proc/self/exe", ignored));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "YoXaLive: link handler: %s\n", error.what());
  }

  // The web views keep the pages' cookies in the folder of whoever is logged in.
  TWebViewSettings web = WebViewSettings();
  web.InstallFolder = &AppPath;
  web.UserFolder = &UserDataPath;
  web.ProfileWebHost = &ProfileWebHost;
  SetWebViewSettings(web);
  return RunClientServices(start, first);
}

namespace {

// The services of the session, made after the start in the start's order,
// the session run with them, and their stop in the reverse order before the
// start's own (what the stop leaves goes after the start's stop).
int RunClientServices(TClientStart& start, const std::string& first) {
  // Where the pages and the modules beside them find each other, and where
  // the login and logout find the windows' login hooks.
  TPageDirectory pageDirectory;
  // The start's own parts of the login and logout: the chat engine's pace and
  // the main job thread, for as long as the start runs.
  std::unique_ptr<TLoginPartSeat> chatSeat;
  if (ChatEngine != nullptr) chatSeat = SeatLoginPart<TChatLoginPart>(&pageDirectory, *ChatEngine);
  std::unique_ptr<TLoginPartSeat> jobThreadSeat;
  if (MainJobThread) jobThreadSeat = SeatLoginPart<TJobThreadLoginPart>(&pageDirectory, *MainJobThread);
  const auto clientLoginShell = [&pageDirectory] { return LoginShellOf(&pageDirectory, CommAgent.get()); };

  TClientPlayerService playerService;
  TLoginCollaborators loginWith;
  loginWith.Session = ClientPageSession();
  loginWith.Player = &playerService;
  loginWith.Pages = &pageDirectory;
  loginWith.Settings = ReadLoginSettings(AppPath);
  // The version check at each login names the detail pages' host of the session.
  loginWith.ProfileWebHostGiven = [](const std::string& host) { ProfileWebHost = host; };
  // The account dialogs' skins and the song servers' race are the main data
  // module's, which the start made above.
  loginWith.DialogSkin = []() -> const TSkinData* {
    return MainDataModule ? &MainDataModule->DialogSkinData : nullptr;
  };
  loginWith.LoginSkin = []() -> const TSkinData* {
    if (!MainDataModule) return nullptr;
    MainDataModule->LoadLoginSkin();
    return &MainDataModule->LoginSkinData;
  };
  loginWith.RunSpeedTest = [] {
    if (MainDataModule) MainDataModule->TestDownServerTimerTimer();
  };
  TLoginRoutines login(std::move(loginWith));
  TClientWindows windows;
  login.SetWindows(&windows);
  TTrayCollaborators with;
  with.Login = &login;
  with.Pages = &pageDirectory;
  with.Windows = &windows;
  with.ShowAboutBox = ShowAboutBox;
  with.TerminateApplication = TerminateApplication;
  // The main window while it exists (it follows the login state).
  QPointer<TMainForm> mainForm;
  with.LoginStateChanged = [&mainForm] {
    if (mainForm) mainForm->LoginStateChanged();
  };
  auto tray = std::make_unique<TTrayIconDataModule>(with);
  login.SetTray(tray.get());
  // bin/Config.ini may name the detail pages' host before the version check does.
  const std::string configuredProfileHost = LoadPageAddresses(AppPath);
  if (!configuredProfileHost.empty()) ProfileWebHost = configuredProfileHost;
  RegisterClientPages();
  RegisterChatWindows();
  // The friends page finds the chat engine there from when it is made; this
  // goes before the engine does (the start's stop frees it).
  std::unique_ptr<TFriendsPageChat> friendsChat;
  if (ChatEngine != nullptr) friendsChat = std::make_unique<TFriendsPageChat>(*ChatEngine, &pageDirectory);
  // The options dialog on a page, for the main window's menu and the player.
  auto showOptions = [&login](int32_t page) { login.ShowOptionsDialog(page); };
  TMainPlayerHost playerHost;
  playerHost.OnShowOptionsDialog = showOptions;
  windows.PlayerHost = &playerHost;
  // The main window is made after the first login; whether the start shows
  // it then is the session's to say.
  bool mainWindowShownAfterLogin = false;
  windows.MakeMainWindow = [&login, &playerService, &playerHost, &windows, &pageDirectory, &mainForm, showOptions,
                            clientLoginShell, &mainWindowShownAfterLogin,
                            module = tray.get()]() -> std::unique_ptr<QWidget> {
    TMainFormCollaborators main;
    main.ShownAtOnce = mainWindowShownAfterLogin;
    main.ShowOptionsDialog = showOptions;
    main.PlayerVisible = [&windows] { return windows.Player() != nullptr && windows.Player()->isVisible(); };
    main.CurrentProgram = [&windows] { return windows.Player() ? windows.Player()->CurrentProgram() : TProgramInfo(); };
    main.Services.Session = ClientPageSession();
    main.Services.Login = &login;
    main.Services.Player = &playerService;
    main.Services.JobThread = MainJobThread.get();
    main.Services.WebCache = WebCache.get();
    main.Services.DataModule = MainDataModule;
    main.Services.Pages = &pageDirectory;
    main.Services.PopNewSongIdList = [] { return PopNewSongIdList(AppPath); };
    main.Services.IsPartnerEdition = [] { return PartnerEditionKind(EditionConfig.ApKind) != 0; };
    main.LoginItemEnabled = [module] { return module->LoginMenuItem->isEnabled(); };
    main.LogoutItemEnabled = [module] { return module->LogoutMenuItem->isEnabled(); };
    main.LoginClick = [module] { module->LoginMenuItemClick(true); };
    main.LogoutClick = [module] { module->LogoutMenuItemClick(); };
    main.AboutClick = [module] { module->AboutMenuItemClick(); };
    main.ShowPlayer = [module, &windows](bool show) {
      if (show) {
        module->ShowPlayerMenuItemClick();
      } else if (windows.Player() != nullptr) {
        windows.Player()->hide();
      }
    };
    main.DoLogout = [clientLoginShell] { DoLogout(clientLoginShell()); };
    main.SetLoggedOutState = [module] { module->SetLoggedOutState(); };
    // The tray keeps the account of the last logged-in state for its re-login.
    main.StartRelogin = [module](int, int intervalMs, const std::string&, const std::string&) {
      module->StartRelogin(intervalMs);
    };
    main.CloseWithoutTray = [module] { MainWindowClosed(*module); };
    auto form = std::make_unique<TMainForm>(std::move(main));
    playerHost.SetMainForm(form.get());
    mainForm = form.get();
    // The chat engine reaches the pages, the detail popup and the payment
    // timer through the main window's services while it exists.
    if (ChatEngine != nullptr) {
      ChatEngine->SetPageServices(form->PageServices());
      ChatEngine->ShowMainWindow = [module] { module->OpenYoXaLiveMenuItemClick(); };
      QObject::connect(form.get(), &QObject::destroyed, [] {
        if (ChatEngine == nullptr) return;
        ChatEngine->SetPageServices(TPageServices());
        ChatEngine->ShowMainWindow = nullptr;
      });
    }
    return form;
  };
  // The MSN broadcast module comes after the tray, as the start order has it.
  auto msn = std::make_unique<TMSNDataModuleOwner>(ServerConfigFileName(AppPath));

  const TClientSessionResult result = RunSessionWith(
      login, windows, *tray, first, [clientLoginShell] { AfterLogin(clientLoginShell()); }, mainWindowShownAfterLogin);

  AppClosing = true;
  windows.DestroyWindows();
  friendsChat.reset();
  msn.reset();
  tray.reset();
  jobThreadSeat.reset();
  chatSeat.reset();
  start.Stop();
  return result.ExitCode;
}

}  // namespace

}  // namespace yoxa
