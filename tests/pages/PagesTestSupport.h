/*
 * Lets a test drive link commands and login questions without a window or a dialog. The command
 * host writes its calls into one list in the order they arrive, so a whole sequence can be
 * compared at once, and it answers from fixed values or from public members. The login gate logs
 * nays and yeas by counters instead of lines. A test sets the answers before the call and reads
 * the records after it.
 */
#pragma once
// Doubles of the main window's tests: a link-command host that records every
// call as a line, and a login gate whose answer the test sets.
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "shell/pages/LinkCommands.h"
#include "shell/pages/PageServices.h"
#include "tests/shell/PageTestHarness.h"

namespace yoxa::pagestest {

class TRecordingCommandHost : public ILinkCommandHost {
 public:
  void PlayContent(const TPlayContent& content) override { Calls.push_back("play " + test::PlayLine(content)); }
  void SearchMusicLibrary(int32_t kind, const std::string& text) override {
    Calls.push_back("music search " + std::to_string(kind) + " " + text);
  }
  void ShowProgramSearch(const std::string& query) override { Calls.push_back("program search " + query); }
  void ShowDJSearch(const std::string& query) override { Calls.push_back("dj search " + query); }
  void ShowDJInfo(const std::string& text) override { Calls.push_back("dj info " + text); }
  void AddStationToFavorites(const TStationInfo& station) override {
    Calls.push_back("favourite station " + station.Id + " " + station.Name);
  }
  // The answer is fixed, so a caller that passes it on shows "added".
  std::string AddProgramToFavorites(const TProgramInfo& program) override {
    Calls.push_back("favourite program " + program.Id + " " + program.Name);
    return "added";
  }
  void OpenUrlInBrowser(const std::string& address) override { Calls.push_back("open " + address); }
  void AddBuddy(const std::string& userId) override { Calls.push_back("buddy " + userId); }
  void ShowRecommendDialog(const std::string& programId) override { Calls.push_back("recommend " + programId); }
  // The call is recorded before the answer, so a refused song appears in the list too.
  bool AddSongToLibrary(const std::string& songId) override {
    Calls.push_back("library " + songId);
    return LibraryAnswer;
  }
  void NavigationButtonClick(int32_t target) override { Calls.push_back("button " + std::to_string(target)); }
  void MusicGuideGoToTarget(int32_t target) override { Calls.push_back("guide " + std::to_string(target)); }
  void DJZoneGoToTarget(int32_t target) override { Calls.push_back("dj zone " + std::to_string(target)); }
  // The text arrives in GBK and is kept as UTF-8, so expected lines can be plain literals of the
  // source.
  void ShowMessage(const std::string& text) override { Calls.push_back("message " + GbkToUtf8(text)); }
  // Refers to the member below: a test may change User between calls, and the reference is good
  // only while the host lives.
  const TUserInfo& CurrentUser() const override { return User; }
  // A name under the reserved .example domain, which belongs to no real server.
  std::string UpdateHost() const override { return "http://up.example"; }

  TUserInfo User;
  bool LibraryAnswer = true;
  std::vector<std::string> Calls;
};

// RequireLogin answers GuestStays; the other routines record or do nothing.
class TGateLogin final : public ILoginRoutines {
 public:
  // Fails whatever account it is given, so no test gets logged in by this route.
  int32_t PerformLogin(const std::string&, const std::string&, bool, bool) override { return kLoginFailed; }
  // Counts the question even when the answer is no, so Asked tells whether the gate was reached at
  // all.
  bool RequireLogin() override {
    ++Asked;
    return GuestStays;
  }
  void LoginSavedAccount() override {}
  bool AutoLoginInOpenDialog(const std::string&, const std::string&) override { return false; }
  // OptionsShown always equals the length of OptionsPages, which keeps the pages in the order
  // asked for.
  void ShowOptionsDialog(int32_t page) override {
    ++OptionsShown;
    OptionsPages.push_back(page);
  }
  bool ShowEditSelfInfo() override { return false; }
  bool GuestStays = false;
  int Asked = 0;
  int OptionsShown = 0;
  std::vector<int32_t> OptionsPages;
};

}  // namespace yoxa::pagestest
