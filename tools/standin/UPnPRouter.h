#pragma once
// The stand-in's home router: a UPnP Internet gateway on the server "upnp"
// ("/rootDesc.xml") whose WANIPConnection keeps a table of port mappings.
// Tests pre-map ports, switch the gateway off (the description is then not
// found) or make every action fail, and read the log of actions.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace yoxa::standin {

inline constexpr const char* kUPnPModule = "upnp";

struct TPortMapping {
  int InternalPort = 0;
  std::string InternalClient;
  std::string Description;
};

struct TUPnPRouterState {
  std::mutex Mutex;
  // (external port, protocol) to the mapping.
  std::map<std::pair<int, std::string>, TPortMapping> Mappings;
  bool NoGateway = false;
  bool FailActions = false;
  // The control address answers with nothing a router would say.
  bool BrokenControl = false;
  // External port to the UPnP error code an addition of it is refused with
  // (718: another client holds it; 606: the router does not allow it).
  std::map<int, int> RefusedAdditions;
  // "Action port protocol" for each control request and "rootDesc.xml" for
  // each fetch of the description, in arrival order.
  std::vector<std::string> Log;
};

}  // namespace yoxa::standin
