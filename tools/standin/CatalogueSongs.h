#pragma once
// The songs the stand-in's service knows (UTF-8 texts), in one place for the
// request host's replies, the player's catalogue and the staged install's
// song catalogue, so that a song reads the same in the client's local
// catalogue as in the service's replies. Header only: the catalogue maker
// uses it without the stand-in.
#include <string_view>

namespace yoxa::standin {

struct TServiceSong {
  const char* Id;
  const char* Name;
  const char* Singer;
  const char* Album;
  int Seconds;
  const char* File;  // on the song servers
};

// The built-in catalogue: the programs and stations the trial user's stores
// name (2001-2003, 3001-3002).
inline constexpr TServiceSong kBuiltinSongs[] = {
    {"1001", "晨光", "林夕雨", "四季", 215, "song/1001.mp3"},
    {"1002", "Blue Harbour", "The Pilots", "Coast", 187, "song/1002.mp3"},
    {"1003", "夜航", "陈默", "远方", 242, "song/1003.mp3"},
    {"1004", "Paper Kite", "June Hale", "Windows", 201, "song/1004.mp3"},
    {"1005", "山歌", "阿木", "故乡", 176, "song/1005.mp3"},
    {"1006", "Night Drive", "Route 9", "Neon", 233, "song/1006.mp3"},
};

// The player's catalogue: the site's chart, programs 2101-2103 and station
// 3101; short test songs, so a station goes round its programs within seconds.
inline constexpr TServiceSong kPlayerSongs[] = {
    {"1101", "晨曦", "林夕雨", "短歌", 2, "mp3/tone2s3.mp3"},
    {"1102", "Harbour Lights", "The Pilots", "Short Songs", 3, "mp3/tone.ogg"},
    {"1103", "午后", "陈默", "短歌", 2, "mp3/tone2s7.mp3"},
    {"1104", "Night Line", "Route 9", "Short Songs", 3, "mp3/tone.mp3"},
    {"1105", "长路", "阿木", "远行", 30, "mp3/long.mp3"},
};

}  // namespace yoxa::standin
