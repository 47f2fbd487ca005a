#pragma once
// The stand-in's login over HTTPS ("/q7v/501.q" on the login server) and the
// form endpoints of the status server: the server status, the login-name
// check and the registration. Accounts live in the request host's state. Both
// servers also answer "/redirect/3xx?to=ADDRESS" with that redirect.
#include <filesystem>
#include <string>

namespace yoxa::standin {

class TStandin;

inline constexpr const char* kStatusServer = "status";
// The name (UTF-8) the server status gives the stand-in's one song server.
inline constexpr const char* kTrialSongServerName = "电信服务器一";

// Where the detail pages of songs, programs and DJs live, as the server
// status names it: host, port and path, no scheme, ending in "/" (the client
// adds "http://" before and the page after it). The trial site's pages.
std::string TrialProfileWebHost(TStandin& standin);

// Points the staged install's bin/Config.ini at this stand-in's ports (login,
// status, pictures, update info, FTP host) and names its test CA under
// "CA_FILE", so a client started from that install talks only to 127.0.0.1.
// Other keys of an existing file stay; the file is replaced atomically.
void WriteTrialConfig(TStandin& standin, const std::filesystem::path& installDir);

}  // namespace yoxa::standin
