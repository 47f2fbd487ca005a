// The partner editions' web login ("Kestrel", "Marlin") on the stand-in's
// server "partners": the fee host's first pages, the partners' login pages
// with the inputs "txtUserName", "txtPassword" and "txtValidator", which post
// back to themselves; with those fields the page sends the browser to the
// success address, with flag 1 and the account's session scrambled (base64,
// every character raised by the partners' offset, 3), or with flag 0.
// "&elsewhere=1" sends the same answer from another host name ("localhost"),
// which the client must not take.
#include <httplib.h>

#include <cctype>
#include <string>

#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

constexpr int kPartnerResponseOffset = 3;

std::string ScrambledResponse(const std::string& plain) {
  std::string text = StandinBase64Encode(plain);
  for (char& c : text) c = static_cast<char>(c + kPartnerResponseOffset);
  return text;
}

std::string LoginPage(const char* partner) {
  return std::string("<html><head><meta charset=\"utf-8\"><title>") + partner +
         "</title></head><body><form method=\"get\" action=\"/" + partner +
         "/login\">"
         "<input name=\"txtUserName\"> <input name=\"txtPassword\" type=\"password\">"
         " <input name=\"txtValidator\"> <input type=\"submit\" id=\"go\" value=\"login\">"
         "</form></body></html>";
}

void RegisterPartnerPages(TStandin& standin) {
  auto& server = standin.Server("partners");
  for (const char* partner : {"kestrel", "Mervane"}) {
    const std::string first = std::string("/fee/login_") + partner + "_ap.php";
    const std::string login = std::string("/") + partner + "/login";
    server.Get(first, [login](const httplib::Request&, httplib::Response& res) { res.set_redirect(login); });
    // The page posts back to itself; with the account's fields it checks them.
    server.Get(login, [&standin, partner](const httplib::Request& req, httplib::Response& res) {
      if (!req.has_param("txtUserName")) {
        res.set_content(LoginPage(partner), "text/html; charset=utf-8");
        return;
      }
      auto& state = standin.State<TRequestHostState>(kRequestHostModule);
      const std::string name = req.get_param_value("txtUserName");
      const std::string password = req.get_param_value("txtPassword");
      std::string userId;
      {
        std::lock_guard<std::mutex> lock(state.Mutex);
        const auto account = state.Accounts.find(name);
        if (account != state.Accounts.end() && !account->second.Password.empty() &&
            account->second.Password == password) {
          userId = account->second.UserId;
        }
      }
      const std::string host = req.get_param_value("elsewhere") == "1" ? "localhost" : "127.0.0.1";
      std::string target = "http://" + host + ":" + std::to_string(standin.Port("partners")) + "/fee/" + partner +
                           "_login_success_ap.php?success=";
      if (userId.empty()) {
        target += "0";
      } else {
        const auto [session, key] = state.OpenSession(userId);
        const std::string requestHost = "127.0.0.1:" + std::to_string(standin.Port(kRequestHostModule));
        target += "1&response=" + ScrambledResponse(session + "|" + std::to_string(key) + "|" + requestHost + "|" +
                                                    userId + "|" + name + "@yoxa|" + password);
      }
      res.set_redirect(target);
    });
    server.Get(std::string("/fee/") + partner + "_login_success_ap.php",
               [](const httplib::Request&, httplib::Response& res) {
                 res.set_content("<html><body>ok</body></html>", "text/html");
               });
  }
}

// The partners' fee pages, opened with the paying user's id (the request log
// keeps it).
void RegisterFeePages(TStandin& standin) {
  auto& server = standin.Server("partners");
  for (const char* page : {"/fee/fee_Kelvane.php", "/fee/fee_login_kestrel.php"}) {
    server.Get(page, [page](const httplib::Request& req, httplib::Response& res) {
      const std::string user = req.get_param_value("userid");
      std::string shown;
      for (const char c : user) {
        if (std::isalnum(static_cast<unsigned char>(c))) shown += c;
      }
      res.set_content(std::string("<html><head><meta charset=\"utf-8\"><title>交费</title></head><body>") +
                          "<h3>交费 " + page + "</h3><p id=\"user\">" + shown + "</p></body></html>",
                      "text/html; charset=utf-8");
    });
  }
}

TModuleRegistrar Registrar{"partner-pages", &RegisterPartnerPages};
TModuleRegistrar FeeRegistrar{"fee-pages", &RegisterFeePages};

}  // namespace

}  // namespace yoxa::standin
