// The service's other sites as the client opens them from the main window,
// all on the page server: the personal space, the FAQ, the partner blog, the
// web site, the member site's password page, the news pages and the
// advertisement pages (each echoes its query; the request log keeps them).
// And the news of request 703: one item of each kind with its page and the
// advertisements (the banners of the trial site), among them one with a bad
// time and one without address.
#include <string>
#include <vector>

#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TrialSite.h"

namespace yoxa::standin {

namespace {

std::string EchoPage(const std::string& title, const httplib::Request& request) {
  std::string query;
  for (const auto& [key, value] : request.params) query += key + "=" + value + "; ";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><style>body{font-size:12px;margin:4px}</style></head><body><h3 id=\"title\">" + title +
         "</h3><p id=\"query\">" + query + "</p></body></html>";
}

void RegisterSitePages(TStandin& standin) {
  auto& server = standin.Server("pages");
  struct TSite {
    const char* Pattern;
    const char* Title;
  };
  static const TSite kSites[] = {
      {R"(/space/.*)", "personal space"},
      {R"(/faq/.*)", "faq"},
      {R"(/blog/.*)", "blog"},
      {R"(/site/.*)", "web site"},
      {R"(/member/modifypasswd\.html)", "password"},
      {R"(/news/([0-9]+)\.htm)", "news"},
      {R"(/ad/([0-9]+)\.htm)", "advertisement"},
  };
  for (const TSite& site : kSites) {
    const std::string title = site.Title;
    server.Get(site.Pattern, [title](const httplib::Request& request, httplib::Response& response) {
      const std::string number = request.matches.size() > 1 ? " " + request.matches[1].str() : std::string();
      response.set_content(EchoPage(title + number, request), "text/html; charset=utf-8");
    });
  }

  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  TStandin* self = &standin;
  host.Defaults["703"] = [self](TRequestHostState&, const TDecodedRequest& request) {
    TAnswer answer;
    const std::string stamp = request.Param("ts");
    if (stamp == "0") {
      // Everything from the start: kinds 1-9 are news, 10 advertisements.
      const std::string pages = self->BaseUrl("pages");
      answer.Fields = {"1"};
      for (int kind = 1; kind <= 9; ++kind) {
        const std::string number = std::to_string(kind);
        answer.Fields.insert(answer.Fields.end(),
                             {number, "新闻" + number + "：本站新上线了几首好歌", pages + "/news/" + number + ".htm"});
      }
      // The banners are the site's, in the service's look.
      const std::string site = self->BaseUrl(kTrialSiteServer);
      for (const std::string& ad : {"30|" + site + "/ad/1.htm", "3|" + site + "/ad/2.htm",
                                    std::string("x|") + site + "/ad/3.htm", std::string("15|   ")}) {
        answer.Fields.insert(answer.Fields.end(), {"10", "广告", ad});
      }
    } else if (stamp.empty()) {
      answer.Fields = {"1", "1", "本站新上线了几首好歌", "http://127.0.0.1/news/1", "2", "Welcome to the stand-in", ""};
    } else {
      // Nothing newer than the stamp the client holds.
      answer.Fields = {stamp};
    }
    return answer;
  };
}

TModuleRegistrar Registrar{"site-pages", &RegisterSitePages};

}  // namespace

}  // namespace yoxa::standin
