// The song servers of the stand-in: MP3 and Ogg files under "mp3/..." with
// throttle, stall and cut-short modes chosen by path, the speed test's
// "mp3/jingle/bb.dat", and the built-in catalogue's songs under "song/...".
#include "tools/standin/SongServers.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <zlib.h>

#include "tools/standin/MediaServer.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

constexpr size_t kJingleBytes = 64 * 1024;
// A stalled transfer gives up after this long, so a server can always stop.
constexpr auto kMaxStall = std::chrono::seconds(30);
constexpr size_t kPieceBytes = 16 * 1024;
constexpr char kRedirectMode[] = "redirect/";
constexpr char kUploadedSongsFolder[] = "uploadmedia";

struct TSongRequest {
  size_t ThrottleRate = 0;  // bytes per second; 0: full speed
  size_t StallAt = SIZE_MAX;
  size_t CutAt = SIZE_MAX;
  bool NoSize = false;
  bool Gzip = false;
  std::string File;
};

bool BareName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != "..";
}

// "<mode>/<value>/..." pairs (or "nosize/"), then the file name.
bool ParseRequest(const std::string& rest, TSongRequest& request) {
  std::vector<std::string> parts;
  std::stringstream in(rest);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  if (parts.empty()) return false;
  request.File = parts.back();
  parts.pop_back();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "nosize" || parts[i] == "gzip") {
      (parts[i] == "gzip" ? request.Gzip : request.NoSize) = true;
      continue;
    }
    if (i + 1 >= parts.size()) return false;
    size_t value = 0;
    try {
      value = static_cast<size_t>(std::stoull(parts[i + 1]));
    } catch (...) {
      return false;
    }
    if (parts[i] == "throttle") {
      request.ThrottleRate = value;
    } else if (parts[i] == "stall") {
      request.StallAt = value;
    } else if (parts[i] == "cut") {
      request.CutAt = value;
    } else {
      return false;
    }
    ++i;
  }
  return BareName(request.File);
}

std::shared_ptr<std::string> LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::make_shared<std::string>(bytes.str());
}

// The bytes as one gzip member (RFC 1952), as a server that compresses
// every answer sends them.
std::string GzipBytes(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("stand-in: cannot gzip a song");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("stand-in: cannot gzip a song");
  return out;
}

std::string ContentType(const std::string& file) {
  const auto dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  if (ext == "mp3" || ext == "MP3") return "audio/mpeg";
  if (ext == "ogg" || ext == "OGG") return "audio/ogg";
  return "application/octet-stream";
}

// "<digits>.mp3" (or ".ogg"), the path request 109 gives a catalogue song
// (and the built-in catalogue's replies give as "song/<id>.mp3"): the tone
// that stands for that song.
std::optional<std::string> CatalogueSongTone(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string digits = file.substr(0, dot);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::string ext = file.substr(dot);
  if (ext == ".ogg") return std::string("tone.ogg");
  if (ext != ".mp3") return std::nullopt;
  // Songs alternate between the short tones so neighbouring rows sound apart.
  return std::stoul(digits) % 2 == 0 ? std::string("tone.mp3") : std::string("tone2s3.mp3");
}

std::string JingleBytes() {
  std::string bytes(kJingleBytes, '\0');
  uint32_t value = 0x1234567u;
  for (auto& byte : bytes) {
    value = value * 1103515245u + 12345u;
    byte = static_cast<char>(value >> 16);
  }
  return bytes;
}

void Serve(TStandin& standin, const httplib::Request& req, httplib::Response& res) {
  auto& state = standin.State<TSongServersState>("songs");
  const std::string rest = req.matches[1];
  if (rest == "jingle/bb.dat") {
    res.set_content(JingleBytes(), "application/octet-stream");
    return;
  }
  if (rest.rfind(kRedirectMode, 0) == 0) {
    // A moved song: the answer carries a body of its own, as web servers' do.
    const std::string target = "/mp3/" + rest.substr(std::size(kRedirectMode) - 1);
    res.status = 302;
    res.set_header("Location", target);
    res.set_content("<html><head><title>302 Found</title></head><body><h1>Found</h1><p>The song has moved to " +
                        target + ".</p></body></html>\n",
                    "text/html");
    return;
  }
  TSongRequest request;
  if (!ParseRequest(rest, request)) {
    res.status = 404;
    return;
  }
  std::filesystem::path folder;
  {
    std::lock_guard<std::mutex> lock(state.Lock);
    folder = state.Folder;
  }
  if (folder.empty() && !standin.Options().InstallDir.empty()) {
    folder = standin.Options().InstallDir / "standin" / "songs";
  }
  auto data = folder.empty() ? nullptr : LoadFile(folder / request.File);
  if (!data && !folder.empty()) {
    // A song of the generated catalogue ("mp3/<id>.mp3" as request 109
    // names it) plays one of the tones made at build time.
    if (const std::optional<std::string> tone = CatalogueSongTone(request.File)) data = LoadFile(folder / *tone);
  }
  if (!data) {
    res.status = 404;
    return;
  }
  const std::string type = ContentType(request.File);
  if (request.Gzip) {
    // Compressed whatever the client asked for.
    data = std::make_shared<std::string>(GzipBytes(*data));
    res.set_header("Content-Encoding", "gzip");
  }
  const size_t size = data->size();
  const TSongRequest mode = request;
  // Each piece the server sends, in every mode; false: the connection drops.
  auto send = [data, mode, &state](size_t offset, size_t length, httplib::DataSink& sink) {
    size_t n = std::min(length, kPieceBytes);
    if (offset >= mode.CutAt) return false;  // the connection drops
    if (offset >= mode.StallAt) {
      std::unique_lock<std::mutex> lock(state.Lock);
      state.StallsReached += 1;
      state.Changed.notify_all();
      if (!state.Changed.wait_for(lock, kMaxStall, [&] { return state.StallReleased; })) return false;
    }
    if (mode.ThrottleRate > 0) {
      // Pieces of a twentieth of a second.
      n = std::min(n, std::max<size_t>(mode.ThrottleRate / 20, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (offset < mode.StallAt) n = std::min(n, mode.StallAt - offset);
    if (offset < mode.CutAt) n = std::min(n, mode.CutAt - offset);
    return sink.write(data->data() + offset, n);
  };
  if (mode.NoSize) {
    res.set_chunked_content_provider(type, [data, send](size_t offset, httplib::DataSink& sink) {
      if (offset >= data->size()) {
        sink.done();
        return true;
      }
      return send(offset, data->size() - offset, sink);
    });
    return;
  }
  res.set_content_provider(size, type, send);
}

// A song a user uploaded, from the media server's folder, where the upload
// put it ("uploadmedia/<aa>/<bb>/<id>.mp3").
void ServeUploadedSong(TStandin& standin, const httplib::Request& req, httplib::Response& res) {
  const std::string rest = req.matches[1];
  const std::optional<std::string> bytes = ReadMediaFile(standin.Options(), kUploadedSongsFolder, rest);
  if (!bytes) {
    res.status = 404;
    return;
  }
  res.set_content(*bytes, ContentType(rest));
}

void RegisterSongServers(TStandin& standin) {
  for (const char* name : {"song1", "song2"}) {
    standin.Server(name).Get(
        std::string("/") + kUploadedSongsFolder + "/(.+)",
        [&standin](const httplib::Request& req, httplib::Response& res) { ServeUploadedSong(standin, req, res); });
    standin.Server(name).Get(
        R"(/mp3/(.+))", [&standin](const httplib::Request& req, httplib::Response& res) { Serve(standin, req, res); });
    // The built-in programs and stations play their songs from here.
    standin.Server(name).Get(
        R"(/song/(\d{1,9}\.(?:mp3|ogg)))",
        [&standin](const httplib::Request& req, httplib::Response& res) { Serve(standin, req, res); });
  }
}

TModuleRegistrar reg{"songs", &RegisterSongServers};

}  // namespace

}  // namespace yoxa::standin
