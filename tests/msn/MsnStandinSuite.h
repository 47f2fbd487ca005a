#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "msn/net/zUPnP.h"
#include "msn/session/MsnSettings.h"
#include "tests/TestSupport.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"
#include "tools/standin/UPnPRouter.h"

namespace yoxa::test {

// One stand-in for a whole suite, started before its first case and gone
// after its last; WithHttps: with its HTTPS servers and their test CA.
template <bool WithHttps>
class TStandinSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Temp = new TTempFolder;
    Standin = new standin::TStandin(standin::TStandinOptions{Temp->Path() / "standin", {}, WithHttps});
    Standin->Start();
  }
  static void TearDownTestSuite() {
    delete Standin;
    Standin = nullptr;
    delete Temp;
    Temp = nullptr;
  }
  inline static TTempFolder* Temp = nullptr;
  inline static standin::TStandin* Standin = nullptr;
};

// One stand-in with its MSN servers for a whole suite, and the client
// settings that reach them (dispatch, Passport over its HTTPS server).
class TMsnStandinSuite : public TStandinSuite<true> {
 protected:
  static standin::TMsnServers& Servers() { return Standin->State<standin::TMsnServers>("msn"); }
  static TMsnSettings Settings() {
    TMsnSettings s;
    s.DispatchHost = "127.0.0.1";
    s.DispatchPort = static_cast<uint16_t>(Servers().DispatchPort());
    s.PassportNexus = "127.0.0.1:" + std::to_string(Standin->HttpsPort());
    s.CaFile = Standin->CaFile();
    return s;
  }
};

// The stand-in's router as it starts (no mapping, no log, every fault switch
// off), and the client's UPnP pointed at it (a test's SetUp).
inline void UseStandinRouter(standin::TStandin& standin) {
  auto& router = standin.State<standin::TUPnPRouterState>(standin::kUPnPModule);
  {
    std::lock_guard<std::mutex> lock(router.Mutex);
    router.Mappings.clear();
    router.NoGateway = false;
    router.FailActions = false;
    router.BrokenControl = false;
    router.RefusedAdditions.clear();
    router.Log.clear();
  }
  TUPnPSettings settings;
  settings.RootDescriptionUrl = standin.BaseUrl(standin::kUPnPModule) + "/rootDesc.xml";
  SetUPnPSettings(settings);
}

// The client's UPnP back at a router nobody answers for, as the other tests
// expect (a test's TearDown).
inline void UseNoRouter() {
  TUPnPSettings settings;
  settings.RootDescriptionUrl = "http://127.0.0.1:9/rootDesc.xml";
  SetUPnPSettings(settings);
}

}  // namespace yoxa::test
