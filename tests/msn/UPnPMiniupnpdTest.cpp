// Port mapping against Debian's miniupnpd, the router of a network the test
// makes in a network namespace of its own: the router is found by discovery
// on its LAN as at home, and what it holds is read from its own lease file.
#include <gtest/gtest.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "msn/net/zUPnP.h"
#include "tests/TestSupport.h"
#include "tests/msn/MiniupnpdProcess.h"
#include "tests/msn/MsnStandinSuite.h"

namespace yoxa {
namespace {

constexpr const char* kInRouterNetwork = "YOXA_TEST_IN_ROUTER_NETWORK";
constexpr const char* kSecureMode = "secure";

// The cases below, run in a copy of this program in a namespace of its own,
// once against a router of each IGD version.
TEST(UPnPAgainstMiniupnpd, TheClientMapsAndRemovesPortsOnARealRouter) {
  if (!test::TMiniupnpdProcess::Installed()) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "miniupnpd is not installed (scripts/setup installs miniupnpd, iproute2 and nftables)";
    }
    GTEST_SKIP() << "miniupnpd is not installed";
  }
  // The router's network is the test's own; a machine that gives a program
  // no network of its own can run no router, in CI or not.
  if (std::string why; !test::TMiniupnpdProcess::OwnNetworkAllowed(&why)) {
    GTEST_SKIP() << "this machine makes no network of a program's own: " << why;
  }
  for (const char* version : {"2", "1"}) {
    SCOPED_TRACE(std::string("IGD version ") + version);
    EXPECT_EQ(test::RunAsSecondCopy("MiniupnpdRouter.*", {{kInRouterNetwork, version}}, 120000,
                                    test::TMiniupnpdProcess::InOwnNetwork()),
              0);
  }
  // A router in its secure mode, which maps only the address it sees the
  // caller at.
  EXPECT_EQ(test::RunAsSecondCopy("MiniupnpdSecureRouter.*", {{kInRouterNetwork, kSecureMode}}, 120000,
                                  test::TMiniupnpdProcess::InOwnNetwork()),
            0);
}

// One router for the cases, in the namespace the copy runs in, describing
// itself as of the IGD version the copy was given (or in its secure mode):
// ports from 7300 to 7399 and from 65000 up are not to be mapped, the others
// above 1023 are.
class MiniupnpdRouter : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv(kInRouterNetwork) == nullptr) return;
    Router = new test::TMiniupnpdProcess;
    Started = Router->Start({std::string("force_igd_desc_v1=") + (FirstVersion() ? "yes" : "no"),
                             std::string("secure_mode=") + (SecureMode() ? "yes" : "no"),
                             "deny 7300-7399 0.0.0.0/0 0-65535", "deny 65000-65535 0.0.0.0/0 0-65535",
                             "allow 1024-65535 0.0.0.0/0 1024-65535", "deny 0-65535 0.0.0.0/0 0-65535"});
  }
  static bool FirstVersion() { return std::string(std::getenv(kInRouterNetwork)) == "1"; }
  static bool SecureMode() { return std::string(std::getenv(kInRouterNetwork)) == kSecureMode; }
  // A mapping made by another computer of the network, straight at the router.
  static bool MapForAnotherComputer(const std::string& client, int port) {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    if (UPNP_GetIGDFromUrl(Router->RootDescriptionUrl().c_str(), &urls, &data, lanAddress, sizeof lanAddress) != 1) {
      return false;
    }
    const std::string text = std::to_string(port);
    const bool made = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, text.c_str(), text.c_str(),
                                          client.c_str(), "another computer", "TCP", nullptr, "0") == 0;
    FreeUPNPUrls(&urls);
    return made;
  }
  static void TearDownTestSuite() {
    delete Router;
    Router = nullptr;
  }
  void SetUp() override {
    if (std::getenv(kInRouterNetwork) == nullptr) {
      GTEST_SKIP() << "runs in its own network (UPnPAgainstMiniupnpd starts it)";
    }
    ASSERT_TRUE(Started) << Router->Error();
    // Found by discovery, as the client finds a router at home.
    SetUPnPSettings(TUPnPSettings{});
  }
  void TearDown() override { test::UseNoRouter(); }
  static std::optional<test::TRouterMapping> Held(int externalPort, const std::string& protocol) {
    for (const auto& mapping : Router->Mappings()) {
      if (mapping.ExternalPort == externalPort && mapping.Protocol == protocol) return mapping;
    }
    return std::nullopt;
  }
  static test::TMiniupnpdProcess* Router;
  static bool Started;
};
test::TMiniupnpdProcess* MiniupnpdRouter::Router = nullptr;
bool MiniupnpdRouter::Started = false;

// The router sees this program at its own LAN address, the namespace's one.
TEST_F(MiniupnpdRouter, AMappingIsMadeForTheLocalPortAndRemovedAgain) {
  EXPECT_TRUE(UPnPAvailable());
  const std::string description = std::string(kUPnPProgramName) + " (192.168.77.1:7000)";
  ASSERT_EQ(AddUPnPPortMapping(test::kRouterLanAddress, "TCP", description, 7000), 7000);
  ASSERT_EQ(AddUPnPPortMapping(test::kRouterLanAddress, "UDP", description, 7000), 7000);
  EXPECT_EQ(Held(7000, "TCP"),
            (test::TRouterMapping{"TCP", 7000, "192.168.77.1", 7000, "Q7v Live (192.168.77.1:7000) 7000 TCP"}));
  EXPECT_EQ(Held(7000, "UDP"),
            (test::TRouterMapping{"UDP", 7000, "192.168.77.1", 7000, "Q7v Live (192.168.77.1:7000) 7000 UDP"}));
  RemoveUPnPPortMapping(7000, "TCP");
  EXPECT_EQ(Held(7000, "TCP"), std::nullopt);
  EXPECT_TRUE(Held(7000, "UDP").has_value());
  RemoveUPnPPortMapping(7000, "UDP");
  EXPECT_EQ(Held(7000, "UDP"), std::nullopt);
}

TEST_F(MiniupnpdRouter, APortHeldByAnotherComputerIsPassedOver) {
  ASSERT_TRUE(MapForAnotherComputer("192.168.77.9", 7500));
  EXPECT_EQ(AddUPnPPortMapping(test::kRouterLanAddress, "TCP", "Q7v Live (192.168.77.1:7500)", 7500), 7501);
  EXPECT_EQ(Held(7500, "TCP")->InternalClient, "192.168.77.9");
  const auto mine = Held(7501, "TCP");
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->InternalClient, "192.168.77.1");
  EXPECT_EQ(mine->InternalPort, 7500);
  RemoveUPnPPortMapping(7501, "TCP");
  RemoveUPnPPortMapping(7500, "TCP");
  EXPECT_TRUE(Router->Mappings().empty());
}

TEST_F(MiniupnpdRouter, APortTheRouterDoesNotAllowIsNoMapping) {
  // The router says the action is not authorized (also as one of the first
  // version): the caller learns that no port leads to it, and the router
  // holds nothing of it.
  for (const int port : {7300, 7399, 900, 65500}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(AddUPnPPortMapping("192.168.77.5", "TCP", "Q7v Live (192.168.77.5:7300)", port), kNoUPnPMapping);
  }
  EXPECT_TRUE(Router->Mappings().empty());
  // The router still maps what it allows.
  EXPECT_EQ(AddUPnPPortMapping("192.168.77.5", "TCP", "Q7v Live (192.168.77.5:7400)", 7400), 7400);
  RemoveUPnPPortMapping(7400, "TCP");
  EXPECT_TRUE(Router->Mappings().empty());
}

class MiniupnpdSecureRouter : public MiniupnpdRouter {
 protected:
  void SetUp() override {
    if (std::getenv(kInRouterNetwork) == nullptr || !SecureMode()) {
      GTEST_SKIP() << "runs in its own network with a router in its secure mode (UPnPAgainstMiniupnpd starts it)";
    }
    MiniupnpdRouter::SetUp();
  }
};

// The messenger's address is another interface's (a VPN): the router maps the
// address it sees this program at, at once, instead of refusing every port.
TEST_F(MiniupnpdSecureRouter, TheAddressTheRouterSeesIsMappedWhereTheGivenOneDiffers) {
  ASSERT_FALSE(MapForAnotherComputer("10.8.0.6", 7600)) << "the router maps other addresses than the caller's";
  EXPECT_EQ(AddUPnPPortMapping("10.8.0.6", "TCP", "Q7v Live (10.8.0.6:7600)", 7600), 7600);
  const auto mapping = Held(7600, "TCP");
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(mapping->InternalClient, test::kRouterLanAddress);
  EXPECT_EQ(mapping->InternalPort, 7600);
  RemoveUPnPPortMapping(7600, "TCP");
  EXPECT_TRUE(Router->Mappings().empty());
}

}  // namespace
}  // namespace yoxa
