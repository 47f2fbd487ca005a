#pragma once
// What the transport and agent tests share: an in-process stand-in of the
// service on 127.0.0.1 with its test CA, the endpoints pointed at it, a
// main-window stand-in that records UM_COMMFAILURE, and agents with a
// session of the stand-in and short retry waits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/transport/CommAgent.h"
#include "tests/TestSupport.h"
#include "tools/standin/Login.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::test {

// Stands in for the main window: records the failure messages it gets.
class TFailureWindow : public TMessageTarget {
 public:
  static constexpr std::uint32_t kSentinel = WM_USER + 77;
  TFailureWindow() : Handle(RegisterWindow(this, "CommTestMainWindow")) {}
  ~TFailureWindow() override { UnregisterWindow(Handle); }
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t) override {
    if (msg == kSentinel) {
      ++Sentinels;
    } else if (msg == UM_COMMFAILURE) {
      Failures.push_back(wParam);
    }
    return 0;
  }
  // Every failure posted so far: a sentinel posted now arrives after them.
  std::vector<std::intptr_t> Drain() {
    const int want = Sentinels + 1;
    PostMessage(Handle, kSentinel, 0, 0);
    WaitUntil([&] { return Sentinels >= want; });
    std::vector<std::intptr_t> result;
    result.swap(Failures);
    return result;
  }
  HWND Handle;
  int Sentinels = 0;
  std::vector<std::intptr_t> Failures;
};

inline TCommToolSettings FastSettings() {
  TCommToolSettings settings;
  settings.RetryWaitUnitMs = 1;
  settings.ConnectTimeoutMs = 5000;
  settings.TotalTimeoutMs = 15000;
  return settings;
}

// The login, status, name-check and registration endpoints and the CA file of
// the stand-in, in the one server configuration the client reads.
inline void PointServerConfigAtStandin(const standin::TStandin& standin) {
  LoginUrl = standin.BaseUrl("login") + "/q7v/501.q";
  ServerInfoAndStatusUrl = standin.BaseUrl(standin::kStatusServer) + "/q7v/s_pv2.0.q";
  CheckLoginNameUrl = standin.BaseUrl(standin::kStatusServer) + "/q7v/chkln.q";
  RegisterUrl = standin.BaseUrl(standin::kStatusServer) + "/q7v/register.q";
  ServerCaFile = standin.CaFile().string();
}

// What a test reads from the stand-in's request host and scripts into it.
class TRequestHostCalls {
 public:
  virtual ~TRequestHostCalls() = default;
  // The request host of the test's stand-in.
  virtual standin::TRequestHostState& Host() = 0;
  // The requests of one path the stand-in read, in order, and the last of them.
  std::vector<standin::TDecodedRequest> Sent(const std::string& path) { return Host().RequestsFor(path); }
  standin::TDecodedRequest LastSent(const std::string& path) {
    auto sent = Sent(path);
    EXPECT_FALSE(sent.empty()) << "nothing was sent to " << path;
    return sent.empty() ? standin::TDecodedRequest() : sent.back();
  }
  // An answer queued for the next request of that path.
  void Script(const std::string& path, std::vector<std::string> fields, std::string status = "000") {
    standin::TAnswer answer;
    answer.Status = std::move(status);
    answer.Fields = std::move(fields);
    Host().Script(path, std::move(answer));
  }
};

// A test's own stand-in of the service on 127.0.0.1 with its test CA, reached
// without a proxy, the registry and the config folder in the test's private
// folder.
class TOwnStandin : public TRequestHostCalls {
 public:
  standin::TRequestHostState& Host() override {
    return Standin->State<standin::TRequestHostState>(standin::kRequestHostModule);
  }

 protected:
  void StartStandin() {
    Standin = std::make_unique<standin::TStandin>(standin::TStandinOptions{Temp / "standin", {}, true});
    Standin->Start();
  }

  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TScopedEnv NoCaOverride{"YOXA_CA_FILE", std::nullopt};
  TTempFolder Temp;
  TScopedEnv Registry{"YOXA_REGISTRY_FILE", (Temp / "registry.ini").string()};
  TScopedEnv ConfigHome{"XDG_CONFIG_HOME", (Temp / "config").string()};
  std::unique_ptr<standin::TStandin> Standin;
};

class TStandinTest : public ::testing::Test, public TOwnStandin {
 protected:
  void SetUp() override {
    StartStandin();
    SavedServerConfig = ServerConfig;
    PointServerConfigAtStandin(*Standin);
    CurUserInfo = TUserInfo();
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = "\xB2\xE2\xCA\xD4";  // GBK "测试"
    EditionConfig = TApKind();
    EditionConfig.ApKind = "YoXa";
    SongPageBaseUrl.clear();
    MainWindowHandle = 0;
  }
  void TearDown() override {
    MainWindowHandle = 0;
    ServerConfig = SavedServerConfig;
    Standin->Stop();
  }

  std::string HostAddress() const { return "127.0.0.1:" + std::to_string(Standin->Port(standin::kRequestHostModule)); }
  std::string Url(const std::string& path) const { return "HTTP://" + HostAddress() + path; }

  // An agent holding a fresh session of the stand-in for userId, speaking
  // for that account under that nickname (GBK).
  std::unique_ptr<THttpCommAgent> SessionAgent(const std::string& userId = "10001",
                                               const std::string& nickName = "\xB2\xE2\xCA\xD4") {
    auto agent = std::make_unique<THttpCommAgent>();
    agent->Tool->SetSettings(FastSettings());
    const auto [session, key] = Host().OpenSession(userId);
    agent->SetKey(std::to_string(key));
    agent->SetSession(session);
    agent->Host = HostAddress();
    agent->UserId = userId;
    agent->NickName = nickName;
    return agent;
  }

  // The endpoints as they were before the test pointed them at the stand-in.
  TServerConfig SavedServerConfig;
};

// Names and values of the parameters in the order they were sent.
inline std::vector<std::pair<std::string, std::string>> ParamsOf(const standin::TDecodedRequest& request) {
  return request.Params;
}

using TParamList = std::vector<std::pair<std::string, std::string>>;

// A request test with an agent that holds a session of the stand-in.
class TSessionRequestTest : public TStandinTest {
 protected:
  void SetUp() override {
    TStandinTest::SetUp();
    Agent = SessionAgent();
  }
  std::unique_ptr<THttpCommAgent> Agent;
};

// One row of a "what each request sends" table: the call, the request path,
// the scrambling flag, the user id and the parameters in the order sent.
struct TSentCase {
  const char* Name;
  std::function<void(TCustomCommAgent&)> Call;
  const char* Path;
  const char* Flag;
  const char* UserId;
  TParamList Params;
};

}  // namespace yoxa::test
