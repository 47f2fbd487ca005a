// The one table of the partner editions: payment kinds and web logins agree.
#include <gtest/gtest.h>

#include "service/PartnerEditions.h"

namespace yoxa {
namespace {

TEST(PartnerEditionsTest, EachEditionHasItsPaymentKindAndLoginPage) {
  struct TCase {
    const char* ApKind;
    int32_t PaymentKind;
    bool LoginPage;
  };
  const TCase cases[] = {
      {"YoXa", 0, false},    {"Lowmere", 1, false}, {"Kestrel", 2, true}, {"Marlin", 3, true},
      {"kestrel", 0, false}, {"Marlin ", 0, false}, {"", 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ApKind);
    EXPECT_EQ(PartnerEditionKind(c.ApKind), c.PaymentKind);
    EXPECT_EQ(HasPartnerLoginPage(c.ApKind), c.LoginPage);
    // Every edition with a partner login page is also one that pays there.
    if (c.LoginPage) {
      EXPECT_NE(c.PaymentKind, 0);
    }
  }
}

}  // namespace
}  // namespace yoxa
