#include "msn/net/zFirewall.h"

namespace yoxa {

bool FirewallEnabled() { return false; }

}  // namespace yoxa
