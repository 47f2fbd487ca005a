// Pages for the client's web-page cache ("cache-pages"): a page with pictures,
// a style sheet and a script, one picture referred to twice, an empty picture,
// an absolute address that cannot be fetched, ".php" and ".htm" links; a page
// without resources; and a page of 50 pictures for the benchmark.
#include <string>

#include "tools/standin/Pictures.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

std::string PicturePage() {
  return "<html><head><link rel=\"stylesheet\" href=\"style.css\"><script src='code.js'></script></head><body>"
         "<img src=\"pic.jpg\"><img src=\"pic.jpg\"><img src=\"empty.gif\">"
         "<img src=\"http://127.0.0.1:1/gone.jpg\">"
         "<a href=\"next.php?id=1\">next</a><a href='other.htm'>other</a>"
         "</body></html>";
}

std::string LinksPage() {
  return "<html><body><a href=\"list.php\">list</a> <a href=\"about.htm\">about</a>"
         " <a href=\"http://127.0.0.1:1/far.html\">far</a></body></html>";
}

std::string ManyPicturesPage() {
  std::string page = "<html><body>";
  for (int i = 0; i < 50; ++i) page += "<img src=\"p" + std::to_string(i) + ".jpg\">";
  return page + "</body></html>";
}

void RegisterCachePages(TStandin& standin) {
  auto& server = standin.Server("cache-pages");
  auto html = [&server](const char* path, std::string body) {
    server.Get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/html; charset=GBK");
    });
  };
  html("/cache/page.htm", PicturePage());
  html("/cache/links.htm", LinksPage());
  html("/cache/many.htm", ManyPicturesPage());
  server.Get("/cache/pic.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(MakeTestPicture(16, 16), "image/jpeg");
  });
  server.Get(R"(/cache/p\d+\.jpg)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(MakeTestPicture(64, 64), "image/jpeg");
  });
  server.Get("/cache/empty.gif",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(), "image/gif"); });
  server.Get("/cache/style.css",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("body{color:#123}", "text/css"); });
  server.Get("/cache/code.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("var cached = 1;", "application/javascript");
  });
}

TModuleRegistrar reg{"cache-pages", &RegisterCachePages};

}  // namespace

}  // namespace yoxa::standin
