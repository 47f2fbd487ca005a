// Renders the player window with a few songs and programs in each of its
// display modes (program, song, mini) to PNG files in the folder given, so a
// person can look at them. Nothing plays: no song server answers.
#include <QApplication>

#include "audio/W6MusicPlayer.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerUnit.h"
#include "tools/shots/WindowShot.h"

using namespace yoxa;

namespace {

// The literals here are UTF-8, while the song and program records carry GBK text.
std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SetMainThread();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

  TPlayerSettings settings;
  // A factory rather than a finished player, so the player object is made when it is called for.
  // The library folder is fixed at build time by a macro.
  settings.Thread.MakePlayer = [] {
    TMp3PlayerSettings mp3;
    mp3.LibraryFolder = YOXA_STAGE_BIN;
    return std::make_shared<TW6MusicPlayer>(mp3, TOggPlayerSettings{});
  };
  settings.Thread.SongServerUrl = [] { return std::string("http://127.0.0.1:1/"); };
  settings.ShowMessage = [](const std::string&) {};
  TPlayer player(settings);

  TSongInfoList songs;
  const char* rows[][4] = {{"1101", "晨曦", "林夕雨", "短歌"},
                           {"1102", "Harbour Lights", "The Pilots", "Short Songs"},
                           {"1103", "午后的一首很长很长的歌", "陈默", "短歌"},
                           {"1104", "Night Line", "Route 9", "Short Songs"}};
  for (const auto& row : rows) {
    // Add returns the new record, which is then filled in place; the reference is used only until
    // the next Add.
    TSongInfo& song = songs.Add();
    song.Id = row[0];
    song.Name = G(row[1]);
    song.Singer = G(row[2]);
    song.Album = G(row[3]);
    song.Seconds = 200;
    song.FileUrl = std::string(row[0]) + ".mp3";
  }
  TPlayContent request;
  request.Kind = kPlaySongRecords;
  request.Mode = kPlayAdd;
  // The request holds a pointer to the list and not the list itself, so the list must stay alive
  // through PlayContent.
  request.List.Songs = &songs;
  player.PlayContent(request);

  TProgramInfoList programs;
  const char* entries[][3] = {
      {"2101", "晨间节目", "测试用户"}, {"2102", "Afternoon Mix", "第二位"}, {"2103", "夜间节目", "测试用户"}};
  for (const auto& entry : entries) {
    TProgramInfo& program = programs.Add();
    program.Id = entry[0];
    program.StationId = "3101";
    program.Name = G(entry[1]);
    program.DJName = G(entry[2]);
    program.ListenCount = "12";
  }
  // Starts again from an empty request, so the song pointer from the first one doesn't travel
  // along with the programs.
  request = TPlayContent{};
  request.Kind = kPlayProgramRecords;
  request.Mode = kPlayAdd;
  request.List.Programs = &programs;
  player.PlayContent(request);

  bool saved = true;
  const std::pair<uint8_t, const char*> modes[] = {
      {kDisplayProgram, "player-program"}, {kDisplaySong, "player-song"}, {kDisplayMini, "player-mini"}};
  for (const auto& [mode, name] : modes) {
    // One window goes through all three modes, so each picture shows the same songs and programs.
    player.SetDisplayMode(mode);
    player.show();
    // The shot stands to the left of &&, so it is taken even when an earlier one failed. The other
    // way round, the first failure would skip the remaining modes.
    saved = shots::SaveWindowShot(player, shots::ShotFile(folder, name), "player-shots", 10) && saved;
  }
  return saved ? 0 : 1;
}
