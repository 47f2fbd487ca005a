/*
 * Tests the options dialog by storing values, opening the dialog, changing its controls and
 * reading back what OK or cancel left behind. The state lies outside the dialog, in a registry
 * file, the login cache and the autostart folder, so each change is checked by opening a new
 * dialog or reading the store. The click handlers are called directly, after the test has put the
 * controls into the state a click would leave.
 */
#include "shell/login/SetOptionForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabWidget>

#include "platform/DesktopEntries.h"
#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "shell/controls/SkinControls.h"
#include "tests/shell/login/LoginTestSupport.h"

namespace yoxa::test {
namespace {

class SetOptionFormTest : public TLoginStandinTest {
 protected:
  // Each call makes a new TRegistry over the same file. The file is what Write, Read and the
  // opened dialog share, so removing it resets all three.
  TRegistry Store() const { return TRegistry(Temp / "registry.ini"); }
  void Write(const char* value, const std::string& text) {
    Store().WriteString(THive::LocalMachine, kYoxaLiveKey, value, text);
  }
  std::optional<std::string> Read(const char* value) const {
    return Store().ReadString(THive::LocalMachine, kYoxaLiveKey, value);
  }
  // The speed test is replaced by a counter. The callback holds the fixture's pointer, so a dialog
  // must not outlive the test that opened it.
  std::unique_ptr<TSetOptionForm> Open() {
    TSetOptionSettings settings;
    settings.Session = Session();
    settings.Registry = Store();
    settings.Program = App / "bin/YoXaLive";
    settings.RunSpeedTest = [this] { ++SpeedTests; };
    return std::make_unique<TSetOptionForm>(std::move(settings));
  }
  // The account as the login leaves it: current, at that level, its password
  // remembered.
  void LogInAccount(int32_t level) {
    // The user name comes first: SetCacheState and WritePassword take no name, and the tests later
    // look both values up under tester@yoxa.
    User().IsGuest = false;
    Cache().SetUserName("tester@yoxa");
    Cache().SetCacheState(level);
    Cache().WritePassword("test1234");
  }
  static std::vector<std::string> Items(const QComboBox& box, bool data) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) {
      items.push_back((data ? box.itemData(i).toString() : box.itemText(i)).toStdString());
    }
    return items;
  }

  int SpeedTests = 0;
};

// One stored state and what the page makes of it. A nullopt in the first three values leaves the
// registry value unwritten; in CurrentAfterOk it means that OK must not create one.
struct TServerCase {
  const char* Name;
  std::optional<std::string> List, Current, AutoTest;
  std::vector<std::string> Names;
  int Selected;
  bool Automatic;
  std::optional<std::string> CurrentAfterOk;
};

TEST_F(SetOptionFormTest, TheServerPageShowsTheListedServersAndSavesTheChoice) {
  const std::vector<TServerCase> cases = {
      {"before the first server status", std::nullopt, std::nullopt, std::nullopt, {}, -1, true, std::nullopt},
      {"current listed, chosen by hand",
       "North|http://n/|South|http://s/",
       "http://s/",
       "0",
       {"North", "South"},
       1,
       false,
       "http://s/"},
      {"current not listed, unpaired last item",
       "North|http://n/|South|http://s/|East",
       "http://x/",
       "1",
       {"North", "South"},
       0,
       true,
       "http://n/"},
      {"automatic choice missing", "North|http://n/", std::nullopt, std::nullopt, {"North"}, 0, true, "http://n/"},
  };
  for (const TServerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this the values of the case before would still be stored, and a nullopt would no
    // longer mean a missing value.
    std::filesystem::remove(Temp / "registry.ini");
    if (c.List) Write("SongServerList", *c.List);
    if (c.Current) Write("CurSongServer", *c.Current);
    if (c.AutoTest) Write("AutoTestDownServer", *c.AutoTest);
    auto form = Open();
    EXPECT_EQ(Items(*form->SongServerComboBox, false), c.Names);
    EXPECT_EQ(form->SongServerComboBox->currentIndex(), c.Selected);
    EXPECT_EQ(form->AutoCheckBox->isChecked(), c.Automatic);
    EXPECT_EQ(form->SongServerComboBox->isEnabled(), !c.Automatic);
    form->OKBitBtnClick();
    EXPECT_EQ(Read("CurSongServer"), c.CurrentAfterOk);
    EXPECT_EQ(Read("AutoTestDownServer"), c.Automatic ? "1" : "0");
  }
}

TEST_F(SetOptionFormTest, TheAutomaticChoiceRacesTheServersAtOnceAndTellsOfAChangedServer) {
  Write("SongServerList", "North|http://n/|South|http://s/");
  Write("CurSongServer", "http://n/");
  Write("AutoTestDownServer", "0");
  {
    auto form = Open();
    // The label works like the box beside it: it turns the automatic choice on and so disables the
    // list.
    form->Label1Click();
    EXPECT_TRUE(form->AutoCheckBox->isChecked());
    EXPECT_FALSE(form->SongServerComboBox->isEnabled());
    form->OKBitBtnClick();
  }
  EXPECT_EQ(SpeedTests, 1);
  EXPECT_TRUE(SessionBoxes().empty());
  EXPECT_EQ(Read("AutoTestDownServer"), "1");
  {
    // The server chosen by hand, then the automatic choice: the change counts
    // from the next song.
    auto form = Open();
    form->AutoCheckBox->setChecked(false);
    form->AutoCheckBoxClick();
    form->SongServerComboBox->setCurrentIndex(1);
    form->Label1Click();
    form->OKBitBtnClick();
  }
  EXPECT_EQ(SpeedTests, 2);
  EXPECT_EQ(SessionBoxes(), std::vector<std::string>{kSongServerNextTimeText});
  EXPECT_EQ(Read("CurSongServer"), "http://s/");
  {
    auto form = Open();
    form->AutoCheckBox->setChecked(false);
    form->AutoCheckBoxClick();
    form->OKBitBtnClick();
  }
  // Going back to the choice by hand races nothing, so the count stays at 2.
  EXPECT_EQ(SpeedTests, 2);
  EXPECT_EQ(Read("AutoTestDownServer"), "0");
}

TEST_F(SetOptionFormTest, AutostartEntryIsWrittenAndRemovedAsTheBoxSays) {
  const std::filesystem::path entry = AutostartFolder() / "YoXaLive.desktop";
  {
    auto form = Open();
    EXPECT_FALSE(form->AutoRunCheckBox->isChecked());
    form->AutoRunCheckBox->setChecked(true);
    form->OKBitBtnClick();
  }
  EXPECT_EQ(RunAtLogonProgram(kAutostartEntryName), App / "bin/YoXaLive");
  // The entry's command line must end in the autorun argument; the newline in the search text
  // rules out a longer argument that merely starts the same.
  EXPECT_NE(ReadWholeFile(entry).find(" autorun\n"), std::string::npos);
  {
    auto form = Open();
    EXPECT_TRUE(form->AutoRunCheckBox->isChecked());
    form->AutoRunCheckBox->setChecked(false);
    form->CloseBitBtnClick();
  }
  EXPECT_TRUE(std::filesystem::exists(entry)) << "cancel saves nothing";
  {
    auto form = Open();
    form->AutoRunCheckBox->setChecked(false);
    form->OKBitBtnClick();
  }
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(RunAtLogonProgram(kAutostartEntryName));
}

TEST_F(SetOptionFormTest, UntickingAutomaticLoginKeepsThePasswordAndTickingItSetsLevelTwo) {
  // Level 2 is automatic login and level 1 a remembered password without it. Unticking the box
  // must therefore go down by one level and not clear the password.
  LogInAccount(2);
  {
    auto form = Open();
    EXPECT_TRUE(form->AutoLoginCheckBox->isChecked());
    form->AutoLoginCheckBox->setChecked(false);
    form->OKBitBtnClick();
  }
  EXPECT_EQ(Cache().GetCacheState("tester@yoxa"), 1);
  EXPECT_EQ(Cache().ReadPassword("tester@yoxa"), "test1234");
  {
    auto form = Open();
    EXPECT_FALSE(form->AutoLoginCheckBox->isChecked());
    form->AutoLoginCheckBox->setChecked(true);
    form->OKBitBtnClick();
  }
  EXPECT_EQ(Cache().GetCacheState("tester@yoxa"), 2);
  {
    auto form = Open();
    EXPECT_TRUE(form->AutoLoginCheckBox->isChecked());
    form->AutoLoginCheckBox->setChecked(false);
    form->CloseBitBtnClick();
  }
  EXPECT_EQ(Cache().GetCacheState("tester@yoxa"), 2);
}

TEST_F(SetOptionFormTest, TheGuestIsOfferedOnlyTheGuestPagesAsFirstPage) {
  const std::vector<std::string> guestPages = {"首页", "音乐导航", "DJ专区", "音乐搜索"};
  User().IsGuest = true;
  {
    auto form = Open();
    EXPECT_EQ(Items(*form->FirstShowPageCheckBox, false), guestPages);
    EXPECT_EQ(form->FirstShowPageCheckBox->currentIndex(), 0);
  }
  LogInAccount(1);
  Cache().SetFirstPage("TMyMusicForm");
  {
    auto form = Open();
    EXPECT_EQ(form->FirstShowPageCheckBox->count(), 9);
    EXPECT_EQ(form->FirstShowPageCheckBox->currentText().toStdString(), "我的音乐");
    // Index 2 is the third page. It is stored by the form's name, TDJZoneForm, and not by its
    // position or title, so the shorter guest list cannot shift its meaning.
    form->FirstShowPageCheckBox->setCurrentIndex(2);
    form->OKBitBtnClick();
  }
  EXPECT_EQ(Cache().GetFirstPage(), "TDJZoneForm");
}

TEST_F(SetOptionFormTest, OpensAtTheAskedPageAndClosesWhenTheLoginIsLost) {
  auto form = Open();
  // Set before show, which is when the expected page and its client size have to be in place.
  form->PageIndex = kFirstPageOptionsPage;
  form->show();
  EXPECT_EQ(form->PageControl->currentWidget(), form->FirstShowTabSheet);
  EXPECT_EQ(form->spDynamicSkinForm1->ClientWidth(), 316);
  EXPECT_EQ(form->spDynamicSkinForm1->ClientHeight(), 195);
  // The expectations follow without running an event loop, so the form must have closed by the
  // time SendMessage returns.
  SendMessage(form->Handle(), UM_DISABLEFORM, 0, 0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace yoxa::test
