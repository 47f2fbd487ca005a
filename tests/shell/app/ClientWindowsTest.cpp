// The windows the start makes after the first login: what their making sets
// up for the rest of the client.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWebEnginePage>

#include "service/PublicUnit.h"
#include "shell/app/ClientWindows.h"
#include "shell/controls/SongGrid.h"
#include "shell/songlists/ViewSongListFrm.h"
#include "shell/web/SmallIEWindow.h"
#include "shell/web/zW6Viewer.h"
#include "tests/TestSupport.h"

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

}  // namespace
}  // namespace yoxa
