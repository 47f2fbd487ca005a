#pragma once
// Debian's miniupnpd for the port-mapping tests: the home router of a network
// the test makes in a network namespace of its own (unshare --net), so that
// discovery and mapping run as at home and nothing reaches the machine's own
// network. The namespace's WAN and LAN sides are veth pairs whose other ends
// stay inside it: no packet leaves it. The router's configuration, its
// nftables chains and its lease file (the mappings it holds) are in a private
// folder; it is ended by its pid.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/msn/ProxyProcess.h"

namespace yoxa::test {

// The router's addresses in the namespace. Its WAN address must look public
// to miniupnpd, which maps nothing behind a private one; it is only ever an
// address of an interface of the namespace.
inline constexpr const char* kRouterLanAddress = "192.168.77.1";
inline constexpr const char* kRouterWanAddress = "11.11.11.2";

// One mapping the router holds, as its lease file lists it.
struct TRouterMapping {
  std::string Protocol;
  int ExternalPort = 0;
  std::string InternalClient;
  int InternalPort = 0;
  std::string Description;
  bool operator==(const TRouterMapping&) const = default;
};

class TMiniupnpdProcess {
 public:
  static constexpr const char* kProgram = "/usr/sbin/miniupnpd";
  static constexpr const char* kIp = "/sbin/ip";
  static constexpr const char* kNft = "/usr/sbin/nft";
  static constexpr const char* kUnshare = "/usr/bin/unshare";
  // False outside CI when miniupnpd or the network tools are not installed
  // (CI installs them).
  static bool Installed() {
    for (const char* program : {kProgram, kIp, kNft, kUnshare}) {
      if (!std::filesystem::exists(program)) return false;
    }
    return true;
  }
  // Whether this machine lets a program make a network of its own: a
  // container without the right to new namespaces, veth pairs or nftables
  // refuses one, and then no router can be run here at all.
  static bool OwnNetworkAllowed(std::string* why) {
    const std::vector<std::vector<std::string>> probes = {
        {kNft, "add", "table", "inet", "yx-probe"},
        {kIp, "link", "add", "yx-probe", "type", "veth", "peer", "name", "yx-probe-peer"},
    };
    for (const auto& probe : probes) {
      std::vector<std::string> command = InOwnNetwork();
      command.insert(command.end(), probe.begin(), probe.end());
      const std::vector<std::string> args(command.begin() + 1, command.end());
      std::optional<int> status;
      try {
        status = WaitProcess(StartProcess(command.front(), args, std::nullopt, true), 20000);
      } catch (const std::exception& error) {
        *why = error.what();
        return false;
      }
      if (status != 0) {
        *why = command.front();
        for (const std::string& arg : args) *why += " " + arg;
        *why += " failed";
        return false;
      }
    }
    return true;
  }
  // What runs a test program's copy in a network namespace of its own (as
  // root in it also when the test's user is not).
  static std::vector<std::string> InOwnNetwork() {
    if (::geteuid() == 0) return {kUnshare, "--net", "--"};
    return {kUnshare, "--map-root-user", "--net", "--"};
  }

  // Chooses the port and the folder; Start makes the network and runs the
  // router.
  TMiniupnpdProcess() = default;

  // In a fresh network namespace: makes the router's WAN and LAN sides and
  // the chains miniupnpd adds its rules to, then runs miniupnpd with these
  // lines added to its configuration (permission rules, "allow 1024-65535
  // 0.0.0.0/0 1024-65535", in their order; "force_igd_desc_v1=yes" for a
  // router of the first IGD version); true once it answers on the LAN. False
  // when something is missing or failed (Error() tells what).
  bool Start(const std::vector<std::string>& lines) {
    if (!Installed()) return Fail("miniupnpd or the network tools are not installed");
    if (!MakeNetwork()) return false;
    const std::filesystem::path& folder = Folder();
    std::string config = "ext_ifname=yx-wan\nlistening_ip=yx-lan\nport=" + std::to_string(Server_.Port()) +
                         "\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=no\nsystem_uptime=yes\n"
                         "notify_interval=600\nclean_ruleset_interval=0\n"
                         "uuid=3e9c2f10-5b7a-4a8e-9d11-0c5e7f1a2b3c\nlease_file=" +
                         (folder / "leases").string() + "\n";
    for (const std::string& line : lines) config += line + "\n";
    WriteFileAtomically(folder / "miniupnpd.conf", config);
    // The port answers a moment before the discovery socket is open; both
    // are waited for.
    if (!Server_.Start(kProgram,
                       {"-d", "-f", (folder / "miniupnpd.conf").string(), "-P", (folder / "miniupnpd.pid").string()},
                       true, [this] { return LanPortAnswers() && DiscoveryPortOpen(); })) {
      return Fail("miniupnpd did not answer on " + std::string(kRouterLanAddress) + ":" +
                  std::to_string(Server_.Port()));
    }
    return true;
  }

  const std::string& Error() const { return Error_; }
  // The router's root description, as discovery finds it.
  std::string RootDescriptionUrl() const {
    return "http://" + std::string(kRouterLanAddress) + ":" + std::to_string(Server_.Port()) + "/rootDesc.xml";
  }
  // The mappings the router holds now, from its lease file.
  std::vector<TRouterMapping> Mappings() const {
    std::vector<TRouterMapping> mappings;
    std::istringstream lines(TryReadWholeFile(Folder() / "leases").value_or(""));
    for (std::string line; std::getline(lines, line);) {
      // PROTOCOL:EXTERNAL:CLIENT:INTERNAL:EXPIRY:DESCRIPTION (the description
      // may hold colons of its own).
      std::vector<std::string> fields;
      size_t from = 0;
      for (int i = 0; i < 5 && from != std::string::npos; ++i) {
        const size_t colon = line.find(':', from);
        fields.push_back(line.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        from = colon == std::string::npos ? colon : colon + 1;
      }
      if (fields.size() < 5 || from == std::string::npos) continue;
      mappings.push_back(
          {fields[0], std::atoi(fields[1].c_str()), fields[2], std::atoi(fields[3].c_str()), line.substr(from)});
    }
    return mappings;
  }
  const std::filesystem::path& Folder() const { return Server_.Folder().Path(); }

 private:
  bool Fail(const std::string& error) {
    Error_ = error;
    return false;
  }
  bool Run(const char* program, const std::vector<std::string>& args) {
    std::string line = program;
    for (const std::string& arg : args) line += " " + arg;
    try {
      const pid_t pid = StartProcess(program, args);
      if (WaitProcess(pid, 20000) == 0) return true;
    } catch (const std::exception& error) {
      return Fail(line + ": " + error.what());
    }
    return Fail(line + " failed");
  }
  // The router's two sides, each a veth pair whose peer stays in the
  // namespace; the LAN is the namespace's way to everything (discovery's
  // multicast goes out there), the WAN has no route at all.
  bool MakeNetwork() {
    const std::string lan = std::string(kRouterLanAddress) + "/24";
    const std::string wan = std::string(kRouterWanAddress) + "/24";
    const std::vector<std::vector<std::string>> steps = {
        {"link", "set", "lo", "up"},
        {"link", "add", "yx-wan", "type", "veth", "peer", "name", "yx-wan-peer"},
        {"link", "add", "yx-lan", "type", "veth", "peer", "name", "yx-lan-peer"},
        {"link", "set", "yx-wan", "up"},
        {"link", "set", "yx-wan-peer", "up"},
        {"link", "set", "yx-lan", "up"},
        {"link", "set", "yx-lan-peer", "up"},
        {"addr", "add", wan, "dev", "yx-wan"},
        {"addr", "add", lan, "dev", "yx-lan"},
        {"route", "add", "default", "dev", "yx-lan"},
    };
    for (const auto& step : steps) {
      if (!Run(kIp, step)) return false;
    }
    // The chains miniupnpd's nftables backend adds its rules to (table inet
    // filter, its default names).
    WriteFileAtomically(Folder() / "router.nft",
                        "table inet filter {\n"
                        "  chain forward {\n    type filter hook forward priority 0; policy drop;\n"
                        "    jump miniupnpd\n  }\n"
                        "  chain miniupnpd {\n  }\n"
                        "  chain prerouting {\n    type nat hook prerouting priority -100; policy accept;\n"
                        "    jump prerouting_miniupnpd\n  }\n"
                        "  chain postrouting {\n    type nat hook postrouting priority 100; policy accept;\n"
                        "    jump postrouting_miniupnpd\n  }\n"
                        "  chain prerouting_miniupnpd {\n  }\n"
                        "  chain postrouting_miniupnpd {\n  }\n"
                        "}\n");
    return Run(kNft, {"-f", (Folder() / "router.nft").string()});
  }
  bool LanPortAnswers() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kRouterLanAddress, &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(Server_.Port()));
    const bool answers = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return answers;
  }
  // The SSDP port (1900, 076C in the kernel's table) is bound.
  static bool DiscoveryPortOpen() {
    return TryReadWholeFile("/proc/net/udp").value_or("").find(":076C ") != std::string::npos;
  }

  TLoopbackServer Server_{"yoxa-miniupnpd-"};
  std::string Error_;
};

}  // namespace yoxa::test
