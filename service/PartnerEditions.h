#pragma once
// The partner editions of the client, in one table: the payment kind that
// names each edition's fee page (the upload and program quotas offer payment
// only in an edition whose kind is not 0), and whether the edition's users log
// in through the partner's own web login page. The edition strings
// ("ApKind" of the edition file) are compared exactly.
#include <cstdint>
#include <string>

namespace yoxa {

// 1 "Lowmere", 2 "Kestrel", 3 "Marlin"; 0 for the default edition and any other.
int32_t PartnerEditionKind(const std::string& apKind);
// True for the editions whose login dialog shows the partner's web page
// ("Kestrel", "Marlin").
bool HasPartnerLoginPage(const std::string& apKind);

}  // namespace yoxa
