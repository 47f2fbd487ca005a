// Renders the music-search page over a generated catalogue of 20,000 songs
// (a singer search, the song-list tree with a list, the collection by singer)
// and each of its dialogs (import, export, pick, song-list viewer, new list)
// to PNG files in the folder given, so a person can look at them. Nothing
// plays and nothing is fetched: the hot songs and players are not asked.
#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/SongListButtons.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "shell/collection/musiclib/MusicLibUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/songlists/AddSongListFrm.h"
#include "shell/songlists/AddToSongListFrm.h"
#include "shell/songlists/GetInSongFrm.h"
#include "shell/songlists/GetOutSongFrm.h"
#include "shell/songlists/ViewSongListFrm.h"
#include "tools/catalogue-gen/CatalogueGenerator.h"
#include "tools/shots/WindowShot.h"

using namespace yoxa;

namespace {

bool Save(QWidget& window, const QString& file) { return shots::SaveWindowShot(window, file, "musiclib-shots", 20); }

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path temp = MakePrivateTempFolder("yoxa-musiclib-shots-");
  setenv("YOXA_REGISTRY_FILE", (temp / "registry.ini").c_str(), 1);
  QApplication application(argc, argv);
  SetMainThread();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  bool ok = true;
  {
    AppPath = (temp / "app").string() + "/";
    WriteCatalogue(AppPath + "Data", 20'000);
    EditionConfig.ApKind = "YoXa";
    // What the client's start gives every window: the user's picture and
    // rights, and the shared pictures of the staged skin. No speed test runs:
    // nothing is fetched.
    const std::string stage = YOXA_STAGE_DIR "/";
    InitCurUserInfo();
    LoadSharedBitmaps(stage, EditionConfig.ApKind);
    LoadSongListButtons(SkinFolder(stage, EditionConfig.ApKind));
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = Utf8ToGbk("小明");
    UserDataPath = AppPath + "Data/10001/";
    std::filesystem::create_directories(UserDataPath);

    TStandalonePageHost host;
    // The tool stands in for the client's start: its session is the one the
    // globals above describe, and every box is answered at once.
    TPageServices services;
    services.Session = ClientPageSession();
    services.Session.MessageBox = [](const std::string&, const std::string&, uint32_t, QWidget*) { return 6; };
    TMusicLibSettings settings;
    settings.Opener = [](std::string_view) { return true; };
    settings.FetchHotSongs = [](std::string& status) {
      status = "001";
      return std::string();
    };
    settings.RunDialog = [](QDialog&) { return 0; };
    TMusicLibForm page(host, services, nullptr, settings);
    page.setWindowTitle(QStringLiteral("音乐搜索"));
    page.resize(760, 520);
    page.show();
    page.LoggedIn();
    page.Activate();
    page.SearchMusicLibrary(kSearchSinger, kFeaturedSinger);
    ok &= Save(page, folder + "/musiclib-search.png");
    // The time column, longest first, with its sort mark; then a search that finds nothing.
    page.AllSongLibGrid->SortByHeaderClick(kTimeColumn);
    page.AllSongLibGrid->SortByHeaderClick(kTimeColumn);
    ok &= Save(page, folder + "/musiclib-sorted.png");
    page.SearchMusicLibrary(kSearchSongName, "no such song");
    ok &= Save(page, folder + "/musiclib-nothing.png");

    // Thirty songs into the collection and the first list.
    page.AllSongLibGrid->clearSelection();
    for (int row = 0; row < 30; ++row) page.AllSongLibGrid->SetSelected(page.AllSongLibGrid->NodeAtRow(row), true);
    page.AllSongLibGrid->SetFocusedNode(page.AllSongLibGrid->NodeAtRow(0));
    page.SongSortTreeDragDrop(page.AllSongLibGrid, page.FindTreeNode("2"));
    page.SearchMusicLibrary(kSearchSongName, Utf8ToGbk("爱"));
    page.AllSongLibGrid->SelectAllSongs();
    page.SongSortTreeDragDrop(page.AllSongLibGrid, page.FindTreeNode("1"));
    page.NewGroupMenuItemClick();
    if (page.NodeEditor != nullptr) {
      page.NodeEditor->setText(QStringLiteral("周末歌单"));
      emit page.NodeEditor->editingFinished();
    }
    TVirtualNode* list = page.FindTreeNode("2");
    page.SongSortTree->SetFocusedNode(list);
    page.SongSortTree->SetSelected(list, true);
    page.MySongLibGrid->SelectOnly(page.MySongLibGrid->NodeAtRow(2));
    ok &= Save(page, folder + "/musiclib-songlist.png");
    TVirtualNode* bySinger = page.FindTreeNode("1")->Children[kBySingerBranch].get();
    page.SongSortTree->SetFocusedNode(bySinger);
    page.SongSortTree->SetSelected(bySinger, true);
    ok &= Save(page, folder + "/musiclib-collection-by-singer.png");

    const TSongListChoices choices = SongListChoices(SongListTreeRecords());
    TGetInSongForm import(services.Session, nullptr, settings.Dialogs);
    import.SongListBox->SetChoices(choices);
    import.SelectList(2);
    import.show();
    ok &= Save(import, folder + "/musiclib-import.png");
    TGetOutSongForm exportForm(services.Session, nullptr, settings.Dialogs);
    exportForm.SongListBox->SetChoices(choices);
    exportForm.SelectList(1);
    exportForm.FileNameEdit->setText(QStringLiteral("/home/user/我的音乐收藏.slib"));
    exportForm.show();
    ok &= Save(exportForm, folder + "/musiclib-export.png");
    TAddToSongListForm pick(services.Session);
    pick.SongListBox->SetChoices(choices);
    pick.show();
    ok &= Save(pick, folder + "/musiclib-pick.png");
    TViewSongListForm viewer(services.Session, nullptr, TViewSongListSettings{services.Player, settings.Opener});
    viewer.SaveSonglistButton->show();
    viewer.LoadSongList("3001,3002,3003,3004,3005,3006,3007,3008,3009,3010,3011,3012", nullptr);
    viewer.show();
    ok &= Save(viewer, folder + "/musiclib-viewer.png");
    TAddSongListForm newList(services.Session);
    newList.show();
    ok &= Save(newList, folder + "/musiclib-newlist.png");
    page.hide();
  }
  FreeSongListButtons();
  FreeSharedBitmaps();
  DoneCurUserInfo();
  FreeLocalStores();
  std::error_code ignored;
  std::filesystem::remove_all(temp, ignored);
  return ok ? 0 : 1;
}
