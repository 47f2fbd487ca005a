/*
 * Both public functions search one constant table by edition string and turn a missing row into a
 * neutral answer: kind 0 or no login page.
 */
#include "service/PartnerEditions.h"

#include <array>

namespace yoxa {

namespace {

struct TPartnerEdition {
  const char* ApKind;
  int32_t PaymentKind;
  bool LoginPage;
};

constexpr std::array<TPartnerEdition, 3> kPartnerEditions = {{
    {"Lowmere", 1, false},
    {"Kestrel", 2, true},
    {"Marlin", 3, true},
}};

// Returns a pointer into the constant table, valid for the whole run, or nullptr when no row
// matches, so callers must test it before reading.
const TPartnerEdition* FindEdition(const std::string& apKind) {
  for (const TPartnerEdition& edition : kPartnerEditions) {
    if (apKind == edition.ApKind) return &edition;
  }
  return nullptr;
}

}  // namespace

int32_t PartnerEditionKind(const std::string& apKind) {
  const TPartnerEdition* edition = FindEdition(apKind);
  return edition != nullptr ? edition->PaymentKind : 0;
}

bool HasPartnerLoginPage(const std::string& apKind) {
  const TPartnerEdition* edition = FindEdition(apKind);
  return edition != nullptr && edition->LoginPage;
}

}  // namespace yoxa
