// Renders the program editor with a program, the song picker's tabs, the
// history lists and the picture dialog to PNG files (scripts/screenshots),
// logged in as the stand-in's user 10001 with a small catalogue.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <tuple>

#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/authoring/programedit/ProgramEditUnit.h"
#include "shell/authoring/programedit/ProgramPhotoFrm.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/BasicFormUnit.h"
#include "tools/standin/Login.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace {

using namespace yoxa;

// Handles events for a fixed 300 ms, then renders the widget with grab, which draws the widget and
// its children and doesn't copy the screen. Other windows lying over it are therefore not in the
// picture.
void Save(QWidget& widget, const std::filesystem::path& file) {
  // The column fits and paints queued by the last change run first.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
  widget.grab().save(QString::fromStdString(file.string()), "PNG");
  std::printf("%s\n", file.c_str());
}

// The widget with the shared hint window drawn where it stands over it, the
// pointer resting on the cell of the grid's first row.
void SaveWithHint(QWidget& widget, TVirtualTree* grid, int column, const std::filesystem::path& file) {
  // visualRect gives viewport coordinates, so the event goes to the viewport with that point and
  // its global counterpart, just as a resting pointer would send it. The grid needs at least one
  // row, and it must be laid out for the point to fall on the cell.
  const QPoint cell = grid->visualRect(grid->Model()->index(0, column)).center();
  QHelpEvent rest(QEvent::ToolTip, cell, grid->viewport()->mapToGlobal(cell));
  QApplication::sendEvent(grid->viewport(), &rest);
  QApplication::processEvents();
  // The hint is a window of its own, so grabbing the widget leaves it out; it is grabbed
  // separately and painted on top.
  QImage picture = widget.grab().toImage();
  THintWindow& hint = THintWindow::Shared();
  if (hint.isVisible()) {
    QPainter painter(&picture);
    // The hint's screen position is turned into the widget's coordinates. With the widget's corner
    // at (100, 100) and the hint at (310, 220), it is drawn at (210, 120). Parts beyond the
    // picture's edge are cut off.
    painter.drawImage(widget.mapFromGlobal(hint.pos()), hint.grab().toImage());
  }
  // The hint window is shared, so it is hidden here to keep it from standing over the next
  // picture.
  hint.HideHint();
  picture.save(QString::fromStdString(file.string()), "PNG");
  std::printf("%s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetMainThread();
  const std::filesystem::path out = argc > 1 ? argv[1] : ".";
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char work[] = "/tmp/yoxa-programedit-shots.XXXXXX";
  if (::mkdtemp(work) == nullptr) return 1;
  const std::filesystem::path folder = work;
  standin::TStandin standin(standin::TStandinOptions{folder / "standin", {}, false});
  standin.Start();
  AppPath = (folder / "app").string() + "/";
  UserDataPath = AppPath + "Data/10001/";
  std::filesystem::create_directories(UserDataPath);
  std::filesystem::create_directories(AppPath + "Data/EditorOption");
  CurUserInfo.Id = "10001";
  CurUserInfo.NickName = Utf8ToGbk("测试用户");
  CurUserInfo.Services.Add(TService{1, Utf8ToGbk("节目"), 5, 1});
  // Creates the global CommAgent, which the session set up below writes to, so it must run first.
  CreateCommAgents();
  auto& host = standin.State<standin::TRequestHostState>(standin::kRequestHostModule);
  const auto [session, key] = host.OpenSession("10001");
  CommAgent->SetKey(std::to_string(key));
  CommAgent->SetSession(session);
  CommAgent->Host = "127.0.0.1:" + std::to_string(standin.Port(standin::kRequestHostModule));
  // Creates the song, album and list stores that the following loops fill.
  CreateLocalStores();
  const char* names[] = {"晨光", "夜航", "山歌", "远方", "海边", "Paper Kite", "Night Drive", "长路", "午后", "故乡"};
  for (int32_t i = 0; i < 10; ++i) {
    TSongData song;
    // Ids run from 1001 to 1010, and the other fields are derived from i. For i = 4 the song is
    // 1005 with the first singer, album id 1 + 4 % 3 = 2 and 180 + 28 = 208 seconds.
    song.Id = 1001 + i;
    song.SongName = Utf8ToGbk(names[i]);
    song.Singer = Utf8ToGbk(i % 2 == 0 ? "林夕雨" : "陈默");
    song.AlbumName = Utf8ToGbk(i % 3 == 0 ? "四季" : "远方");
    song.AlbumId = 1 + i % 3;
    song.TimeCount = 180 + i * 7;
    SongDataBase->AddSong(song);
    // Only songs 1001 to 1008 go into the user's collection; the last two are in the full
    // catalogue alone, so the collection and all-songs tabs have different contents.
    if (i < 8) MySongDataBase->AddSong(song);
  }
  for (const auto& [id, name] : std::vector<std::pair<int32_t, const char*>>{{1, "远方"}, {2, "四季"}, {3, "远方"}}) {
    TAlbumData album;
    album.Id = id;
    // Albums 1 and 3 share a base name, so the third gets a suffix to tell them apart in a list.
    album.Name = Utf8ToGbk(id == 3 ? std::string(name) + "（精选）" : std::string(name));
    album.Singer = Utf8ToGbk("林夕雨");
    AlbumDataBase->AddRecord(RecordFromAlbum(album));
  }
  for (const auto& [id, name, songs] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"-1", "Yoxa音乐搜索", ""}, {"1", "我的音乐收藏", ""}, {"2", "测试用户自定义歌单1", "1001,1002,1005"}}) {
    // The custom list "2" names songs 1001, 1002 and 1005, which are in both databases. The
    // records are added in tree order, so that list is the last top-level one.
    SongStructInfoManager->AddInfo(nullptr, TCommonInfo{"0", id, {{"Name", Utf8ToGbk(name)}, {"SongList", songs}}});
  }
  // Needs the session set above, and runs before the page shows its program list.
  CommAgent->SyncMyPrograms();

  // The session as the start makes it, with every box answered OK.
  TStandalonePageHost shotHost;
  TPageServices services;
  services.Session = ClientPageSession();
  services.Session.MessageBox = [](const std::string&, const std::string&, uint32_t, QWidget*) { return 1; };
  TProgramEditSettings settings;
  // Replaced by a function that does nothing, so no modal picker can open and hold up the run.
  settings.RunSongPicker = [](int32_t) {};
  TProgramEditForm page(shotHost, services, nullptr, settings);
  page.resize(688, 485);
  page.show();
  page.ShowProgramList();
  page.ProgramListReady();
  Save(page, out / "programedit-page.png");
  // The move-down hint of the song grid's first row.
  SaveWithHint(page, page.ProgramSongGrid, 9, out / "programedit-hint.png");

  TAddSongForm picker(services, nullptr);
  // The start tab and the program's songs are set before PrepareTabs, so that the tabs are
  // prepared with them known.
  picker.StartTab = kPickerRecentTab;
  picker.SetProgramList("1001,1003", 2);
  picker.PrepareTabs();
  picker.show();
  for (const auto& [tab, name] :
       std::vector<std::pair<int, const char*>>{{kPickerRecentTab, "picker-recent.png"},
                                                {kPickerHistoryTab, "picker-history.png"},
                                                {kPickerCollectionTab, "picker-collection.png"},
                                                {kPickerAllSongsTab, "picker-allsongs.png"}}) {
    picker.MainSongPageControl->setCurrentIndex(tab);
    if (tab == kPickerHistoryTab) {
      // Focuses the second node of the history tree, the one after the first.
      picker.HisTree->SetFocusedNode(picker.HisTree->GetNext(picker.HisTree->GetFirst()));
    }
    if (tab == kPickerCollectionTab) {
      // The collection's songs by singer, under the tree's headings.
      TVirtualNode* collection = picker.SongSortTree->GetFirst();
      // Uses the collection's second branch, so the tree must have built at least two under its
      // first node. The tree owns the nodes; the raw pointers are used at once and not kept.
      picker.SongSortTree->SetFocusedNode(collection->Children[1].get());
      picker.SongSortTree->SetSelected(collection->Children[1].get(), true);
      picker.SongSortTree->SetExpanded(picker.SongSortTree->Model()->Root()->Children.back().get(), true);
    }
    if (tab == kPickerAllSongsTab) {
      // A singer letter, the singer chosen from its list and his albums.
      for (QLabel* label : picker.AllLetters().Singers) {
        // The letter is found by its text, not by position, so the order of the labels doesn't
        // matter. L is the initial of the singer picked below (Lin).
        if (label->text() == QLatin1String("L")) picker.AP4LabelClick(label);
      }
      // Closes the list in case the letter click opened it, since an open popup is a separate
      // window that takes the input.
      picker.AllSingerComboBox->hidePopup();
      // findText gives -1 if the singer isn't listed, which leaves the box with nothing chosen.
      // The index is set before the change handler is called by hand, so the handler sees the new
      // choice.
      picker.AllSingerComboBox->setCurrentIndex(picker.AllSingerComboBox->findText(QString::fromUtf8("林夕雨")));
      picker.AllSingerComboBoxChange();
    }
    Save(picker, out / name);
  }
  // The loop ended on the all-songs tab. The recent tab must be in front again, as the hint's
  // position is taken from its visible grid.
  picker.MainSongPageControl->setCurrentIndex(kPickerRecentTab);
  SaveWithHint(picker, picker.RecentSongTree, 7, out / "picker-hint.png");

  TProgramPhotoForm photo(services.Session);
  photo.SetProgramId("2001");
  photo.setWindowTitle(QString::fromUtf8("清晨音乐节目图片室"));
  photo.show();
  Save(photo, out / "program-photo.png");

  FreeLocalStores();
  FreeCommAgents();
  standin.Stop();
  std::filesystem::remove_all(folder);
  return 0;
}
