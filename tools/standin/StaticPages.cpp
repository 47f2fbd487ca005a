// The service's pages that the main window's pages show: the update host's
// static pages (".htm", each with every command link and an ordinary link)
// and script pages (".php", echoing their query), and a second host on its own
// port whose command links the client must refuse. The service's pages
// show who is logged in: each names the account of the last login.
#include <mutex>
#include <string>

#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

constexpr const char* kCommandLinks[] = {"hs:123,456/", "al:123", "ps:9001/", "ss:88/", "fs:2|singer", "gs:singer",
                                         "hp:qString1|abc", "hd:qString1|abc", "as:88|station", "ap:9001",
                                         "rp:9001|name|dj|4", "rs:88|name|owner|5", "af:20001", "tj:9001", "ag:123",
                                         "dj/", "ix:1", "ix:2", "ix:131", "ix:241", "ms:hello",
                                         // Songs, a program and a station of the player's catalogue, which play.
                                         "hs:1105,1101/", "ps:2101/", "ss:3101/"};

std::string LinkPage(const std::string& title, const std::string& viewer = std::string()) {
  std::string page = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>" + title +
                     "</title><style>body{font-size:12px;margin:4px} a{margin-right:8px}</style></head><body><h3>" +
                     title + "</h3><p>";
  for (const char* link : kCommandLinks) {
    page += std::string("<a class=\"command\" href=\"http://yoxa:") + link + "\">" + link + "</a> ";
  }
  page += "</p><p><a id=\"ordinary\" href=\"/q7v/filefolder/staticfiles/musicnav.htm\">musicnav</a></p>";
  if (!viewer.empty()) page += "<p id=\"viewer\">" + viewer + "</p>";
  page += "</body></html>";
  return page;
}

void RegisterStaticPages(TStandin& standin) {
  auto& server = standin.Server("pages");
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  const auto viewer = [&host] {
    std::lock_guard<std::mutex> lock(host.Mutex);
    return host.LastLoginUserId;
  };
  server.Get(R"(/q7v/filefolder/staticfiles/([a-z_]+)\.htm)",
             [viewer](const httplib::Request& request, httplib::Response& response) {
               response.set_content(LinkPage(request.matches[1].str(), viewer()), "text/html; charset=GBK");
             });
  server.Get(R"(/q7v/filefolder/(miniweb_v2|comment)/([a-z_]+)\.php)", [viewer](const httplib::Request& request,
                                                                                httplib::Response& response) {
    std::string query;
    for (const auto& [key, value] : request.params) query += key + "=" + value + "; ";
    response.set_content(LinkPage(request.matches[2].str() + " " + query, viewer()), "text/html; charset=GBK");
  });
  // Another site: the same links, which must do nothing.
  auto& foreign = standin.Server("foreign");
  foreign.set_keep_alive_max_count(1);
  foreign.Get("/foreign.htm", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(LinkPage("foreign"), "text/html; charset=GBK");
  });
}

TModuleRegistrar Registrar{"static-pages", &RegisterStaticPages};

}  // namespace

}  // namespace yoxa::standin
