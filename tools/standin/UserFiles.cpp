/*
 * Keeps a set of user-owned programs, uploaded songs and pictures in memory, and answers both the
 * request host's numbered requests and plain file downloads from it. Registration installs two
 * download routes on the file server and puts the answers into the request host's default table. A
 * song-list change gives its program a new stamp; 121 compares that stamp with the client's, and
 * 122 builds from it the file names that the "/slist/" route then serves. The request answers run
 * under the host's lock and then take the file state's lock, while the download routes take only
 * the latter and release it before sending.
 */
#include "tools/standin/UserFiles.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

// The built-in programs use ids below 2100, where NextProgramId starts, so a program made by
// request 110 can't collide with them. The uploads name only id, name and path; the other members
// keep the defaults of TUploadedSong.
TUserFilesState::TUserFilesState() {
  Programs = {
      {"2001", "10001", "清晨音乐", "早晨|阳光", "一天的开始", "1001,1003,1005", "s1", ""},
      {"2003", "10001", "混合节目", "混合", "什么都有", "1001,1002,1003,1004", "s1", ""},
      {"2002", "10002", "Evening Mix", "evening", "Songs for the evening", "1002,1004,1006", "s1", ""},
  };
  Uploads["10001"] = {{"20260101000001", "我的歌", "up/a.mp3"}, {"20260101000002", "Draft", "up/b.wav"}};
}

namespace {

// Fixed-width digits, largest unit first, so comparing two stamps as text compares their local
// times. The 14 digits and the closing zero fit the 16 bytes.
std::string StampOf(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
  return text;
}

// What describes an uploaded song in its upload (516) and its change (517).
void ReadUploadDescription(TUploadedSong& song, const TDecodedRequest& request) {
  song.Singer = request.Param("ar");
  song.Album = request.Param("al");
  song.Range = request.Param("aa");
  song.Holiday = request.Param("hy");
  song.Scene = request.Param("se");
  song.Source = request.Param("sn");
}

}  // namespace

std::string TUserFilesState::NewStamp() {
  // NextStamp holds the number given out last, and the built-in programs already carry "s1", so
  // the first new stamp is "s2".
  if (!DateStamps) return "s" + std::to_string(++NextStamp);
  std::time_t now = std::time(nullptr);
  // Two changes within one second still get stamps in their order.
  while (StampOf(now) <= LastDateStamp) ++now;
  // The stamp may run ahead of the clock: with the last one ending in 120005 and the clock still
  // at 12:00:05, this one ends in 120006. Remembering it is what keeps the next one later still.
  LastDateStamp = StampOf(now);
  return LastDateStamp;
}

// Takes no lock itself, so the caller must see to it that no request reads the programs meanwhile.
// Programs are dated 26 h 17 min apart from seven days ago: the three built-in ones land 7 d, 5 d
// 21 h 43 min and 4 d 19 h 26 min back.
void TUserFilesState::UseDateStamps() {
  DateStamps = true;
  const std::time_t now = std::time(nullptr);
  std::time_t at = now - 7 * 24 * 3600;
  for (TOwnProgram& program : Programs) {
    program.Stamp = StampOf(at);
    at += 26 * 3600 + 17 * 60;
  }
  // The time is by now one step past the last program's stamp, so NewStamp goes on from a value
  // later than all of them.
  LastDateStamp = StampOf(at);
}

std::string PackedSongListFile(const std::vector<std::string>& songIds) {
  std::string fields;
  for (const std::string& id : songIds) {
    for (const std::string& field : {id, std::string("歌") + id, std::string("歌手"), std::string("专辑"),
                                     std::string(""), std::string("200"), "song/" + id + ".mp3"}) {
      // The test is on the whole text, not on the field, so the empty fifth field still gets its
      // separator and the positions hold: one song has 7 fields and 6 separators, two songs have
      // 14 and 13.
      if (!fields.empty()) fields += kFieldSeparator;
      fields += field;
    }
  }
  return "YOXA01" + Deflate(fields) + "TRAILER-14-BYT";
}

namespace {

// Empty items are dropped: "1001,,1003," gives "1001" and "1003", and an empty text gives no
// items. After the last item the start moves past the text's size, which ends the loop.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// The pointer leads into the Programs vector, so it holds only under Mutex and until a program is
// added.
TOwnProgram* FindProgram(TUserFilesState& files, const std::string& id) {
  for (auto& program : files.Programs) {
    if (program.Id == id) return &program;
  }
  return nullptr;
}

TAnswer Fields(std::vector<std::string> fields) {
  TAnswer answer;
  answer.Fields = std::move(fields);
  return answer;
}

// Call this without files.Mutex held: it takes that lock itself, and the mutex is not recursive.
// The fault is copied out, so a delay doesn't hold up other requests. A path with no entry keeps
// the defaults, status 200 and the whole body.
void ServeFile(TStandin& standin, const httplib::Request& request, httplib::Response& response,
               const std::string& body) {
  auto& files = standin.State<TUserFilesState>(kUserFilesModule);
  TFileFault fault;
  {
    std::lock_guard<std::mutex> lock(files.Mutex);
    if (const auto found = files.Faults.find(request.path); found != files.Faults.end()) fault = found->second;
  }
  if (fault.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
  // A dropped connection wins over the fault's status and empty body; the delay has already passed
  // by then.
  if (fault.DropConnection) {
    // The length says more is coming; the connection ends after half of it.
    const std::string half = body.substr(0, body.size() / 2);
    // A body of 200 bytes promises 300 and sends 100: the first call writes the half, the next has
    // a non-zero offset and returns false, which makes httplib give up the connection. The half is
    // captured by value because the provider runs after this function has returned.
    response.set_content_provider(body.size() + 100, "application/octet-stream",
                                  [half](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0 && !half.empty()) sink.write(half.data(), half.size());
                                    return offset == 0 && !half.empty();
                                  });
    return;
  }
  response.status = fault.HttpStatus;
  response.set_content(fault.EmptyBody ? std::string() : body, "application/octet-stream");
}

void RegisterUserFiles(TStandin& standin) {
  auto& files = standin.State<TUserFilesState>(kUserFilesModule);
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  TStandin* self = &standin;
  auto& server = standin.Server(kUserFilesModule);
  server.Get(R"(/slist/([^/]+))", [self](const httplib::Request& request, httplib::Response& response) {
    auto& state = self->State<TUserFilesState>(kUserFilesModule);
    const std::string name = request.matches[1];
    std::string body;
    {
      std::lock_guard<std::mutex> lock(state.Mutex);
      const size_t at = name.find('@');
      const TOwnProgram* program = at == std::string::npos ? nullptr : FindProgram(state, name.substr(0, at));
      if (program) body = PackedSongListFile(SplitAt(program->SongList, ','));
    }
    // A packed file has at least its header and trailer, so an empty body means that no program
    // matched; a program without songs is still served.
    if (body.empty()) {
      response.status = 404;
      return;
    }
    ServeFile(*self, request, response, body);
  });
  server.Get(R"(/files/([^/]+))", [self](const httplib::Request& request, httplib::Response& response) {
    auto& state = self->State<TUserFilesState>(kUserFilesModule);
    std::string body;
    // Kept apart from the body, so that a file a test stored empty is served rather than reported
    // as not found.
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(state.Mutex);
      if (const auto file = state.Files.find(request.matches[1]); file != state.Files.end()) {
        body = file->second;
        found = true;
      }
    }
    if (!found) {
      response.status = 404;
      return;
    }
    ServeFile(*self, request, response, body);
  });

  // The request host's answers; they run with the host's state locked and
  // take the file state's own lock.
  auto locked = [&files](auto answer) {
    // Answers wrapped here may call NewStamp and FindProgram freely, but must not lock files.Mutex
    // again or call ServeFile, which would.
    return [&files, answer](TRequestHostState& state, const TDecodedRequest& request) {
      std::lock_guard<std::mutex> lock(files.Mutex);
      return answer(state, request);
    };
  };
  // A program without pictures of its own shows generated ones of the
  // picture server, big and small, as the service answers "big|small".
  const auto pictures = [self](const std::string& id) {
    const std::string base = self->BaseUrl("pictures") + "/pic/";
    return base + "88x88/p" + id + ".png|" + base + "45x45/p" + id + ".png";
  };
  host.Defaults["120_pv1.2"] = locked([&files, pictures](TRequestHostState&, const TDecodedRequest& request) {
    // The first field is a placeholder for the count, known only after the loop. Each program adds
    // 16 fields, so user 10001 with two programs gets 33, and a user with none gets just "0".
    std::vector<std::string> fields{"0"};
    int count = 0;
    for (const auto& p : files.Programs) {
      if (p.OwnerId != request.UserId) continue;
      ++count;
      fields.insert(fields.end(),
                    {p.Id, p.Name, p.Keywords, p.Description, "2026-01-01 10:00:00",
                     p.PictureUrl.empty() ? pictures(p.Id) : p.PictureUrl, "http://127.0.0.1/jingle/" + p.Id + ".mp3",
                     p.SongList, p.Stamp, "12", "3600", "1", "0", "0", "+1", "4.5"});
    }
    fields[0] = std::to_string(count);
    return Fields(std::move(fields));
  });
  host.Defaults["121"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    const TOwnProgram* program = FindProgram(files, request.Param("pi"));
    // An unknown program and an unchanged list get the same empty answer. Stamps are tested for
    // equality only, so any other value, older or newer, brings the list.
    if (!program || request.Param("ts") == program->Stamp) return Fields({});
    return Fields({program->SongList, program->Stamp});
  });
  host.Defaults["122"] = locked([self, &files](TRequestHostState&, const TDecodedRequest& request) {
    std::vector<std::string> fields{self->BaseUrl(kUserFilesModule) + "/slist/"};
    for (const std::string& id : SplitAt(request.Param("pil"), ',')) {
      if (const TOwnProgram* program = FindProgram(files, id)) fields.push_back(id + "@" + program->Stamp + ".slist");
    }
    return Fields(std::move(fields));
  });
  host.Defaults["110_pv2.0"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    // The values follow the member order of TOwnProgram. All are strings, so reordering the
    // members there would shift values here without a compile error.
    TOwnProgram program{std::to_string(files.NextProgramId++),
                        request.UserId,
                        request.Param("na"),
                        request.Param("kw"),
                        request.Param("d"),
                        request.Param("sl"),
                        files.NewStamp(),
                        ""};
    // Without a big picture the address stays empty, even if a small one was sent, and 120 then
    // shows the generated pair.
    if (!request.Param("bpu").empty()) program.PictureUrl = request.Param("bpu") + "|" + request.Param("spu");
    files.Programs.push_back(program);
    return Fields({program.Id, program.Stamp});
  });
  // Only the session's user changes a program: someone else's stays as it
  // is and the request is refused, as the service refuses it.
  const auto newSongList = [&files](TRequestHostState&, const TDecodedRequest& request) {
    TOwnProgram* program = FindProgram(files, request.Param("pi"));
    if (!program) return Fields({});
    if (program->OwnerId != request.UserId) return RefusedAnswer();
    // An empty list leaves songs and stamp alone, while any other gets a new stamp, even if it
    // equals the old. The texts below go by presence instead, so an empty one sent on purpose
    // clears the old.
    if (!request.Param("sl").empty()) {
      program->SongList = request.Param("sl");
      program->Stamp = files.NewStamp();
    }
    if (request.HasParam("n")) program->Name = request.Param("n");
    // Request 111 also carries the texts; the next login's list shows them.
    if (request.HasParam("kw")) program->Keywords = request.Param("kw");
    if (request.HasParam("d")) program->Description = request.Param("d");
    return Fields({program->Stamp});
  };
  host.Defaults["111_pv2.0"] = locked(newSongList);
  host.Defaults["119_pv2.0"] = locked(newSongList);
  host.Defaults["112"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    std::string programs;
    for (const auto& p : files.Programs) {
      if (p.OwnerId == request.UserId) programs += (programs.empty() ? "" : ",") + p.Id;
    }
    return Fields({"3001", "华语电台", request.UserId, "测试用户", "第一行<br />第二行", request.Param("pi"),
                   "2026-01-01 09:00:00", "2", "1", "欢迎", programs, "ps1"});
  });
  host.Defaults["506"] =
      locked([&files](TRequestHostState&, const TDecodedRequest&) { return Fields({files.UploadPassword}); });
  host.Defaults["519"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    std::vector<std::string> fields;
    // A user without uploads gets an empty entry here and so an answer without fields. Each song
    // takes 13 fields, with no count in front as 120 has.
    for (const auto& song : files.Uploads[request.UserId]) {
      fields.insert(fields.end(), {song.Id, song.Name, song.SizeKB, song.Singer, song.Album, song.Seconds, song.Path,
                                   "ok", song.Ready, song.Range, song.Holiday, song.Scene, song.Source});
    }
    return Fields(std::move(fields));
  });
  host.Defaults["516_pv2.0"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    // Ids are not checked for duplicates: registering one twice lists two songs, which 517 then
    // changes together and 518 removes together.
    TUploadedSong song{request.Param("mi"), request.Param("t"), request.Param("u")};
    ReadUploadDescription(song, request);
    song.Seconds = request.Param("st");
    song.SizeKB = request.Param("fs");
    files.Uploads[request.UserId].push_back(std::move(song));
    return Fields({});
  });
  host.Defaults["517"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    for (auto& song : files.Uploads[request.UserId]) {
      if (song.Id != request.Param("mi")) continue;
      song.Name = request.Param("t");
      ReadUploadDescription(song, request);
    }
    return Fields({});
  });
  host.Defaults["518"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    auto& songs = files.Uploads[request.UserId];
    std::erase_if(songs, [&](const TUploadedSong& song) { return song.Id == request.Param("mi"); });
    return Fields({});
  });
  // The program's pictures as the user uploaded them, given back by 120.
  host.Defaults["508"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    TOwnProgram* program = FindProgram(files, request.Param("pi"));
    // Someone else's program is left alone but, unlike in 111, the answer is the same as for
    // success. An empty address brings back the generated pictures in 120.
    if (program && program->OwnerId == request.UserId) program->PictureUrl = request.Param("u");
    return Fields({});
  });
  // The session's user's own picture, given back by 125.
  host.Defaults["509"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    if (!request.UserId.empty()) files.UserPictures[request.UserId] = request.Param("u");
    return Fields({});
  });
  // A user's details carry the picture 509 registered for him, as the
  // service's do: the client fetches the user's own picture from there after
  // a login, for the friends page and the chat windows.
  host.Defaults["504_pv1.4"] = locked([&files](TRequestHostState& state, const TDecodedRequest& request) {
    TAnswer answer = BuiltinCatalogueAnswer(state, request, 0);
    // Looked up by the user asked about, not the session's user as in 125. The size test keeps a
    // shorter catalogue answer from being written past its end.
    const auto picture = files.UserPictures.find(request.Param("i"));
    if (picture != files.UserPictures.end() && answer.Fields.size() > 5) answer.Fields[5] = picture->second;
    return answer;
  });
  // Province, blood type and city as the client's tables hold them
  // (北京市, A型, 海淀区), so the profile dialog shows them.
  host.Defaults["125"] = locked([&files](TRequestHostState&, const TDecodedRequest& request) {
    const auto picture = files.UserPictures.find(request.UserId);
    return Fields({"1", "1990-05-01", "2010", "175", "65", "A型", "流行", "周星", "喜欢音乐",
                   picture != files.UserPictures.end() ? picture->second : std::string(), "tester@example.invalid",
                   "3080"});
  });
}

TModuleRegistrar registrar{kUserFilesModule, &RegisterUserFiles};

}  // namespace

}  // namespace yoxa::standin
