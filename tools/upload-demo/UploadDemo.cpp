// Renders the upload page with a user's songs, its details dialog and its
// progress box to PNG files in the folder given, so a person can look at
// them. Runs without the service: the rows are put in place.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <filesystem>
#include <iostream>
#include <memory>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "shell/authoring/upload/ShowUploadHintUnit.h"
#include "shell/authoring/upload/UpLoadConfirmFrm.h"
#include "shell/authoring/upload/UploadMusicFileUnit.h"
#include "shell/pages/OperationQueueUnit.h"
#include "tools/shots/WindowShot.h"

using namespace yoxa;

namespace {

// OutputFolder and Saved are shared by main and Save: main sets the folder once, before the first
// picture, and Save counts only the pictures that were written.
QString OutputFolder;
int Saved = 0;

void Save(QWidget& widget, const char* name) {
  widget.show();
  if (shots::SaveWindowShot(widget, shots::ShotFile(OutputFolder, name), "upload-demo", 20)) ++Saved;
}

// Builds a row as the page holds it: the three texts are converted from the UTF-8 of this source
// to GBK, while the id is stored unchanged.
TSongInfo Song(const char* id, const char* name, const char* singer, const char* album, int seconds, int kb,
               bool ready) {
  TSongInfo song;
  song.Id = id;
  song.Name = Utf8ToGbk(name);
  song.Singer = Utf8ToGbk(singer);
  song.Album = Utf8ToGbk(album);
  song.Seconds = seconds;
  song.FileSize = kb;
  song.UploadFlag = ready;
  return song;
}

}  // namespace

int main(int argc, char** argv) {
  // Both folders are required. Exit code 2 means wrong usage, 1 means a picture is missing.
  if (argc < 3) {
    std::cerr << "usage: upload-demo OUTPUT_FOLDER STAGE_FOLDER\n";
    return 2;
  }
  QApplication application(argc, argv);
  SetMainThread();
  OutputFolder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(OutputFolder);
  // The globals from here to the added service stand in for a login and are filled before the page
  // is built.
  AppPath = WithTrailingSlash(argv[2]);
  EditionConfig.ApKind = "YoXa";
  CurUserInfo.Id = "10001";
  TService space;
  space.Kind = 2;
  space.Value = 50 * 1024;
  space.State = 1;
  CurUserInfo.Services.Add(space);
  // A private folder with one-byte files serves as the page's HomeFolder, so the run needs no real
  // music. The names cover Chinese text, a space and a file that is not music.
  const std::filesystem::path home = MakePrivateTempFolder("yoxa-upload-demo-");
  std::filesystem::create_directories(home / "Music");
  for (const char* name : {"晨曲.mp3", "my song.wav", "夜.ogg", "notes.txt"}) WriteFileAtomically(home / name, "x");

  TStandalonePageHost host;
  TPageServices services;
  services.Session = ClientPageSession();
  TUploadPageSettings settings;
  settings.HomeFolder = home;
  TUploadMusicFileForm page(host, services, nullptr, settings);
  page.resize(688, 485);
  page.show();
  // Ten rounds of event handling let the shown page work off its pending events before rows are
  // put in by hand.
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  page.PadUploadRows();
  page.AddOrReplaceRow(Song("00000100010000", "清晨的歌", "我自己", "第一张专辑", 185, 3072, true));
  page.AddOrReplaceRow(
      Song("00000100010001", "A very long song name that does not fit", "Band", "[notag]", 242, 1946, true));
  // The only row with UploadFlag false, so the picture holds both states.
  page.AddOrReplaceRow(Song("00000100010002", "审核中的歌", "歌手", "专辑", 61, 480, false));
  page.ShowSpaceInfo();
  Save(page, "upload-page");

  TUpLoadConfirmForm confirm(services.Session);
  TSongInfo song = Song("", "清晨的歌", "我自己", "[notag]", 0, 0, true);
  confirm.SetSong(song);
  Save(confirm, "upload-details");

  auto transfer = std::make_shared<TUploadTransferState>();
  TUploadHintForm box(services.Session, transfer);
  box.show();
  // No upload runs here: the figures are fed in by hand, 420 after a start of 1000.
  box.WorkBegin(1000);
  box.Work(420);
  Save(box, "upload-progress");
  std::error_code ignored;
  // A failed clean-up is ignored and does not change the exit code.
  std::filesystem::remove_all(home, ignored);
  // Succeeds only if each of the three Save calls wrote its picture.
  return Saved == 3 ? 0 : 1;
}
