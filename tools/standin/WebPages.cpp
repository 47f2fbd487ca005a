// Web pages of the service for the client's embedded views: a home page in
// GBK (as the service writes its pages) with Chinese text, a picture, "yoxa:"
// link commands (plain, with target=_blank, made by a script, and one the
// page cancels itself) and ordinary links; a second page in UTF-8; pages for
// the scroll bars; and the bodies that count as empty or not.
#include <cstdint>
#include <string>

#include "tools/standin/Pictures.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// A 16 x 16 RGB picture: red with a green diagonal.
std::string MakeTestPng() { return MakeTestPicture(16, 16); }

// GBK bytes of the home page's texts.
constexpr const char* kTitleGbk = "\xd3\xc6\xcf\xed\xd2\xf4\xc0\xd6\xc9\xe7\xc7\xf8";  // 悠享音乐社区
constexpr const char* kWelcomeGbk =
    "\xbb\xb6\xd3\xad\xc0\xb4\xb5\xbd\xd2\xf4\xc0\xd6\xcc\xec\xb5\xd8";  // 欢迎来到音乐天地
constexpr const char* kSingerGbk = "\xc1\xd6\xcf\xfe\xb7\xe7";           // 林晓风
constexpr const char* kSecondGbk = "\xb5\xda\xb6\xfe\xd2\xb3";           // 第二页

constexpr const char* kLinkStyle =
    "<style>body{margin:0;font-size:14px} a{display:block;width:300px;height:24px;margin:0 0 4px 0}</style>";

std::string HomePage() {
  std::string page;
  page += "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>";
  page += kTitleGbk;
  page += "</title>";
  page += kLinkStyle;
  page += "</head><body><p id=\"welcome\">";
  page += kWelcomeGbk;
  page += "</p><img id=\"picture\" src=\"/web/pic.png\" width=\"16\" height=\"16\">";
  page += "<a id=\"plain\" href=\"http://yoxa:gs:";
  page += kSingerGbk;
  page += "\">";
  page += kSingerGbk;
  page += "</a>";
  page += "<a id=\"blank\" target=\"_blank\" href=\"http://yoxa:hs:123,456/\">hs</a>";
  page += "<a id=\"cancelled\" href=\"http://yoxa:ms:no\" onclick=\"return false;\">ms</a>";
  page += "<a id=\"ordinary\" href=\"/web/second.html\">";
  page += kSecondGbk;
  page += "</a>";
  page += "<a id=\"ordinaryBlank\" target=\"_blank\" href=\"/web/second.html?blank=1\">blank</a>";
  page +=
      "<script>var made = document.createElement('a'); made.id = 'scripted';"
      " made.setAttribute('href', 'http://yoxa:ix:7'); made.textContent = 'ix';"
      " document.body.appendChild(made);</script>";
  page += "</body></html>";
  return page;
}

std::string SecondPage() {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>\xe7\xac\xac\xe4\xba\x8c\xe9\xa1\xb5</title></head>"
         "<body><p id=\"second\">\xe7\xac\xac\xe4\xba\x8c\xe9\xa1\xb5</p></body></html>";
}

void Html(httplib::Response& response, const std::string& body, const char* charset) {
  response.set_content(body, std::string("text/html; charset=") + charset);
}

void RegisterWebPages(TStandin& standin) {
  auto& server = standin.Server("pages");
  // One request a connection: a browser keeps idle connections open, which
  // would hold the stand-in's stop until they time out.
  server.set_keep_alive_max_count(1);
  server.Get("/web/home.html",
             [](const httplib::Request&, httplib::Response& response) { Html(response, HomePage(), "GBK"); });
  server.Get("/web/second.html",
             [](const httplib::Request&, httplib::Response& response) { Html(response, SecondPage(), "utf-8"); });
  // A page of a logged-in account: it keeps the login in a cookie for a day.
  server.Get("/web/account.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "yoxa_account=tester; Max-Age=86400; Path=/");
    Html(response, "<!DOCTYPE html><html><head><title>account</title></head><body><p>tester</p></body></html>",
         "utf-8");
  });
  server.Get("/web/pic.png", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(MakeTestPng(), "image/png");
  });
  // The profile pages of programs and DJs that the detail popup shows.
  server.Get("/program_detail.php", [](const httplib::Request& request, httplib::Response& response) {
    const std::string id = request.get_param_value("ProgramId");
    Html(response,
         "<!DOCTYPE html><html><head><title>program</title></head><body><h3>节目 " + id + "</h3><p id=\"program\">" +
             id + "</p></body></html>",
         "utf-8");
  });
  server.Get("/dj_detail.php", [](const httplib::Request& request, httplib::Response& response) {
    const std::string id = request.get_param_value("UserId");
    Html(response,
         "<!DOCTYPE html><html><head><title>dj</title></head><body><h3>DJ档案 " + id + "</h3><p id=\"dj\">" + id +
             "</p></body></html>",
         "utf-8");
  });
  struct TBodyPage {
    const char* Path;
    const char* Body;
  };
  static const TBodyPage kBodies[] = {
      {"/web/tall.html", "<div id=\"tall\" style=\"width:2000px;height:3000px\">tall</div>"},
      {"/web/short.html", "<p>short</p>"},
      {"/web/nbsp.html", "<p>&nbsp;</p>"},
      {"/web/nbsp-tall.html", "<p style=\"width:2000px;height:3000px\">&nbsp;</p>"},
      {"/web/image.html", "<img src=\"/web/pic.png\">"},
      {"/web/two-paragraphs.html", "<p>one</p><p>two</p>"},
      {"/web/empty.html", ""},
      {"/web/no-head.html", "<p>x</p><script>document.documentElement.removeChild(document.head);</script>"},
      {"/web/framed.html",
       "<iframe id=\"frame\" src=\"/web/home.html\" style=\"border:0;margin:0;width:380px;height:280px\"></iframe>"},
      {"/web/script-error.html", "<p>x</p><script>notDefinedAnywhere();</script>"},
  };
  for (const auto& page : kBodies) {
    const std::string html = std::string(
                                 "<!DOCTYPE html><html><head><title>t</title>"
                                 "<style>body{margin:0}</style></head><body>") +
                             page.Body + "</body></html>";
    server.Get(page.Path,
               [html](const httplib::Request&, httplib::Response& response) { Html(response, html, "utf-8"); });
  }
}

TModuleRegistrar Registrar{"web-pages", &RegisterWebPages};

}  // namespace

}  // namespace yoxa::standin
