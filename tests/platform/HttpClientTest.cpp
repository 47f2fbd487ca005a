// The blocking HTTP(S) transport against small servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TScopedEnv;
using test::TTempFolder;

constexpr std::string_view kPlainSong = "ID3 and the song's frames, as stored on the server";

// Builds "0,1,2,..." until the size check at the top of the loop fails. The lengths add up to
// exactly 200000 bytes, with 35184 as the last number. The text is the same on each call, so a
// handler and a test can build it separately and compare, and the counting makes a shifted or lost
// piece show up.
std::string BigBody() {
  std::string body;
  for (int i = 0; body.size() < 200000; ++i) {
    body += std::to_string(i) + ",";
  }
  return body;
}

// Runs an httplib server on 127.0.0.1 on a free port for one test.
class TTestServer {
 public:
  explicit TTestServer(std::unique_ptr<httplib::Server> server) : Server_(std::move(server)) {}
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;
  // A std::thread destroyed while still joinable ends the program, so the thread must be joined
  // before the members go.
  ~TTestServer() { Stop(); }

  httplib::Server& Routes() { return *Server_; }
  // Routes are to be added before this call, because requests can be served as soon as it returns.
  // A failed ASSERT leaves this method only, and the caller carries on.
  void Start() {
    // Binding is split from listening so that the port is known on this thread before the server
    // thread starts.
    Port_ = Server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(Port_, 0);
    Thread_ = std::thread([this] { Server_->listen_after_bind(); });
    // Waits for the accept loop to run, so that no test races the thread's start. After 20 seconds
    // the wait ends and the assertion below reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Server_->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(Server_->is_running());
  }
  // May be called repeatedly: after the join the thread is no longer joinable, so the destructor's
  // call does nothing when TearDown has already stopped the server.
  void Stop() {
    if (Thread_.joinable()) {
      Server_->stop();
      Thread_.join();
    }
  }
  int Port() const { return Port_; }

 private:
  std::unique_ptr<httplib::Server> Server_;
  std::thread Thread_;
  int Port_ = 0;
};

// Gives each test its own plain HTTP server with a fixed set of routes. The handlers that hold a
// response back wait on Released, guarded by Mutex, until TearDown sets IsReleased.
class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& routes = Server.Routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "yes");
      res.set_content("hello body", "text/plain");
    });
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    // Echoes four fields joined by "|": content type, body, X-Custom, X-Once. A header that was
    // not sent leaves its field empty, which is how tests see its absence.
    routes.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body + "|" + req.get_header_value("X-Custom") +
                          "|" + req.get_header_value("X-Once"),
                      "text/plain");
    });
    routes.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("X-Custom") + "|" + req.get_header_value("User-Agent"), "text/plain");
    });
    routes.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    // A redirect that leaves the web protocols, for checking that the protocol limit also holds
    // for addresses supplied by a server.
    routes.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/passwd");
    });
    routes.Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=abc; Path=/");
      res.set_content("ok", "text/plain");
    });
    routes.Get("/cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    // REMOTE_PORT is put among the request's headers by httplib itself and holds the client's
    // port. Two equal answers therefore mean that both requests came over the same connection.
    routes.Get("/version", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.version + " " + req.get_header_value("REMOTE_PORT"), "text/plain");
    });
    routes.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(BigBody(), "application/octet-stream");
    });
    routes.Get("/gzip", [](const httplib::Request& req, httplib::Response& res) {
      // Compressed whatever was asked, as some servers do.
      std::string packed;
      // The true marks this as the last block, so the compressor finishes the gzip stream within
      // the single call.
      httplib::detail::gzip_compressor().compress(kPlainSong.data(), kPlainSong.size(), true,
                                                  [&](const char* data, size_t size) {
                                                    packed.append(data, size);
                                                    return true;
                                                  });
      // Reports the Accept-Encoding the client sent, so a test can check the request as well as
      // the decoded body.
      res.set_header("X-Asked", req.get_header_value("Accept-Encoding"));
      res.set_header("Content-Encoding", "gzip");
      res.set_content(packed, "audio/mpeg");
    });
    routes.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("audio/mpeg", [this](size_t, httplib::DataSink& sink) {
        // wait_for gives up the mutex while it sleeps, so TearDown can take it to set the flag.
        std::unique_lock<std::mutex> lock(Mutex);
        // A byte every 50 ms until the test ends (or the client gives up).
        if (Released.wait_for(lock, std::chrono::milliseconds(50), [this] { return IsReleased; })) return false;
        // A failed write, as when the client has gone, returns false and ends the provider.
        return sink.write("x", 1);
      });
    });
    routes.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(Mutex);
      // The client is expected to time out long before the 30 seconds pass. The handler stays here
      // after that, until TearDown wakes it.
      Released.wait_for(lock, std::chrono::seconds(30), [this] { return IsReleased; });
      res.set_content("late", "text/plain");
    });
    Server.Start();
  }
  // The order matters: waiting handlers are released first, then the server is stopped. Stop joins
  // the server thread, so without the release it could sit out the 30 seconds of /slow.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      // Set under the mutex so that a handler which has just tested the flag but is not yet asleep
      // cannot miss the notification.
      IsReleased = true;
    }
    Released.notify_all();
    Server.Stop();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Server.Port()) + path; }

  // Keeps a proxy configured on the machine out of requests to the local server. Being declared
  // before Server, the environment changes are made before the server thread exists.
  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TScopedEnv NoCa{"YOXA_CA_FILE", std::nullopt};
  // Mutex and Released are declared later and so destroyed earlier than Server. Handlers use both,
  // which is why TearDown must stop the server and not leave it to the destructor.
  TTestServer Server{std::make_unique<httplib::Server>()};
  std::mutex Mutex;
  std::condition_variable Released;
  bool IsReleased = false;
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersBodyAndAddress) {
  THttpClient client;
  const THttpResponse response = client.Get(Url("/hello"));
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Body, "hello body");
  // Header names are looked up without regard to case: the server sent "X-Test". An absent header
  // gives nullopt, which differs from an empty value.
  EXPECT_EQ(response.Header("x-test"), "yes");
  EXPECT_EQ(response.Header("X-Nothing"), std::nullopt);
  EXPECT_EQ(response.EffectiveUrl, Url("/hello"));
}

TEST_F(HttpClientTest, HttpErrorStatusIsReturnedNotThrown) {
  THttpClient client;
  const THttpResponse response = client.Get(Url("/missing"));
  EXPECT_EQ(response.StatusCode, 404);
  EXPECT_EQ(response.Body, "no such page");
}

TEST_F(HttpClientTest, PostSendsBodyContentTypeAndHeaders) {
  THttpClient client;
  client.SetHeader("X-Custom", "every request");
  THttpRequest request;
  request.Method = THttpMethod::Post;
  request.Url = Url("/echo");
  // The length is given because the body contains a zero byte, where a plain C string would end.
  // The 11 bytes are the ten written characters plus the literal's own terminating zero, so binary
  // data is checked in the middle and at the end.
  request.Body = std::string("a=1&b=\xD6\xD0\0z", 11);
  request.ContentType = "application/x-www-form-urlencoded";
  request.Headers = {{"X-Once", "this one"}};
  EXPECT_EQ(client.Perform(request).Body,
            "application/x-www-form-urlencoded|" + request.Body + "|every request|this one");
  // The last field is empty here: a header from THttpRequest goes with that request only, while
  // one from SetHeader stays with the client.
  EXPECT_EQ(client.Post(Url("/echo"), "x", "text/plain").Body, "text/plain|x|every request|");
}

TEST_F(HttpClientTest, ClientHeadersAndUserAgentCanChange) {
  THttpClient client;
  client.SetUserAgent("YoXaLive");
  client.SetHeader("X-Custom", "one");
  // The same name in another case replaces the earlier value instead of adding a second header.
  client.SetHeader("x-custom", "two");
  EXPECT_EQ(client.Get(Url("/headers")).Body, "two|YoXaLive");
  // The server reads an empty value after this, whether the header is left out or sent blank.
  client.SetHeader("X-Custom", "");
  EXPECT_EQ(client.Get(Url("/headers")).Body, "|YoXaLive");
}

TEST_F(HttpClientTest, HeadHasNoBody) {
  THttpClient client;
  const THttpResponse response = client.Head(Url("/big"));
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_TRUE(response.Body.empty());
  // httplib answers HEAD through the Get route, so the length announced is that of the full body,
  // 200000, though no body follows.
  EXPECT_EQ(response.Header("Content-Length"), std::to_string(BigBody().size()));
}

TEST_F(HttpClientTest, RangedGetAsksForThosePiecesOnly) {
  THttpClient client;
  const std::string big = BigBody();
  // Both ends are inclusive: 100 to 199 is 100 bytes, hence substr(100, 100).
  const THttpResponse middle = client.GetRange(Url("/big"), 100, 199);
  EXPECT_EQ(middle.StatusCode, 206);
  EXPECT_EQ(middle.Body, big.substr(100, 100));
  // Without an end the range runs to the end of the body. Here it starts at 199990 and yields the
  // last ten bytes, "183,35184,".
  const THttpResponse tail = client.GetRange(Url("/big"), static_cast<int64_t>(big.size()) - 10);
  EXPECT_EQ(tail.Body, big.substr(big.size() - 10));
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  THttpClient client;
  const THttpResponse followed = client.Get(Url("/redirect"));
  EXPECT_EQ(followed.StatusCode, 200);
  EXPECT_EQ(followed.Body, "hello body");
  EXPECT_EQ(followed.EffectiveUrl, Url("/hello"));
  EXPECT_EQ(followed.Header("X-Test"), "yes");
  EXPECT_EQ(followed.Header("Location"), std::nullopt);  // the last response's headers only

  client.SetFollowRedirects(false);
  const THttpResponse stopped = client.Get(Url("/redirect"));
  EXPECT_EQ(stopped.StatusCode, 302);
  // The header comes back as the server wrote it, a bare path not resolved against the request's
  // address.
  EXPECT_EQ(stopped.Header("Location"), "/hello");
}

TEST_F(HttpClientTest, OnlyWebProtocolsAreSpoken) {
  THttpClient client;
  EXPECT_THROW(client.Get("file:///etc/passwd"), ENetworkError);
  // Something does listen on this port, so the address is reachable and the protocol is what has
  // to be turned down.
  EXPECT_THROW(client.Get("ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/"), ENetworkError);
  EXPECT_THROW(client.Get(Url("/redirect-file")), ENetworkError);
  // A line break let through into the request line would let the address add a header of its own.
  EXPECT_THROW(client.Get(Url("/hello\r\nX-Injected: 1")), ENetworkError);
}

TEST_F(HttpClientTest, CookiesStayWithTheirClient) {
  THttpClient first;
  THttpClient second;
  first.Get(Url("/setcookie"));
  EXPECT_EQ(first.Get(Url("/cookie")).Body, "session=abc");
  EXPECT_EQ(second.Get(Url("/cookie")).Body, "");
  first.ClearCookies();
  EXPECT_EQ(first.Get(Url("/cookie")).Body, "");
}

// Each /version body is the protocol, a space and the client's port, so one string shows both the
// HTTP version and which connection was used.
TEST_F(HttpClientTest, Http10IsSentWhenAskedAndClosingKeepsTheCookies) {
  THttpClient client;
  client.Get(Url("/setcookie"));
  EXPECT_TRUE(client.Get(Url("/version")).Body.starts_with("HTTP/1.1 "));
  client.SetHttp10(true);
  EXPECT_TRUE(client.Get(Url("/version")).Body.starts_with("HTTP/1.0 "));
  client.SetHttp10(false);
  // Taken after the return to HTTP/1.1, so that the comparisons below are between requests of the
  // same version and can differ only in the port.
  const std::string before = client.Get(Url("/version")).Body;
  EXPECT_EQ(client.Get(Url("/version")).Body, before);  // the connection is reused
  client.CloseConnections();
  EXPECT_NE(client.Get(Url("/version")).Body, before);  // a new connection, a new port
  EXPECT_EQ(client.Get(Url("/cookie")).Body, "session=abc");
}

TEST_F(HttpClientTest, ProgressSeesTheWholeBodyAndCanCancel) {
  THttpClient client;
  int64_t seen = 0;
  client.SetProgress([&](const TTransferProgress& progress) {
    // Keeps the highest count reported, so the result does not depend on how often the callback
    // runs or in what order it gives its numbers.
    seen = std::max(seen, progress.Downloaded);
    return true;
  });
  client.Get(Url("/big"));
  EXPECT_EQ(seen, static_cast<int64_t>(BigBody().size()));

  // Replaces the first callback. Returning false stops the transfer, and that surfaces as
  // EHttpCancelled, not as a response.
  client.SetProgress([](const TTransferProgress&) { return false; });
  EXPECT_THROW(client.Get(Url("/big")), EHttpCancelled);
}

TEST_F(HttpClientTest, SinkGetsSuccessfulBodiesOnlyAndCanCancel) {
  THttpClient client;
  std::string received;
  const auto collect = [&](std::string_view piece) {
    received.append(piece);
    return true;
  };
  // What goes to the sink is not kept in memory as well, so Body stays empty.
  EXPECT_TRUE(client.Download(Url("/big"), collect).Body.empty());
  EXPECT_EQ(received, BigBody());

  received.clear();
  // An error page bypasses the sink and lands in Body, so a caller writing a file does not mix a
  // 404 text into it.
  const THttpResponse missing = client.Download(Url("/missing"), collect);
  EXPECT_EQ(missing.StatusCode, 404);
  EXPECT_EQ(missing.Body, "no such page");
  EXPECT_TRUE(received.empty());

  EXPECT_THROW(client.Download(Url("/big"), [](std::string_view) { return false; }), EHttpCancelled);
}

TEST_F(HttpClientTest, ResponseStartSeesStatusAndRangeBeforeTheBodyAndCanRefuseIt) {
  THttpClient client;
  THttpRequest request;
  request.Url = Url("/big");
  request.RangeFrom = 10;
  request.RangeTo = 19;
  long seenStatus = 0;
  std::string seenRange;
  std::string received;
  request.OnResponseStart = [&](long status, const THttpHeaders& headers) {
    seenStatus = status;
    for (const auto& [name, value] : headers) {
      if (name == "Content-Range") seenRange = value;
    }
    // Proves the order of the calls: had a piece of the body reached the sink first, this would be
    // false and Perform would throw.
    return received.empty();
  };
  request.Sink = [&](std::string_view piece) {
    received.append(piece);
    return true;
  };
  client.Perform(request);
  EXPECT_EQ(seenStatus, 206);
  EXPECT_EQ(seenRange, "bytes 10-19/" + std::to_string(BigBody().size()));
  EXPECT_EQ(received, BigBody().substr(10, 10));

  // The same request again, now refused at its start. The sink must then receive nothing, not even
  // the first piece.
  request.OnResponseStart = [](long, const THttpHeaders&) { return false; };
  received.clear();
  EXPECT_THROW(client.Perform(request), EHttpCancelled);
  EXPECT_TRUE(received.empty());

  // The callback also runs for a response without a body, and exactly once.
  THttpRequest head;
  head.Method = THttpMethod::Head;
  head.Url = Url("/hello");
  int calls = 0;
  head.OnResponseStart = [&](long status, const THttpHeaders&) {
    ++calls;
    return status == 200;
  };
  client.Perform(head);
  EXPECT_EQ(calls, 1);
}

// The old content has to survive both kinds of failure, an error status and an exception, before a
// good download replaces it.
TEST_F(HttpClientTest, DownloadToFileReplacesTheFileOnlyOnSuccess) {
  TTempFolder temp;
  const fs::path file = temp / "Skn.Dat";
  WriteFileAtomically(file, "old edition file");
  THttpClient client;
  EXPECT_EQ(client.DownloadToFile(Url("/missing"), file).StatusCode, 404);
  EXPECT_EQ(ReadWholeFile(file), "old edition file");
  // The limit must run out while /slow is still holding its answer back.
  client.SetTotalTimeout(300);
  EXPECT_THROW(client.DownloadToFile(Url("/slow"), file), ENetworkError);
  EXPECT_EQ(ReadWholeFile(file), "old edition file");
  // The timeout belongs to the client, not to one request, so the 300 would otherwise apply to the
  // next download too.
  client.SetTotalTimeout(0);
  EXPECT_EQ(client.DownloadToFile(Url("/big"), file).StatusCode, 200);
  EXPECT_EQ(ReadWholeFile(file), BigBody());
  // A single entry shows that neither the failed downloads nor the successful one left a temporary
  // file beside the target.
  EXPECT_EQ(temp.EntryCount(), 1u);
}

TEST_F(HttpClientTest, FailureMessageNamesTheAddressWithoutItsQuery) {
  THttpClient client;
  client.SetTotalTimeout(300);
  try {
    client.Get(Url("/slow?password=secret"));
    FAIL() << "the request should have timed out";
  } catch (const ENetworkError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("GET " + Url("/slow")), std::string::npos) << message;
    // Leaving off the first letter accepts both "Timeout" and "timeout". RefusedConnectionThrows
    // does the same with "onnect".
    EXPECT_NE(message.find("imeout"), std::string::npos) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

TEST_F(HttpClientTest, RefusedConnectionThrows) {
  // A port nobody listens on: bound once, then closed.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is zero, so the system picks a free one, which getsockname then reads
  // back.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  THttpClient client;
  try {
    client.Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    FAIL() << "the connection should have been refused";
  } catch (const ENetworkError& error) {
    EXPECT_NE(std::string(error.what()).find("onnect"), std::string::npos) << error.what();
  }
}

TEST(AnnouncedBodyLengthTest, IsTheContentLengthOfAnUnencodedBodyOnly) {
  struct TCase {
    THttpHeaders Headers;
    std::optional<int64_t> Length;
  };
  // Names match in any case, blanks around the number are dropped and the order of headers does
  // not matter. Under gzip the length counts compressed bytes, so it says nothing about the
  // decoded body. The last value is beyond int64_t, whose maximum is about 9.2e18, and gives
  // nullopt instead of a wrapped number. Zero is a real length, distinct from nullopt.
  const std::vector<TCase> cases = {
      {{{"Content-Length", "1234"}}, 1234},
      {{{"content-length", " 0 "}}, 0},
      {{{"Content-Length", "1234"}, {"Content-Encoding", "identity"}}, 1234},
      {{{"Transfer-Encoding", "chunked"}}, std::nullopt},
      {{{"Content-Length", "1234"}, {"Content-Encoding", "gzip"}}, std::nullopt},
      {{{"Content-Encoding", "GZIP"}, {"Content-Length", "1234"}}, std::nullopt},
      {{{"Content-Length", "-5"}}, std::nullopt},
      {{{"Content-Length", "12x"}}, std::nullopt},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "99999999999999999999"}}, std::nullopt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AnnouncedBodyLength(c.Headers), c.Length) << testing::PrintToString(c.Headers);
  }
}

TEST_F(HttpClientTest, StoredBodiesAreAskedForAndACompressedOneIsDecoded) {
  THttpClient client;
  const THttpResponse raw = client.Get(Url("/gzip"));
  // value_or makes a missing header and an empty one equal: either way the client asked for no
  // particular encoding.
  EXPECT_EQ(raw.Header("X-Asked").value_or(""), "");
  EXPECT_NE(raw.Body, kPlainSong);
  // From here the client asks for "identity". The server compresses regardless, so the client has
  // to decode by the Content-Encoding it receives, not by what it asked for.
  client.SetStoredBodiesOnly(true);
  const THttpResponse decoded = client.Get(Url("/gzip"));
  EXPECT_EQ(decoded.Header("X-Asked").value_or(""), "identity");
  EXPECT_EQ(decoded.Body, kPlainSong);
}

TEST_F(HttpClientTest, ATransferSlowerThanItsLimitFails) {
  THttpClient client;
  // The trickle never falls silent, so a check for idle time alone would not catch it. Without a
  // limit Get would not return, as the release comes in TearDown, after the test body.
  client.SetSlowTransferLimit(300, 1000);
  try {
    client.Get(Url("/trickle"));
    ADD_FAILURE() << "a trickle of 20 bytes a second went on";
  } catch (const ENetworkError& error) {
    EXPECT_NE(std::string(error.what()).find("GET " + Url("/trickle")), std::string::npos) << error.what();
  }
}

TEST_F(HttpClientTest, BodiesInMemoryAreCapped) {
  THttpClient client;
  client.SetMaxBodyBytes(1000);
  EXPECT_THROW(client.Get(Url("/big")), ENetworkError);
  // The 10 bytes fit under the cap of 1000, and the client is still usable after the refused
  // 200000.
  EXPECT_EQ(client.Get(Url("/hello")).Body, "hello body");
}

// ---------------------------------------------------------------------------
// HTTPS: a test CA made here, server certificates for 127.0.0.1 and for another address.

struct TKeyFree {
  // Lets unique_ptr release the key through OpenSSL's own function, as TCertFree does for
  // certificates.
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TCertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using TKeyRef = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCertRef = std::unique_ptr<X509, TCertFree>;

// Turns text in OpenSSL's configuration syntax into an extension and appends it. The context names
// issuer and subject because values such as "hash" and "keyid:always" are computed from those
// certificates.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  ASSERT_NE(extension, nullptr) << value;
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so this one still has to be freed here.
  X509_EXTENSION_free(extension);
}

// Makes a self-signed CA when issuer, issuerKey and altName are null, and a server certificate
// when they are given. altName alone chooses the extensions, so the three must be passed or left
// out together.
TCertRef MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                         const char* altName) {
  // Kept across calls so that certificates from the same issuer get different serial numbers. The
  // first one made gets 2.
  static long serial = 1;
  TCertRef cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
  // Starts an hour in the past and ends 24 hours from now, so the certificate is valid at once and
  // for longer than a test run.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  // Must follow the subject's name: a self-signed certificate is its own signer, and its still
  // empty name would be copied otherwise.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The hash is taken over the public key, which is why the key is set earlier. The CA needs this
  // identifier too, since "keyid:always" below reads it from the issuer.
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (altName == nullptr) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert.get(), signer, NID_subject_alt_name, altName);
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

// Either pointer may be null, and that part is then left out. The key is written without a
// passphrase so the server can load it unattended.
void WritePem(const fs::path& file, X509* cert, EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (cert != nullptr) {
    PEM_write_bio_X509(bio, cert);
  }
  if (key != nullptr) {
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so the BIO may be freed only after the file is written.
  const long size = BIO_get_mem_data(bio, &data);
  WriteFileAtomically(file, std::string_view(data, static_cast<size_t>(size)), 0600);
  BIO_free(bio);
}

class HttpsTest : public testing::Test {
 protected:
  // Both servers get certificates from one CA and differ only in the address these name. A refusal
  // of OtherHost by a client that knows the CA thus comes down to the host check.
  void SetUp() override {
    TKeyRef caKey(EVP_EC_gen("P-256"));
    TCertRef ca = MakeCertificate(caKey.get(), "Yoxa Test CA", nullptr, nullptr, nullptr);
    WritePem(CaFile(), ca.get(), nullptr);
    Good = StartServer(caKey.get(), ca.get(), "IP:127.0.0.1", "good");
    OtherHost = StartServer(caKey.get(), ca.get(), "IP:127.0.0.2", "other");
  }
  std::unique_ptr<TTestServer> StartServer(EVP_PKEY* caKey, X509* ca, const char* altName, const std::string& tag) {
    TKeyRef key(EVP_EC_gen("P-256"));
    TCertRef cert = MakeCertificate(key.get(), "127.0.0.1", ca, caKey, altName);
    const fs::path certFile = Temp / (tag + "-cert.pem");
    const fs::path keyFile = Temp / (tag + "-key.pem");
    // The files must exist before SSLServer is constructed, because it loads the certificate and
    // key from these paths.
    WritePem(certFile, cert.get(), nullptr);
    WritePem(keyFile, nullptr, key.get());
    auto server =
        std::make_unique<TTestServer>(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()));
    server->Routes().Get(
        "/login", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    server->Start();
    return server;
  }
  fs::path CaFile() const { return Temp / "ca.pem"; }
  std::string Url(const TTestServer& server) const {
    return "https://127.0.0.1:" + std::to_string(server.Port()) + "/login";
  }

  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TScopedEnv NoCa{"YOXA_CA_FILE", std::nullopt};
  // Declared before the servers, so it is destroyed after them. There is no TearDown here: the
  // TTestServer destructors stop the threads.
  TTempFolder Temp;
  std::unique_ptr<TTestServer> Good;
  std::unique_ptr<TTestServer> OtherHost;
};

TEST_F(HttpsTest, TrustedCertificateForTheHostIsAccepted) {
  THttpClient client;
  client.SetCaFile(CaFile());
  EXPECT_EQ(client.Get(Url(*Good)).Body, "secure");
}

TEST_F(HttpsTest, UnknownAuthorityIsRefused) {
  THttpClient client;
  // The certificate fits the host, so the missing CA file is the one difference from the accepted
  // case. NoCa keeps the environment from supplying one.
  EXPECT_THROW(client.Get(Url(*Good)), ENetworkError);
}

TEST_F(HttpsTest, CertificateForAnotherHostIsRefused) {
  THttpClient client;
  client.SetCaFile(CaFile());
  EXPECT_THROW(client.Get(Url(*OtherHost)), ENetworkError);
}

TEST_F(HttpsTest, CaFileComesFromTheEnvironmentByDefault) {
  // Set before the client is constructed and undone after it is destroyed, so the client sees the
  // variable for its whole life.
  TScopedEnv ca("YOXA_CA_FILE", CaFile().string());
  THttpClient client;
  EXPECT_EQ(client.CaFile(), CaFile());
  EXPECT_EQ(client.Get(Url(*Good)).StatusCode, 200);
}

}  // namespace
}  // namespace yoxa
