#include "msn/net/zUPnP.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Thread.h"

namespace yoxa {

namespace {

struct TRouter {
  UPNPUrls Urls{};
  IGDdatas Data{};
  // This machine's address on the connection to the router: the one the
  // router sees as the caller, and so the only one a router in its secure
  // mode maps.
  std::string LanAddress;
  TRouter() = default;
  TRouter(const TRouter&) = delete;
  TRouter& operator=(const TRouter&) = delete;
  ~TRouter() { FreeUPNPUrls(&Urls); }
  const char* Control() const { return Urls.controlURL; }
  const char* Service() const { return Data.first.servicetype; }
};

struct TUPnPState {
  std::mutex Mutex;
  TUPnPSettings Settings;
  std::shared_ptr<TRouter> Router;
  std::optional<std::chrono::steady_clock::time_point> NoRouterSince;
};

TUPnPState& State() {
  static TUPnPState state;
  return state;
}

std::shared_ptr<TRouter> FindRouter(const TUPnPSettings& settings) {
  auto router = std::make_shared<TRouter>();
  char lanAddress[64] = {};
  int found = 0;
  if (!settings.RootDescriptionUrl.empty()) {
    found = UPNP_GetIGDFromUrl(settings.RootDescriptionUrl.c_str(), &router->Urls, &router->Data, lanAddress,
                               sizeof lanAddress);
  } else {
    int error = 0;
    UPNPDev* devices = upnpDiscover(settings.DiscoveryTimeoutMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (devices != nullptr) {
      found = UPNP_GetValidIGD(devices, &router->Urls, &router->Data, lanAddress, sizeof lanAddress) == 1 ? 1 : 0;
      freeUPNPDevlist(devices);
    }
  }
  if (found != 1 || router->Control() == nullptr || router->Service()[0] == '\0') {
    return nullptr;
  }
  router->LanAddress = lanAddress;
  return router;
}

// The router, found now when it is not known (forget: search again).
std::shared_ptr<TRouter> Router(bool forget) {
  auto& state = State();
  std::lock_guard<std::mutex> lock(state.Mutex);
  if (forget) {
    state.Router.reset();
    state.NoRouterSince.reset();
  }
  if (state.Router) {
    return state.Router;
  }
  const auto now = std::chrono::steady_clock::now();
  if (state.NoRouterSince && now - *state.NoRouterSince < std::chrono::milliseconds(state.Settings.NoRouterRetryMs)) {
    return nullptr;
  }
  state.Router = FindRouter(state.Settings);
  if (!state.Router) {
    state.NoRouterSince = now;
  }
  return state.Router;
}

// Network waits run on a thread of their own; the UI thread keeps serving
// its messages meanwhile.
template <class TResult>
TResult OffUiThread(const std::function<TResult()>& work) {
  if (!IsMainThread()) {
    return work();
  }
  auto pending = std::async(std::launch::async, work);
  while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    SleepWithMessages(2);
  }
  return pending.get();
}

// A control call failed below the UPnP level (the router did not answer as
// one), as opposed to an answer with a UPnP error code.
bool IsTransportFailure(int result) { return result < 0; }

// The router's answer to an addition of a port another client already holds.
constexpr int kUPnPConflictInMappingEntry = 718;
// How many ports the lookup showed free may be answered with that conflict
// before it is taken as a refusal of this client: a router in its secure mode
// answers so on every port, and walking them all keeps the peer waiting.
constexpr int kMaxConflictsOnFreePorts = 3;

}  // namespace

void SetUPnPSettings(const TUPnPSettings& settings) {
  auto& state = State();
  std::lock_guard<std::mutex> lock(state.Mutex);
  state.Settings = settings;
  state.Router.reset();
  state.NoRouterSince.reset();
}

bool UPnPAvailable() {
  return OffUiThread<bool>([] { return Router(false) != nullptr; });
}

int AddUPnPPortMapping(const std::string& internalClient, const std::string& protocol, const std::string& description,
                       int port) {
  if (port < 1 || port > 65535) {
    return port;
  }
  return OffUiThread<int>([&]() -> int {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto router = Router(attempt > 0);
      if (!router) {
        return port;
      }
      const std::string internalPort = std::to_string(port);
      // The router forwards only to the address it sees the caller at; the one
      // given differs when the messenger's connection leaves by another
      // interface (a VPN, a second network).
      const std::string& mappedClient = router->LanAddress.empty() ? internalClient : router->LanAddress;
      bool routerFailed = false;
      int conflicts = 0;
      for (int p = port; p <= 65535; ++p) {
        const std::string externalPort = std::to_string(p);
        char client[40] = {};
        char mappedPort[6] = {};
        char mappedDescription[80] = {};
        char enabled[4] = {};
        char lease[16] = {};
        const int lookup = UPNP_GetSpecificPortMappingEntry(router->Control(), router->Service(), externalPort.c_str(),
                                                            protocol.c_str(), nullptr, client, mappedPort,
                                                            mappedDescription, enabled, lease);
        if (lookup == UPNPCOMMAND_SUCCESS) {
          continue;
        }
        if (IsTransportFailure(lookup)) {
          routerFailed = true;
          break;
        }
        const std::string text = description + " " + externalPort + " " + protocol;
        const int added =
            UPNP_AddPortMapping(router->Control(), router->Service(), externalPort.c_str(), internalPort.c_str(),
                                mappedClient.c_str(), text.c_str(), protocol.c_str(), nullptr, "0");
        if (added == UPNPCOMMAND_SUCCESS) {
          return p;
        }
        if (IsTransportFailure(added)) {
          routerFailed = true;
          break;
        }
        // The port may be held by a mapping the lookup did not show (another
        // client's): the next one may be free, but not for ever. Any other
        // refusal holds for every port; the peer is never told of a port that
        // leads nowhere.
        if (added != kUPnPConflictInMappingEntry || ++conflicts >= kMaxConflictsOnFreePorts) {
          return kNoUPnPMapping;
        }
      }
      if (conflicts > 0) {
        return kNoUPnPMapping;
      }
      if (!routerFailed) {
        return port;
      }
    }
    return port;
  });
}

void RemoveUPnPPortMapping(int externalPort, const std::string& protocol) {
  if (externalPort < 1 || externalPort > 65535) {
    return;
  }
  OffUiThread<int>([&]() -> int {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto router = Router(attempt > 0);
      if (!router) {
        return 0;
      }
      const int result = UPNP_DeletePortMapping(router->Control(), router->Service(),
                                                std::to_string(externalPort).c_str(), protocol.c_str(), nullptr);
      if (!IsTransportFailure(result)) {
        return 0;
      }
    }
    return 0;
  });
}

}  // namespace yoxa
