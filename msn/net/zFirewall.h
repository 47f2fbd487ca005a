#pragma once
// The firewall test of the peer-to-peer negotiation (its "ICF" value).

namespace yoxa {

// The client does not test for a firewall: always false.
bool FirewallEnabled();

}  // namespace yoxa
