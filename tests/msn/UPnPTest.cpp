#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "msn/core/IMCommonU.h"
#include "msn/net/zUPnP.h"
#include "tests/TestSupport.h"
#include "tests/msn/MsnStandinSuite.h"
#include "tools/standin/Standin.h"
#include "tools/standin/UPnPRouter.h"

namespace yoxa {
namespace {

class UPnPTest : public test::TStandinSuite<false> {
 protected:
  void SetUp() override { test::UseStandinRouter(*Standin); }
  void TearDown() override { test::UseNoRouter(); }
  static standin::TUPnPRouterState& Router() { return Standin->State<standin::TUPnPRouterState>(standin::kUPnPModule); }
  // Returns a copy made under the lock, so a test can search it freely. The caller must not hold
  // the mutex already, since one thread cannot lock a std::mutex twice.
  static std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(Router().Mutex);
    return Router().Log;
  }
};

TEST_F(UPnPTest, WithoutAGatewayNothingIsMappedAndTheRequestedPortComesBack) {
  {
    // The block ends the lock before the client is called, so that the router can take the mutex
    // while it answers.
    std::lock_guard<std::mutex> lock(Router().Mutex);
    Router().NoGateway = true;
  }
  EXPECT_FALSE(UPnPAvailable());
  EXPECT_EQ(AddUPnPPortMapping("192.168.1.5", "TCP", "Q7v Live (192.168.1.5:6891)", 6891), 6891);
  RemoveUPnPPortMapping(6891, "TCP");
  // The missing gateway is remembered: asked once, no control request.
  EXPECT_EQ(Log(), std::vector<std::string>{"rootDesc.xml"});
  EXPECT_EQ(ConnectivityName(TConnectivity::SymmetricNat), "Symmetric-NAT");
}

TEST_F(UPnPTest, TakenPortsAreSkippedAndTheMappingPointsAtTheLocalPort) {
  {
    std::lock_guard<std::mutex> lock(Router().Mutex);
    // Keys are the external port and the protocol. For TCP 6891 and 6892 are taken, while 6893 is
    // taken for UDP only, so the first free TCP port is 6893.
    Router().Mappings[{6891, "TCP"}] = {6891, "192.168.1.9", "other"};
    Router().Mappings[{6892, "TCP"}] = {6891, "192.168.1.9", "other"};
    Router().Mappings[{6893, "UDP"}] = {6891, "192.168.1.9", "other"};
  }
  EXPECT_TRUE(UPnPAvailable());
  // With a router that can map ports, a symmetric NAT is reported under another name than without
  // one.
  EXPECT_EQ(ConnectivityName(TConnectivity::SymmetricNat), "Unknown-NAT");
  const std::string description = std::string(kUPnPProgramName) + " (192.168.1.5:6891)";
  EXPECT_EQ(AddUPnPPortMapping("192.168.1.5", "TCP", description, 6891), 6893);
  {
    std::lock_guard<std::mutex> lock(Router().Mutex);
    const auto it = Router().Mappings.find({6893, "TCP"});
    ASSERT_NE(it, Router().Mappings.end());
    // Only the external port moved on by two; traffic still has to reach the port the program
    // listens on.
    EXPECT_EQ(it->second.InternalPort, 6891);
    // The address the router sees this machine at (the stand-in's router
    // listens on loopback), not the one the messenger named.
    EXPECT_EQ(it->second.InternalClient, "127.0.0.1");
    EXPECT_EQ(it->second.Description, "Q7v Live (192.168.1.5:6891) 6893 TCP");
  }
  RemoveUPnPPortMapping(6893, "TCP");
  std::lock_guard<std::mutex> lock(Router().Mutex);
  EXPECT_EQ(Router().Mappings.count({6893, "TCP"}), 0u);
  // The other computer's mapping survives, as removal goes by the exact port and protocol.
  EXPECT_EQ(Router().Mappings.count({6891, "TCP"}), 1u);
}

TEST_F(UPnPTest, GatewayErrorsNeverReachTheCaller) {
  EXPECT_TRUE(UPnPAvailable());
  {
    std::lock_guard<std::mutex> lock(Router().Mutex);
    // Set only after the router was found, so that the failure hits the mapping actions and not
    // the search.
    Router().FailActions = true;
  }
  EXPECT_EQ(AddUPnPPortMapping("192.168.1.5", "TCP", "Q7v Live (192.168.1.5:7000)", 7000), kNoUPnPMapping);
  EXPECT_NO_THROW(RemoveUPnPPortMapping(7000, "TCP"));
  // 70000 is above 65535, the highest port there is, and comes back unchanged instead of as
  // kNoUPnPMapping.
  EXPECT_EQ(AddUPnPPortMapping("192.168.1.5", "TCP", "x", 70000), 70000);
  std::lock_guard<std::mutex> lock(Router().Mutex);
  EXPECT_TRUE(Router().Mappings.empty());
  EXPECT_FALSE(Router().Log.empty());
}

// A refusal with 718 moves the client on to the next port, so 7200 leads to 7201 or 7202, while
// 606 ends the attempt at once. After 65535 there is no next port. In the last row 7204 would not
// be refused, so the result shows that the client gave up before reaching it.
TEST_F(UPnPTest, AMappingTheRouterRefusesIsNoMappingAndAPortHeldElsewhereIsPassedOver) {
  struct TCase {
    int Port;
    std::map<int, int> Refusals;  // port to the router's error code
    int Expected;
  } cases[] = {
      {7200, {{7200, 718}}, 7201},
      {7200, {{7200, 718}, {7201, 718}}, 7202},
      {7300, {{7300, 606}}, kNoUPnPMapping},
      {7300, {{7300, 718}, {7301, 606}}, kNoUPnPMapping},
      {65535, {{65535, 718}}, kNoUPnPMapping},
      // A router that refuses this client as holding every port free in its
      // lookup is not asked port after port.
      {7200, {{7200, 718}, {7201, 718}, {7202, 718}, {7203, 718}}, kNoUPnPMapping},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    {
      std::lock_guard<std::mutex> lock(Router().Mutex);
      // The rows share one router, so a mapping made for an earlier row would falsify the counts
      // below.
      Router().Mappings.clear();
      Router().RefusedAdditions = c.Refusals;
    }
    EXPECT_EQ(AddUPnPPortMapping("192.168.1.5", "TCP", "Q7v Live (192.168.1.5:1)", c.Port), c.Expected);
    std::lock_guard<std::mutex> lock(Router().Mutex);
    if (c.Expected == kNoUPnPMapping) {
      EXPECT_TRUE(Router().Mappings.empty());
    } else {
      ASSERT_EQ(Router().Mappings.size(), 1u);
      EXPECT_EQ(Router().Mappings.begin()->first.first, c.Expected);
      EXPECT_EQ(Router().Mappings.begin()->second.InternalPort, c.Port);
    }
  }
}

TEST_F(UPnPTest, ARouterThatStopsAnsweringIsSearchedAgain) {
  EXPECT_TRUE(UPnPAvailable());
  // The second call must not fetch the description again; the count of two further down relies on
  // it.
  EXPECT_TRUE(UPnPAvailable());
  {
    std::lock_guard<std::mutex> lock(Router().Mutex);
    Router().BrokenControl = true;
  }
  EXPECT_EQ(AddUPnPPortMapping("192.168.1.5", "TCP", "x", 7100), 7100);
  const auto log = Log();
  // One fetch comes from the first search and one from the search after the control request
  // failed. The port lookup is likewise sent once before and once after that new search, and then
  // the requested port is returned.
  EXPECT_EQ(std::count(log.begin(), log.end(), "rootDesc.xml"), 2) << testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), "GetSpecificPortMappingEntry 7100 TCP"), 2);
}

}  // namespace
}  // namespace yoxa
