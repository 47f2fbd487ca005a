// Renders the login dialogs (login, registration, options, profile) in their
// default look to PNG files in the folder given, so a person can look at them.
// Runs without the service: a private install folder and registry, the
// profile filled in place.
#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/CacheInifile.h"
#include "shell/login/EditSelfInfoForm.h"
#include "shell/login/LogInForm.h"
#include "shell/login/RegForm.h"
#include "shell/login/SetOptionForm.h"
#include "shell/pages/PageServices.h"
#include "tools/shots/WindowShot.h"

using namespace yoxa;

namespace {

// Set once in main, before the first Save, which builds each file's path from it.
QString OutputFolder;
// Counts only the pictures that were written; main compares it with the expected number for the
// exit code.
int Saved = 0;

// Shows the widget just for its shot and hides it again, so the same form can be saved several
// times in different states. A failed shot is left out of the count and doesn't stop the run.
void Save(QWidget& widget, const char* name) {
  widget.show();
  if (shots::SaveWindowShot(widget, shots::ShotFile(OutputFolder, name), "login-demo", 5)) ++Saved;
  widget.hide();
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the temporary folder is made, so a wrong call leaves nothing behind.
  if (argc < 2) {
    std::cerr << "usage: login-demo OUTPUT_FOLDER\n";
    return 2;
  }
  const std::filesystem::path app = MakePrivateTempFolder("yoxa-login-demo-");
  std::filesystem::create_directories(app / "Data");
  const std::string registry = (app / "registry.ini").string();
  // Both variables are set before QApplication is constructed, so settings looked up from then on
  // come from the private folder and not from the user's own.
  setenv("YOXA_REGISTRY_FILE", registry.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (app / "config").c_str(), 1);
  QApplication application(argc, argv);
  SetMainThread();
  OutputFolder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(OutputFolder);
  AppPath = WithTrailingSlash(app.string());
  EditionConfig.ApKind = "YoXa";
  OpenCacheIni(AppPath);
  {
    TLoginCollaborators with;
    with.Session = ClientPageSession();
    TLogInForm form(with);
    Save(form, "login-account");
  }
  {
    TRegForm form(ClientPageSession());
    Save(form, "register");
  }
  {
    TRegistry store(registry);
    // The server list is one GBK string of alternating names and addresses parted by bars, here
    // two pairs. It goes into the file that YOXA_REGISTRY_FILE names, before the options form is
    // built.
    store.WriteString(THive::LocalMachine, kYoxaLiveKey, "SongServerList",
                      Utf8ToGbk("电信服务器|http://127.0.0.1:1/|网通服务器|http://127.0.0.1:2/"));
    store.WriteString(THive::LocalMachine, kYoxaLiveKey, "AutoTestDownServer", "0");
    TSetOptionSettings settings;
    settings.Session = ClientPageSession();
    TSetOptionForm form(settings);
    for (int page : {kRunOptionsPage, kSongServerOptionsPage, kFirstPageOptionsPage}) {
      // One form serves all three pages: the index is set first, then FormShow is called by hand
      // to bring that page up. The page number also goes into the file name.
      form.PageIndex = page;
      form.FormShow();
      const std::string name = "options-" + std::to_string(page);
      Save(form, name.c_str());
    }
  }
  {
    CurUserInfo.Id = "10001";
    CurUserInfo.LoginName = "tester@yoxa";
    CurUserInfo.NickName = Utf8ToGbk("测试者");
    CurUserInfo.ProfileLoaded = true;
    // The codes come from the first entries of the tables, so they exist there whatever the tables
    // hold.
    CurUserInfo.State = Provinces()[0].Code;
    CurUserInfo.City = Cities()[0].CityCode;
    CurUserInfo.Stature = "175";
    CurUserInfo.Avoirdupois = "65";
    CurUserInfo.BloodType = Utf8ToGbk("A型");
    CurUserInfo.EMail = "tester@example.invalid";
    CurUserInfo.FavorMusic = Utf8ToGbk("流行");
    CurUserInfo.Description = Utf8ToGbk("喜欢音乐");
    TEditSelfInfoSettings settings;
    settings.Session = ClientPageSession();
    TEditSelfInfoForm form(settings);
    Save(form, "profile");
  }
  // Closed before the folder under AppPath is deleted.
  CloseCacheIni();
  std::error_code ignored;
  std::filesystem::remove_all(app, ignored);
  std::cout << Saved << " pictures\n";
  // Six is one login, one registration, three options pages and one profile. Adding or dropping a
  // picture means changing this number too, or the tool reports failure.
  return Saved == 6 ? 0 : 1;
}
