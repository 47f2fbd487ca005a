// The windows the start makes after the first login: what their making sets
// up for the rest of the client.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWebEnginePage>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/WindowCommands.h"
#include "shell/app/ClientWindows.h"
#include "shell/app/ReceivemsgForm.h"
#include "shell/controls/SongGrid.h"
#include "shell/songlists/ViewSongListFrm.h"
#include "shell/web/SmallIEWindow.h"
#include "shell/web/zW6Viewer.h"
#include "tests/TestSupport.h"
#include "tests/service/stores/StoreTestSupport.h"

namespace yoxa {
namespace {

// The small browser windows shown now.
std::vector<TSmallIEWindow*> SmallBrowserWindows() {
  std::vector<TSmallIEWindow*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<TSmallIEWindow*>(widget);
    if (window != nullptr && window->isVisible()) windows.push_back(window);
  }
  return windows;
}

// "查看歌词" of the song-list viewer's grid, as every song grid has it, opens
// the song's page in the small browser window once the start has made its
// windows, and nothing once they are gone.
TEST(ClientWindows, MakingTheWindowsLetsEverySongGridShowASongsPageInTheSmallBrowser) {
  // A local address: the window is asked for it, and nothing leaves the machine.
  const test::TTempFolder folder("yoxa-client-windows-");
  const std::string savedBase = SongPageBaseUrl;
  SongPageBaseUrl =
      QUrl::fromLocalFile(QString::fromStdString((folder.Path() / "songpage.html").string())).toString().toStdString();

  TViewSongListForm viewer(TPageSession{});
  TSongInfo song;
  song.Id = "4001";
  viewer.RecentSongTree->SelectOnly(viewer.RecentSongTree->AddSongRow(song));
  {
    TClientWindows windows;
    windows.CreateWindows();
    viewer.ViewSongContenttItemClick();
    TSmallIEWindow* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (TSmallIEWindow* window : SmallBrowserWindows()) {
        if (window->Viewer().page()->url().query() == QStringLiteral("id=4001")) shown = window;
      }
      return shown != nullptr;
    })) << "no small browser window shows the song's page";
    delete shown;
  }
  // The windows are gone: no small browser opens any more.
  viewer.ViewSongContenttItemClick();
  QApplication::processEvents();
  EXPECT_TRUE(SmallBrowserWindows().empty());
  SongPageBaseUrl = savedBase;
}

// An install without its decoder library: the client runs on without a player
// window, says why once (not at every login), and what would use the window
// (a second copy handing over a program, the player's buttons of the tray)
// finds none and does nothing.
TEST(ClientWindows, WithoutItsDecoderLibraryTheClientSaysSoOnceAndRunsWithoutAPlayerWindow) {
  const test::TTempFolder install("yoxa-no-decoder-");
  const std::string savedAppPath = AppPath;
  AppPath = WithTrailingSlash(install.Path().string());
  auto boxes = std::make_shared<test::TRecordingMessageBox>();
  SetMessageBoxService(boxes);
  {
    TClientWindows windows;
    windows.CreateWindows();
    windows.CreateWindows();
    EXPECT_EQ(windows.Player(), nullptr);
    EXPECT_EQ(Player, nullptr);
    EXPECT_EQ(PlayerWindowHandle.load(), 0);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_EQ(GbkToUtf8(boxes->Shown[0].Text), "动态链接库缺失！");
    EXPECT_FALSE(SendCommandToItsWindow(CMD_PLAY_PROGRAM, "2001"));
    windows.ShowPlayerAt(2, QPoint(10, 10));
    windows.ShowPlayer();
    EXPECT_FALSE(windows.PlayerVisible());
  }
  SetMessageBoxService(nullptr);
  AppPath = savedAppPath;
}

}  // namespace
}  // namespace yoxa
