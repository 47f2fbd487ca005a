#include <gtest/gtest.h>

#include <memory>

#include "msn/net/zWininetHttp.h"
#include "tests/TestSupport.h"
#include "tests/msn/MsnStandinSuite.h"
#include "tests/msn/ProxyProcess.h"
#include "tools/standin/Standin.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

class WininetHttpTest : public test::TStandinSuite<true> {
 protected:
  // The server is shared by the cases, so requests left from an earlier one would spoil the exact
  // counts and the indexes into the log.
  void SetUp() override { Standin->Log().Clear(); }

  static std::string Url(const std::string& path) { return Standin->BaseUrl("msnhttp") + path; }
  static std::vector<standin::TLoggedRequest> Requests() { return Standin->Log().ForServer("msnhttp"); }

  // A component wired to count its events.
  struct TRecorded {
    // The handlers capture this object's address, so it has to stay where it was built. A case may
    // assign its own handler afterwards, which replaces the counting one.
    explicit TRecorded(TWininetHttpSettings settings = {}) : Http(std::move(settings)) {
      Http.OnDocumentCompleted = [this](TzWininetHttp*) { ++Completed; };
      Http.OnReceived = [this](TzWininetHttp*, int64_t bytes) { Received.push_back(bytes); };
      Http.OnError = [this](TzWininetHttp*, int code) { Errors.push_back(code); };
    }
    // Either event ends the wait. An HTTP error status such as 401 or 407 arrives as a completion,
    // not as an error, so the status has to be checked separately.
    bool Done() const { return Completed > 0 || !Errors.empty(); }
    TzWininetHttp Http;
    int Completed = 0;
    // Holds the running total reported after each read, not the size of the read.
    std::vector<int64_t> Received;
    std::vector<int> Errors;
  };

  // No proxy of the machine's environment may come between.
  TScopedEnv NoHttpProxy{"http_proxy", std::nullopt};
  TScopedEnv NoHttpsProxy{"https_proxy", std::nullopt};
  TScopedEnv NoProxyList{"no_proxy", std::nullopt};
};

TEST_F(WininetHttpTest, GetSendsTheHeadersAndReadsTheBody) {
  TRecorded r;
  r.Http.UserAgent = "MSMSGS";
  r.Http.HttpReferrer = "http://ref.example/";
  std::vector<int> statuses;
  r.Http.OnWininetStatus = [&](TzWininetHttp*, int status) { statuses.push_back(status); };
  r.Http.Get(Url("/msn/echo"));
  // Get returns while the transfer is still under way, so nothing of the response may be read yet.
  EXPECT_FALSE(r.Http.Finished());
  ASSERT_TRUE(WaitUntil([&] { return r.Done(); }));
  EXPECT_EQ(r.Completed, 1);
  EXPECT_EQ(r.Http.StatusCode(), 200);
  EXPECT_EQ(r.Http.ResponseStream(), "echo");
  EXPECT_EQ(r.Received, std::vector<int64_t>{4});
  EXPECT_EQ(r.Http.ContentLength(), 4);
  // The closing status may come later than the completion, so it gets a wait of its own.
  ASSERT_TRUE(WaitUntil([&] { return !statuses.empty() && statuses.back() == TzWininetHttp::kStatusHandleClosing; }));
  EXPECT_EQ(statuses.front(), TzWininetHttp::kStatusHandleCreated);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // A header that was not sent reads as empty text, which is how the missing Authorization header
  // is checked below.
  const auto header = [&](const char* name) {
    const auto it = requests[0].Headers.find(name);
    return it == requests[0].Headers.end() ? std::string() : it->second;
  };
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header("Accept"), "*/*");
  EXPECT_EQ(header("Referer"), "http://ref.example/");
  EXPECT_EQ(header("User-Agent"), "MSMSGS");
  // The default credentials go only to a server that asks.
  EXPECT_EQ(header("Authorization"), "");
}

TEST_F(WininetHttpTest, PostSendsTheBodyAndHeadReadsNone) {
  TRecorded post;
  post.Http.HttpMethod = TzWininetHttp::hmPOST;
  post.Http.PostData = "a=1&b=2";
  // Assigning the list drops the default Content-Type. Blanks around a line are trimmed before
  // sending, and the empty entry does not disturb the others.
  post.Http.HttpHeaders = {"  Content-Type: text/xml", "SOAPAction: x  ", ""};
  post.Http.Get(Url("/msn/echo"));
  ASSERT_TRUE(WaitUntil([&] { return post.Done(); }));
  // Started only after the POST has completed, which fixes the order of the two log entries.
  TRecorded head;
  head.Http.HttpMethod = TzWininetHttp::hmHEAD;
  // A body is set on purpose: a HEAD request must leave it out.
  head.Http.PostData = "ignored";
  head.Http.Get(Url("/msn/echo"));
  ASSERT_TRUE(WaitUntil([&] { return head.Done(); }));
  EXPECT_EQ(head.Completed, 1);
  EXPECT_TRUE(head.Received.empty());
  EXPECT_EQ(head.Http.StatusCode(), 200);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Body, "a=1&b=2");
  EXPECT_EQ(requests[0].Headers.find("Content-Type")->second, "text/xml");
  EXPECT_EQ(requests[0].Headers.find("SOAPAction")->second, "x");
  EXPECT_EQ(requests[1].Method, "HEAD");
  EXPECT_EQ(requests[1].Body, "");
}

TEST_F(WininetHttpTest, AnEmptyBodyCompletesWithoutReceiving) {
  TRecorded r;
  r.Http.Get(Url("/msn/empty"));
  ASSERT_TRUE(WaitUntil([&] { return r.Done(); }));
  EXPECT_EQ(r.Completed, 1);
  // Completion is the only sign of an empty body; a handler that waits for received bytes would
  // never run.
  EXPECT_TRUE(r.Received.empty());
  EXPECT_EQ(r.Http.BytesReceived(), 0);
}

TEST_F(WininetHttpTest, BodiesArriveInReadsOfAtMost10240Bytes) {
  TRecorded big;
  big.Http.Get(Url("/msn/big"));
  ASSERT_TRUE(WaitUntil([&] { return big.Done(); }));
  EXPECT_EQ(big.Http.BytesReceived(), 50000);
  // 50000 bytes in reads of at most 10240 need five at least, since four carry no more than 40960.
  ASSERT_GE(big.Received.size(), 5u);
  for (size_t i = 1; i < big.Received.size(); ++i) {
    // The entries are running totals, so the difference of two neighbours is the size of one read.
    EXPECT_LE(big.Received[i] - big.Received[i - 1], 10240);
  }
  TRecorded slow;
  slow.Http.Get(Url("/msn/slow"));
  ASSERT_TRUE(WaitUntil([&] { return slow.Done(); }));
  EXPECT_EQ(slow.Http.ResponseStream(), "partpartpartpartpart");
}

TEST_F(WininetHttpTest, ARedirectFetchedFromTheCompletionStartsAfterTheClose) {
  TRecorded r;
  // Without automatic following the 302 itself is delivered as a completed document, and the
  // handler decides what comes next.
  r.Http.SetOpenURLOptions(TzWininetHttp::Option(TzWininetHttp::ouNoAutoRedirect));
  std::vector<long> codes;
  std::string rawHeaders;
  // Replaces the recorder's handler, so Done would stay false here and the wait below counts the
  // codes instead. The same component is used again from inside its own event.
  r.Http.OnDocumentCompleted = [&](TzWininetHttp* http) {
    codes.push_back(http->StatusCode());
    if (http->StatusCode() == 302) {
      // Copied before the next Get, because the component will then hold the headers of another
      // response.
      rawHeaders = http->RawHeaders();
      http->Get(Url("/msn/echo"));
    }
  };
  r.Http.Get(Url("/msn/redirect"));
  ASSERT_TRUE(WaitUntil([&] { return codes.size() == 2; }));
  EXPECT_EQ(codes, (std::vector<long>{302, 200}));
  // The line ends on both sides make this a match of the whole header line. The rfind from
  // position 0 below tests that the text begins with the status line.
  EXPECT_NE(rawHeaders.find("\r\nLocation: /msn/echo\r\n"), std::string::npos) << rawHeaders;
  EXPECT_EQ(rawHeaders.rfind("HTTP/1.1 302", 0), 0u) << rawHeaders;
  EXPECT_EQ(r.Http.ResponseStream(), "echo");
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(WininetHttpTest, RedirectsAreFollowedUnlessSwitchedOff) {
  TRecorded r;
  r.Http.Get(Url("/msn/redirect"));
  ASSERT_TRUE(WaitUntil([&] { return r.Done(); }));
  // The status belongs to the last response of the chain; the 302 in between is not what the
  // caller sees.
  EXPECT_EQ(r.Http.StatusCode(), 200);
  EXPECT_EQ(r.Http.ResponseStream(), "echo");
}

TEST_F(WininetHttpTest, TheDefaultCredentialsAnswerABasicChallenge) {
  TRecorded r;
  // No credentials are set here: those in the default settings answer the server's challenge.
  r.Http.Get(Url("/msn/basic"));
  ASSERT_TRUE(WaitUntil([&] { return r.Done(); }));
  EXPECT_EQ(r.Http.StatusCode(), 200);
  EXPECT_EQ(r.Http.ResponseStream(), "welcome");
  TRecorded noAuth;
  // With this option the challenge goes unanswered, and the 401 is the final result.
  noAuth.Http.SetOpenURLOptions(TzWininetHttp::Option(TzWininetHttp::ouNoAuth));
  noAuth.Http.Get(Url("/msn/basic"));
  ASSERT_TRUE(WaitUntil([&] { return noAuth.Done(); }));
  EXPECT_EQ(noAuth.Http.StatusCode(), 401);
  TWininetHttpSettings other;
  // Only the user differs from the defaults, which is enough for the server to refuse. The
  // transfer still ends, with the 401 as its result.
  other.ServerUser = "someone";
  TRecorded wrong(other);
  wrong.Http.Get(Url("/msn/basic"));
  ASSERT_TRUE(WaitUntil([&] { return wrong.Done(); }));
  EXPECT_EQ(wrong.Http.StatusCode(), 401);
}

TEST_F(WininetHttpTest, ACertificateOfAnUnknownAuthorityEndsInAnError) {
  TScopedEnv noTestCa("YOXA_CA_FILE", std::nullopt);
  TRecorded r;
  // These options excuse a wrong host name and a wrong date only. An unknown issuer must still
  // fail the transfer.
  r.Http.SetOpenURLOptions(TzWininetHttp::Option(TzWininetHttp::ouIgnoreCertCNInvalid) |
                           TzWininetHttp::Option(TzWininetHttp::ouIgnoreCertDateInvalid));
  r.Http.Get(Standin->BaseUrl("login") + "/");
  ASSERT_TRUE(WaitUntil([&] { return r.Done(); }));
  EXPECT_EQ(r.Errors, std::vector<int>{TzWininetHttp::kTransferFailed});
  EXPECT_EQ(r.Completed, 0);
  EXPECT_FALSE(r.Http.ErrorText().empty());
  TWininetHttpSettings trusting;
  // The variable is still unset, so trust can come only from this setting.
  trusting.CaFile = Standin->CaFile();
  TRecorded trusted(trusting);
  trusted.Http.Get(Standin->BaseUrl("login") + "/none");
  ASSERT_TRUE(WaitUntil([&] { return trusted.Done(); }));
  EXPECT_TRUE(trusted.Errors.empty());
  // The status does not matter here; a completed transfer already shows that the certificate was
  // accepted.
  EXPECT_EQ(trusted.Completed, 1);
}

TEST_F(WininetHttpTest, AProxyChallengeAsksForCredentialsOrIsRead) {
  test::TProxyProcess proxy(test::TProxyProcess::Tinyproxy, "msnuser", "s3cret");
  ASSERT_TRUE(proxy.Ready());
  // Overrides the fixture's cleared variable for the rest of this case.
  TScopedEnv viaProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));

  TRecorded cancelled;
  cancelled.Http.Get(Url("/msn/echo"));
  ASSERT_TRUE(WaitUntil([&] { return cancelled.Done(); }));
  // Without a credentials handler the proxy's 407 page is read like any document. The empty server
  // log shows that the request never got past the proxy.
  EXPECT_EQ(cancelled.Http.StatusCode(), 407);
  EXPECT_FALSE(cancelled.Received.empty());
  EXPECT_TRUE(Requests().empty());

  TRecorded asked;
  int asks = 0;
  // The handler fills in the name and password by reference and returns true to have the request
  // sent again with them. Right credentials must be asked for only once.
  asked.Http.OnProxyCredentials = [&](TzWininetHttp*, std::string& user, std::string& password) {
    ++asks;
    user = "msnuser";
    password = "s3cret";
    return true;
  };
  asked.Http.Get(Url("/msn/echo"));
  ASSERT_TRUE(WaitUntil([&] { return asked.Done(); }));
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(asked.Completed, 1);
  EXPECT_EQ(asked.Http.StatusCode(), 200);
  EXPECT_EQ(asked.Http.ResponseStream(), "echo");

  TRecorded refused;
  // Returning false declines, which ends as without a handler: the 407 is a completed transfer.
  refused.Http.OnProxyCredentials = [&](TzWininetHttp*, std::string&, std::string&) { return false; };
  refused.Http.Get(Url("/msn/echo"));
  ASSERT_TRUE(WaitUntil([&] { return refused.Done(); }));
  EXPECT_EQ(refused.Http.StatusCode(), 407);
  EXPECT_EQ(refused.Completed, 1);
}

TEST(TzWininetHttp, OptionsGiveTheirRequestFlagsOnce) {
  TzWininetHttp http;
  http.SetOpenURLOptions(TzWininetHttp::Option(TzWininetHttp::ouMustCacheRequest) |
                         TzWininetHttp::Option(TzWininetHttp::ouNeedFile));
  // Both options stand for the same flag. It is combined by bits, so the result stays 0x10, where
  // adding would give 0x20.
  EXPECT_EQ(http.RequestFlags(), 0x10u);
  http.SetOpenURLOptions(TzWininetHttp::Option(TzWininetHttp::ouRELOAD) | TzWininetHttp::Option(TzWininetHttp::ouNoUI));
  // The flags are worked out anew for each set of options: 0x80000000 and 0x200 are joined, and
  // the earlier 0x10 is gone.
  EXPECT_EQ(http.RequestFlags(), 0x80000200u);
  EXPECT_EQ(http.HttpHeaders, std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_TRUE(http.Finished());
  // An empty address starts nothing, so the component stays finished and no event needs to be
  // awaited.
  http.Get("");
  EXPECT_TRUE(http.Finished());
}

}  // namespace
}  // namespace yoxa
