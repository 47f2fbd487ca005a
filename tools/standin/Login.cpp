/*
 * Answers a client's login and the status server's forms, and writes the configuration that leads
 * a client to these servers. The handlers work on the accounts in the request host's state under
 * its mutex, so a name registered here can log in straight away. A successful login opens a
 * session in that state and names the request host's address for what follows. For the login, the
 * server status, the name check and the registration, a preset answer in the state replaces the
 * computed one when it is not empty. WriteTrialConfig reads the other servers' ports, so those
 * must be settled before it is called.
 */
#include "tools/standin/Login.h"

#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "tools/standin/MediaServer.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TrialSite.h"

namespace yoxa::standin {

namespace {

void HandleLogin(TStandin& standin, const httplib::Request& request, httplib::Response& response) {
  auto& state = standin.State<TRequestHostState>(kRequestHostModule);
  const std::map<std::string, std::string> form = ReadFormBody(request.body);
  // A field missing from the form reads as empty, the same as one sent empty.
  auto value = [&form](const char* name) {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  int httpStatus = 200;
  std::string userId;
  {
    std::lock_guard<std::mutex> lock(state.Mutex);
    httpStatus = state.LoginHttpStatus;
    // A preset answer goes out before the form is looked at, so no account is checked and no
    // session is opened.
    if (!state.LoginAnswer.empty()) {
      response.status = httpStatus;
      response.set_content(state.LoginAnswer, "text/plain");
      return;
    }
    // The client logs accounts in as the typed name + "@yoxa".
    std::string name = value("l");
    const std::string suffix = "@yoxa";
    // The suffix is cut only when the full name is not itself an account, so an account registered
    // with "@yoxa" in its name is still found. "demo@yoxa" becomes "demo", while a bare "@yoxa"
    // stays as it is and the name never becomes empty.
    if (state.Accounts.count(name) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.resize(name.size() - suffix.size());
    }
    const auto account = state.Accounts.find(name);
    // An account with an empty password accepts whatever password is typed.
    if (account != state.Accounts.end() &&
        (account->second.Password.empty() || account->second.Password == value("p"))) {
      userId = account->second.UserId;
    }
  }
  response.status = httpStatus;
  // An unknown name and a wrong password both leave userId empty and get the same answer. The HTTP
  // status is still the configured one, as the result is carried in the body.
  if (userId.empty()) {
    response.set_content("002", "text/plain");  // wrong name or password
    return;
  }
  // The state's lock has been released by now; only the copied user id is used.
  const auto [session, key] = state.OpenSession(userId);
  const std::string host = "127.0.0.1:" + std::to_string(standin.Port(kRequestHostModule));
  // The fields are result code, session, key, request host address and user id, in that order.
  response.set_content(std::string("000") + kFieldSeparator + session + kFieldSeparator + std::to_string(key) +
                           kFieldSeparator + host + kFieldSeparator + userId,
                       "text/plain");
}

std::string ServerStatusText(TStandin& standin) {
  // Built anew for each request without a preset answer, so the addresses follow the ports in use.
  const std::string base = standin.BaseUrl(kStatusServer);
  // Newest version (the client's own), optional, update address, "9" the
  // service is up, guest poll minutes, profile pages, one song server (its
  // songs lie below "mp3/"), named in GBK as the service names its servers
  // for the options dialog's list.
  return "2.000603313|0|" + base + "/update/|9|50|" + TrialProfileWebHost(standin) + "|" +
         Utf8ToGbk(kTrialSongServerName) + "|" + standin.BaseUrl("song1") + "/";
}

// "/redirect/3xx?to=ADDRESS" answers that redirect status with ADDRESS as its
// Location, so the login's redirect policy is tried against real redirects.
void AddRedirects(httplib::Server& server) {
  const auto redirect = [](const httplib::Request& request, httplib::Response& response) {
    // The route's pattern admits only 301 to 308, so the conversion always gets a number.
    response.status = std::stoi(request.matches[1].str());
    response.set_header("Location", request.get_param_value("to"));
  };
  // Both methods are served, because a client may follow a redirect of its POST with a GET.
  server.Post(R"(/redirect/(30[1-8]))", redirect);
  server.Get(R"(/redirect/(30[1-8]))", redirect);
}

void RegisterLogin(TStandin& standin) {
  // Without HTTPS there is no login route at all, while the status server's routes below are still
  // added.
  if (standin.Options().WithHttps) {
    standin.Https().Post("/q7v/501.q", [&standin](const httplib::Request& request, httplib::Response& response) {
      HandleLogin(standin, request, response);
    });
    AddRedirects(standin.Https());
  }
  auto& status = standin.Server(kStatusServer);
  AddRedirects(status);
  status.Post("/q7v/s.q",
              [](const httplib::Request&, httplib::Response& response) { response.set_content("9", "text/plain"); });
  status.Post("/q7v/s_pv2.0.q", [&standin](const httplib::Request&, httplib::Response& response) {
    auto& state = standin.State<TRequestHostState>(kRequestHostModule);
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(state.Mutex);
      answer = state.ServerStatusAnswer;
    }
    // The preset was copied under the lock, and the default text is put together after its
    // release.
    response.set_content(answer.empty() ? ServerStatusText(standin) : answer, "text/plain");
  });
  status.Post("/q7v/chkln.q", [&standin](const httplib::Request& request, httplib::Response& response) {
    auto& state = standin.State<TRequestHostState>(kRequestHostModule);
    const std::string name = ReadFormBody(request.body)["ln"];
    std::lock_guard<std::mutex> lock(state.Mutex);
    std::string answer = state.CheckLoginNameAnswer;
    // An empty name gives 2001, a name already in use 2004 and a free one 2000. The name is
    // compared as typed, without cutting "@yoxa" as the login does.
    if (answer.empty()) answer = name.empty() ? "2001" : state.Accounts.count(name) ? "2004" : "2000";
    response.set_content(answer, "text/plain");
  });
  status.Post("/q7v/register.q", [&standin](const httplib::Request& request, httplib::Response& response) {
    auto& state = standin.State<TRequestHostState>(kRequestHostModule);
    std::map<std::string, std::string> form = ReadFormBody(request.body);
    // Held from the check to the insertion, so two registrations of one name at the same time
    // cannot both succeed.
    std::lock_guard<std::mutex> lock(state.Mutex);
    std::string answer = state.RegisterAnswer;
    if (answer.empty()) {
      // The first failing test decides the code: name, then password length (4 to 20 bytes), then
      // an "@" in the mail address. A free name with a three-byte password gives 2101 even if the
      // address is bad too.
      if (form["ln"].empty() || state.Accounts.count(form["ln"])) {
        answer = "2004";
      } else if (form["pw"].size() < 4 || form["pw"].size() > 20) {
        answer = "2101";
      } else if (form["em"].find('@') == std::string::npos) {
        answer = "2104";
      } else {
        // The id comes from the number of accounts before the insertion: with three accounts the
        // new user is 20003.
        const std::string userId = std::to_string(20000 + state.Accounts.size());
        // The nick is stored unchecked and may be empty.
        state.Accounts[form["ln"]] = TAccount{form["pw"], userId, form["nn"]};
        answer = "2100";
      }
    }
    response.set_content(answer, "text/plain");
  });
}

TModuleRegistrar registrar{"login", &RegisterLogin};

}  // namespace

std::string TrialProfileWebHost(TStandin& standin) {
  return "127.0.0.1:" + std::to_string(standin.Port(kTrialSiteServer)) + "/q7v/filefolder/miniweb_v2/";
}

void WriteTrialConfig(TStandin& standin, const std::filesystem::path& installDir) {
  const std::filesystem::path file = installDir / "bin" / "Config.ini";
  std::filesystem::create_directories(file.parent_path());
  // A missing file is no error: the settings then start out empty and the file is created at the
  // end.
  const std::optional<std::string> old = TryReadWholeFile(file);
  TIniFile ini = TIniFile::FromBytes(old ? *old : std::string());
  const std::string status = standin.BaseUrl(kStatusServer);
  const char* section = "ConfigInfo";
  // Without HTTPS there is no login address to give, so a LOGIN_URL already in the file stays as
  // it was.
  if (standin.Options().WithHttps) ini.WriteString(section, "LOGIN_URL", standin.BaseUrl("login") + "/q7v/501.q");
  ini.WriteString(section, "SERVER_STATUS_URL", status + "/q7v/s.q");
  ini.WriteString(section, "SERVER_INFOANDSTATUS_URL", status + "/q7v/s_pv2.0.q");
  ini.WriteString(section, "DEFAULT_PICTURE_URL", status + "/q7v/i/defaultimg/");
  ini.WriteString(section, "DEFAULT_JINGLE_URL", status + "/q7v/i/defaultjingle/");
  ini.WriteString(section, "GET_MENDWISE_INFO_URL", status + "/q7v/update/mendwise.q");
  // The media server: its FTP side when it runs (else port 21, where nothing
  // listens, so an upload fails with its message), and its web side, which
  // cannot be on port 80 here.
  ini.WriteString(section, "FTP_HOST", "127.0.0.1");
  int ftpPort = 21;
  {
    // The lock is held just long enough to read the port.
    auto& media = standin.State<TMediaServerState>(kMediaServer);
    std::lock_guard<std::mutex> lock(media.Mutex);
    if (media.FtpPort > 0) ftpPort = media.FtpPort;
  }
  ini.WriteString(section, "FTP_PORT", std::to_string(ftpPort));
  ini.WriteString(section, "MEDIA_WEB_URL", standin.BaseUrl(kMediaServer));
  // The partner editions' web login: the fee host and the partners' pages.
  const std::string partners = standin.BaseUrl("partners");
  ini.WriteString(section, "FEE_HOST", partners);
  ini.WriteString(section, "KESTREL_LOGIN_PAGE", partners + "/kestrel/login");
  ini.WriteString(section, "MARLIN_LOGIN_PAGE", partners + "/Mervane/login");
  ini.WriteString(section, "KESTREL_HOST", "127.0.0.1");
  ini.WriteString(section, "MARLIN_HOST", "127.0.0.1");
  ini.WriteString(section, "CA_FILE", standin.CaFile().string());
  // The main window's pages come from the stand-in's site, which looks like
  // the service's (the command lists of the page server stay for the tests).
  ini.WriteString(section, "UPDATE_HOST_URL", standin.BaseUrl(kTrialSiteServer));
  // Uses the same function as the server status, so both name the same place for the profile
  // pages.
  ini.WriteString(section, "PROFILE_WEB_HOST", TrialProfileWebHost(standin));
  ini.WriteString(section, "PERSONAL_SPACE_URL", standin.BaseUrl(kTrialSiteServer) + "/space");
  ini.WriteString(section, "FAQ_URL", standin.BaseUrl("pages") + "/faq/");
  ini.WriteString(section, "BLOG_URL", standin.BaseUrl("pages") + "/blog/?from=yoxalive");
  ini.WriteString(section, "WEB_SITE_URL", standin.BaseUrl("pages") + "/site/");
  ini.WriteString(section, "MEMBER_SITE_URL", standin.BaseUrl("pages"));
  // The MSN broadcast module signs in at the stand-in's MSN servers.
  const auto& msn = standin.State<TMsnServers>("msn");
  ini.WriteString("MSN", "DISPATCH_HOST", "127.0.0.1");
  ini.WriteString("MSN", "DISPATCH_PORT", std::to_string(msn.DispatchPort()));
  // Host and port without a scheme, written only when the HTTPS server runs.
  if (standin.Options().WithHttps)
    ini.WriteString("MSN", "PASSPORT_NEXUS", "127.0.0.1:" + std::to_string(standin.HttpsPort()));
  // The settings are gathered in memory until here, so an exception further up leaves an existing
  // file as it was.
  WriteFileAtomically(file, ini.ToBytes());
}

}  // namespace yoxa::standin
