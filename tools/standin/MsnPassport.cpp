// The Passport nexus and DA logins of the stand-in's MSN servers, on the
// HTTPS server (its certificate is signed by the test CA):
//   /rdr/pprdr.asp   the nexus: "PassportURLs" naming /login.srf on this host
//   /login.srf       checks "sign-in" and "pwd" of the Authorization header
//                    against the account; how it answers is the account's
//                    Passport mode (TMsnAccount); a refused password is 401
//   /login2.srf      the second login address a redirect leads to
#include <chrono>
#include <thread>

#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// Gives the text after start up to the next end, or an empty string when start is missing. When
// end is missing, the count passed to substr is past the end and gets clipped, so the rest of the
// text comes back.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const auto from = text.find(start);
  if (from == std::string::npos) return {};
  const auto begin = from + start.size();
  return text.substr(begin, text.find(end, begin) - begin);
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void RegisterMsnPassport(TStandin& standin) {
  if (!standin.Options().WithHttps) return;
  auto& https = standin.Https();
  // The same "msn" state that the MSN servers run on, so a ticket issued here is one their
  // CheckTicket accepts.
  auto& servers = standin.State<TMsnServers>("msn");
  const auto self = [&standin](const char* host, const char* scheme, const char* path) {
    return std::string(scheme) + host + ":" + std::to_string(standin.HttpsPort()) + path;
  };
  https.Get("/rdr/pprdr.asp", [self](const httplib::Request&, httplib::Response& response) {
    // DALogin carries host, port and path but no scheme, hence the empty second argument.
    response.set_header("PassportURLs", "DARealm=Passport.Net,DALogin=" + self("127.0.0.1", "", "/login.srf") +
                                            ",DAReg=http://127.0.0.1/reg,Properties=https://127.0.0.1/props,"
                                            "Privacy=http://127.0.0.1/privacy");
    response.set_content("", "text/plain");
  });
  // Builds the handler for either login address; second is true for the one that a redirect leads
  // to.
  const auto login = [&servers, self](bool second) {
    return [&servers, self, second](const httplib::Request& request, httplib::Response& response) {
      // The added comma ends the last field too, so Between finds an end wherever "pwd=" stands in
      // the header.
      const std::string auth = request.get_header_value("Authorization") + ",";
      const std::string signIn = UrlDecode(Between(auth, "sign-in=", ","));
      const std::string password = UrlDecode(Between(auth, "pwd=", ","));
      TMsnAccount account;
      // The password is checked before the mode is looked at, so a wrong one gets 401 in every
      // mode.
      if (!servers.FindAccount(signIn, account) || account.Password != password) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Passport1.4 da-status=failed");
        return;
      }
      // The second address ignores the account's mode; otherwise "redirect" would send the client
      // round again instead of letting it finish.
      const std::string mode = second ? "ok" : account.Passport;
      if (mode == "redirect" || mode == "redirect-http" || mode == "redirect-foreign" || mode == "loop") {
        response.status = 302;
        // "loop" leads back to this same address, where the mode still applies. "redirect-http"
        // keeps the HTTPS port and changes only the scheme, and "redirect-foreign" changes only
        // the host name.
        response.set_header("Location", mode == "redirect"        ? self("127.0.0.1", "https://", "/login2.srf")
                                        : mode == "redirect-http" ? self("127.0.0.1", "http://", "/login.srf")
                                        : mode == "loop"          ? self("127.0.0.1", "https://", "/login.srf")
                                                                  : self("localhost", "https://", "/login.srf"));
        return;
      }
      // Holds the answer back for 100 times 50 ms, about 5 s, and then goes on to the success
      // answer below.
      if (mode == "stall") {
        for (int i = 0; i < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (mode == "500") {
        response.status = 500;
        return;
      }
      if (mode == "nosuccess") {
        response.set_header("Authentication-Info", "Passport1.4 da-status=redir");
        return;
      }
      // The ticket stands between the quotes of from-PP; the client hands it back in its second
      // USR to the notification server.
      response.set_header("Authentication-Info", "Passport1.4 da-status=success,tname=MSPAuth,from-PP='" +
                                                     servers.IssueTicket(signIn) + "',ru=http://messenger.msn.com");
      response.set_content("", "text/plain");
    };
  };
  https.Get("/login.srf", login(false));
  https.Get("/login2.srf", login(true));
}

TModuleRegistrar registrar{"msnpassport", &RegisterMsnPassport};

}  // namespace

}  // namespace yoxa::standin
