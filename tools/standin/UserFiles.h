#pragma once
// The stand-in's own programs, uploads and files: the request host's answers
// for the user's programs and station (110, 111, 112, 119, 120, 121, 122), the
// uploaded songs and the upload server (506, 516 to 519), the pictures of
// programs and users (508, 509) and the user's own details that carry the
// picture (125), and a file server "userfiles" with the
// song-list files of the programs ("/slist/<name>", packed as the service
// packs them) and any file a test puts there ("/files/<name>"), each with
// fault switches.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace yoxa::standin {

inline constexpr const char* kUserFilesModule = "userfiles";

struct TOwnProgram {
  std::string Id;
  std::string OwnerId;
  std::string Name;  // UTF-8
  std::string Keywords;
  std::string Description;
  std::string SongList;    // comma-separated ids
  std::string Stamp;       // the song list's stamp
  std::string PictureUrl;  // as request 508 set it ("big|small"); empty: none set
};

struct TUploadedSong {
  std::string Id;
  std::string Name;
  std::string Path;  // on the media server, "up/x.mp3"
  std::string Ready = "1";
  // As request 516 registered them (UTF-8 texts, decimal numbers).
  std::string Singer = "我";
  std::string Album = "专辑";
  std::string Seconds = "180";
  std::string SizeKB = "3072";
  std::string Range = "1", Holiday = "2", Scene = "3", Source = "4";
};

// How the file server answers one path.
struct TFileFault {
  int HttpStatus = 200;
  bool EmptyBody = false;
  bool DropConnection = false;  // promises more bytes than it sends
  int DelayMs = 0;
};

struct TUserFilesState {
  std::mutex Mutex;
  std::vector<TOwnProgram> Programs;
  std::map<std::string, std::vector<TUploadedSong>> Uploads;  // by user id
  std::map<std::string, std::string> UserPictures;            // as request 509 set them, by user id
  std::string UploadPassword = "up-pass-7";
  std::map<std::string, std::string> Files;  // "/files/<name>" bodies by name
  std::map<std::string, TFileFault> Faults;  // by request path
  int NextProgramId = 2100;
  int NextStamp = 1;
  // The trial run's song lists carry stamps as the service writes them
  // ("yyyymmddhhnnss", the time of the change); the tests' stay "s1", "s2"...
  bool DateStamps = false;
  std::string LastDateStamp;

  TUserFilesState();
  // A new song-list stamp, later than every earlier one (call under Mutex).
  std::string NewStamp();
  // Turns to date stamps: the programs there are get dates of last week.
  void UseDateStamps();
};

// The packed song-list file of these ids: "YOXA01", a zlib stream of 7 UTF-8
// fields a song, 14 trailing bytes.
std::string PackedSongListFile(const std::vector<std::string>& songIds);

}  // namespace yoxa::standin
