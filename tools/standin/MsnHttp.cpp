// HTTP endpoints of the stand-in for the messaging library's asynchronous
// HTTP component, on the server "msnhttp":
//   /msn/echo      GET, POST and HEAD: "echo" (the request log keeps what came)
//   /msn/empty     200 with an empty body
//   /msn/redirect  302 to /msn/echo
//   /msn/slow      a body in five pieces with pauses between
//   /msn/big       50,000 bytes
//   /msn/basic     a Basic challenge until the default credentials come
#include <chrono>
#include <thread>

#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// "quillmore:quillmore", the component's default credentials.
constexpr const char* kDefaultCredentials = "Basic cXVpbGxtb3JlOnF1aWxsbW9yZQ==";

void RegisterMsnHttp(TStandin& standin) {
  auto& server = standin.Server("msnhttp");
  const auto echo = [](const httplib::Request&, httplib::Response& response) {
    response.set_content("echo", "text/plain");
  };
  server.Get("/msn/echo", echo);
  server.Post("/msn/echo", echo);
  server.Get("/msn/empty", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    response.set_content("", "text/plain");
  });
  server.Get("/msn/redirect", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/msn/echo");
    response.set_content("moved", "text/plain");
  });
  server.Get("/msn/slow", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 5 * 4) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      sink.write("part", 4);
      return true;
    });
  });
  server.Get("/msn/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(50000, 'b'), "application/octet-stream");
  });
  server.Get("/msn/basic", [](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") == kDefaultCredentials) {
      response.set_content("welcome", "text/plain");
      return;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate", "Basic realm=\"msn\"");
    response.set_content("who?", "text/plain");
  });
}

TModuleRegistrar registrar{"msnhttp", &RegisterMsnHttp};

}  // namespace

}  // namespace yoxa::standin
