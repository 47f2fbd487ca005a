/*
 * Acts as a UPnP internet gateway over HTTP, keeping its port mappings in memory. A client first
 * fetches the device description, finds the control URL of the WAN connection service in it, and
 * posts SOAP actions there. The action handler takes the action name from a header and the
 * arguments from the body, then reads or changes the mapping table and replies with an answer or a
 * fault. Both handlers share one state object under its mutex; its switches make the gateway
 * vanish or fail, and its log records requests even when they are refused.
 */
#include "tools/standin/UPnPRouter.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// Must equal the serviceType of the connection service in the description below, since answers
// carry it as their XML namespace.
constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The control URL of WANIPConnection has to stay the path that the POST handler is registered on,
// as clients learn it from here.
constexpr const char* kRootDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>YoXa stand-in router</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         body + "</s:Body></s:Envelope>\r\n";
}

void Answer(httplib::Response& response, const std::string& action, const std::string& fields) {
  response.set_content(
      Envelope("<u:" + action + "Response xmlns:u=\"" + kService + "\">" + fields + "</u:" + action + "Response>"),
      "text/xml; charset=\"utf-8\"");
}

// SOAP 1.1 wants HTTP status 500 with a fault; the UPnP error code itself travels in the detail
// element.
void Fault(httplib::Response& response, int code, const std::string& description) {
  response.status = 500;
  response.set_content(Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                                "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                                std::to_string(code) + "</errorCode><errorDescription>" + description +
                                "</errorDescription></UPnPError></detail></s:Fault>"),
                       "text/xml; charset=\"utf-8\"");
}

// Returns the text of the first plain element of that name, so "<NewProtocol>TCP</NewProtocol>"
// gives "TCP", and an empty string if there is none. The name goes into the pattern as it is, so
// it must hold no regex characters.
std::string Argument(const std::string& body, const std::string& name) {
  const std::regex pattern("<" + name + ">([^<]*)</" + name + ">");
  std::smatch match;
  return std::regex_search(body, match, pattern) ? match[1].str() : std::string();
}

void RegisterUPnPRouter(TStandin& standin) {
  // The handlers capture this by reference, so it must outlive their last call.
  auto& state = standin.State<TUPnPRouterState>(kUPnPModule);
  auto& server = standin.Server(kUPnPModule);
  server.Get("/rootDesc.xml", [&state](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(state.Mutex);
    state.Log.push_back("rootDesc.xml");
    response.set_header("Connection", "close");
    if (state.NoGateway) {
      response.status = 404;
      response.set_content("no gateway here", "text/plain");
      return;
    }
    response.set_content(kRootDescription, "text/xml");
  });
  server.Post("/ctl/IPConn", [&state](const httplib::Request& request, httplib::Response& response) {
    // The router's client reads an answer to the end of the connection.
    response.set_header("Connection", "close");
    std::string action = request.get_header_value("SOAPAction");
    action.erase(std::remove(action.begin(), action.end(), '"'), action.end());
    // A header ending in "WANIPConnection:1#AddPortMapping" leaves "AddPortMapping". Without a
    // '#', npos + 1 wraps to 0 and the whole text stays.
    action = action.substr(action.find('#') + 1);
    const std::string protocol = Argument(request.body, "NewProtocol");
    // Actions without a port give 0 here, so they are logged with port 0 and an empty protocol.
    const int port = std::atoi(Argument(request.body, "NewExternalPort").c_str());
    std::lock_guard<std::mutex> lock(state.Mutex);
    state.Log.push_back(action + " " + std::to_string(port) + " " + protocol);
    // Comes before the fault switches: this reply is plain text, not a SOAP fault, so the client
    // finds no UPnP error code in it.
    if (state.BrokenControl) {
      response.status = 500;
      response.set_content("broken", "text/plain");
      return;
    }
    if (state.NoGateway || state.FailActions) {
      Fault(response, 501, "ActionFailed");
      return;
    }
    // TCP and UDP mappings of the same external port are separate entries.
    const auto key = std::make_pair(port, protocol);
    if (action == "GetSpecificPortMappingEntry") {
      const auto it = state.Mappings.find(key);
      if (it == state.Mappings.end()) {
        Fault(response, 714, "NoSuchEntryInArray");
        return;
      }
      Answer(response, action,
             "<NewInternalPort>" + std::to_string(it->second.InternalPort) + "</NewInternalPort><NewInternalClient>" +
                 it->second.InternalClient +
                 "</NewInternalClient><NewEnabled>1</NewEnabled>"
                 "<NewPortMappingDescription>" +
                 it->second.Description + "</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>");
    } else if (action == "AddPortMapping") {
      // Refusal goes by external port alone, whatever the protocol, and leaves an existing mapping
      // untouched.
      if (const auto refused = state.RefusedAdditions.find(port); refused != state.RefusedAdditions.end()) {
        Fault(response, refused->second, refused->second == 718 ? "ConflictInMappingEntry" : "Action not authorized");
        return;
      }
      // Adding a key that exists replaces its target and description and still succeeds.
      state.Mappings[key] = TPortMapping{std::atoi(Argument(request.body, "NewInternalPort").c_str()),
                                         Argument(request.body, "NewInternalClient"),
                                         Argument(request.body, "NewPortMappingDescription")};
      Answer(response, action, "");
    } else if (action == "DeletePortMapping") {
      // erase returns the number of entries removed, so 0 means there was no such mapping.
      if (state.Mappings.erase(key) == 0) {
        Fault(response, 714, "NoSuchEntryInArray");
        return;
      }
      Answer(response, action, "");
    } else if (action == "GetStatusInfo") {
      Answer(response, action,
             "<NewConnectionStatus>Connected</NewConnectionStatus><NewLastConnectionError>ERROR_NONE"
             "</NewLastConnectionError><NewUptime>100</NewUptime>");
    } else if (action == "GetExternalIPAddress") {
      Answer(response, action, "<NewExternalIPAddress>203.0.113.7</NewExternalIPAddress>");
    } else {
      Fault(response, 401, "Invalid Action");
    }
  });
}

// Constructed during static initialisation, which hands over the function without a call from
// elsewhere in this source.
TModuleRegistrar registrar{kUPnPModule, &RegisterUPnPRouter};

}  // namespace

}  // namespace yoxa::standin
