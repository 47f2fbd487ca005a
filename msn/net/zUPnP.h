#pragma once
// Port mapping on the home router (UPnP IGD, WANIPConnection), so that the
// file-transfer and peer-to-peer listeners can be reached from outside. The
// router is found once (off the UI thread) and remembered; a call that fails
// to reach it finds it again. Every failure stays inside these routines.
#include <string>

namespace yoxa {

// The program name at the front of a mapping's description ("Q7v Live
// (192.168.1.5:6891)"), which the router shows the user.
inline constexpr const char* kUPnPProgramName = "Q7v Live";

struct TUPnPSettings {
  // Empty: the router is searched on the local network (SSDP). Otherwise the
  // address of the router's root description, and nothing is searched.
  std::string RootDescriptionUrl;
  int DiscoveryTimeoutMs = 2000;
  // How long "no router" is remembered before it is searched again.
  int NoRouterRetryMs = 300000;
};

// Replaces the settings and forgets the router found so far.
void SetUPnPSettings(const TUPnPSettings& settings);

// True when a router that maps ports answers.
bool UPnPAvailable();
// The answer of AddUPnPPortMapping when the router refused the mapping.
inline constexpr int kNoUPnPMapping = -1;

// Maps the first external port from port upward that has no mapping for
// protocol to port on this machine, described as description + " <port>
// <protocol>"; the address mapped is the one the router sees this machine at
// where it knows one (internalClient otherwise). A port the router refuses as
// held by another client is passed over too, up to a few of them. The
// external port used; kNoUPnPMapping when the router refused the mapping (any
// other refusal, or a few ports refused as held); port itself
// when nothing was asked of a router (none answers, port above 65535, every
// port has a mapping).
int AddUPnPPortMapping(const std::string& internalClient, const std::string& protocol, const std::string& description,
                       int port);
// Removes that mapping; any failure is ignored.
void RemoveUPnPPortMapping(int externalPort, const std::string& protocol);

}  // namespace yoxa
