#pragma once
// Debian's nginx serving the build's test songs on a free loopback port
// (tests/msn/NginxProcess.h). Under /moved/ every song answers with a
// redirect to its place under /mp3/, as a web server that moved its songs
// does. Under /chunked/ the songs go out chunked, with no length (a filter
// that may change the body drops it, as behind a proxy); under /gzip/ nginx
// compresses them for a client that accepts gzip.
#include <filesystem>
#include <string>

#include "tests/msn/NginxProcess.h"

namespace yoxa::test {

class TNginxSongServer {
 public:
  explicit TNginxSongServer(const std::filesystem::path& songs) {
    Nginx_.Start("  types { audio/mpeg mp3; audio/ogg ogg; }\n  server {\n    listen " + Nginx_.Listen() +
                 ";\n    location /mp3/ { alias " + songs.string() + "/; }\n    location /chunked/ { alias " +
                 songs.string() +
                 "/; sub_filter_types audio/mpeg audio/ogg; sub_filter 'no such text' ''; }\n"
                 "    location /gzip/ { alias " +
                 songs.string() +
                 "/; gzip on; gzip_min_length 1; gzip_types audio/mpeg audio/ogg application/ogg; }\n"
                 "    location ~ ^/moved/(.*)$ { return 302 /mp3/$1; }\n  }\n");
  }
  // False when nginx is not installed (outside CI) or did not come up.
  bool Ready() const { return Nginx_.Ready(); }
  static bool Installed() { return TNginxProcess::Installed(); }
  std::string Url(const std::string& path) const { return Nginx_.Url(path); }

 private:
  TNginxProcess Nginx_;
};

}  // namespace yoxa::test
