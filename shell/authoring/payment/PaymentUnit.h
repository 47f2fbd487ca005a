#pragma once
// The payment for more quota in the partner editions: the user's fee page on
// the partner's payment server opens in a window of the client, a payment is
// marked as running (PaymentInProgress) and the main window's payment timer
// gives the service's payment notice ten minutes before the mark is dropped.
// The pages that offer it hand over their session (the user, the install
// folder, the message box). UI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "shell/pages/PageServices.h"

class QTimer;

namespace yoxa {

struct TService;
struct TUserInfo;

inline constexpr const char* kPaymentFailedText = "交费操作失败！";
inline constexpr const char* kPaymentRunningQuestion = "您已经在交费中，要重新交费操作吗？";
// The partner payment server when bin/Config.ini names none ("FEE_HOST").
inline constexpr const char* kDefaultFeeHost = "http://fee.yoxalive.com";

struct TPaymentSettings {
  // The main window's payment timer (600,000 ms); null: no timer is armed.
  QTimer* Timer = nullptr;
  // The payment server's base address (scheme and host); empty: "FEE_HOST" of
  // bin/Config.ini, else kDefaultFeeHost.
  std::string FeeHost;
  // Opens the fee page; false when it could not be opened. Empty: the
  // client's fee page window.
  std::function<bool(const std::string& url)> OpenFeePage;
};

class TPayment {
 public:
  // The payment kind of an edition string: 1 "Lowmere", 2 "Kestrel", 3
  // "Marlin", 0 for every other (no payment offered).
  static int32_t PartnerEditionKind(const std::string& apKind);
  // The running edition's (EditionConfig.ApKind).
  static int32_t PartnerEditionKind();
  // The fee page of a kind for the user; empty for the kinds without one.
  static std::string FeePageUrl(int32_t kind, const std::string& feeHost, const std::string& userId);
  // Starts a payment for the session's user (after his Yes to a pay-now
  // question); a second one is asked about in the session's message box.
  // Throws EYoxaError with kPaymentFailedText (GBK) when the fee page cannot
  // be opened.
  static void StartPayment(const TPageSession& session, const TPaymentSettings& settings = {});
  // The timer's tick: the payment is over without a notice.
  static void PaymentTimerTick(QTimer* timer);
};

// The fee host of bin/Config.ini under the install folder appPath (ending in
// "/"); kDefaultFeeHost when it names none.
std::string ReadFeeHost(const std::string& appPath);

// The user's right of a kind (1 programs, 2 upload space) as the quota checks
// read it before they offer a payment; false, with Kind 0, when he has none.
bool FindUserService(const TUserInfo& user, uint8_t kind, TService& service);

// The client's fee page window: the page in an embedded view, a window of its
// own that the user closes. False when the address is no http address.
bool OpenFeePageWindow(const std::string& url);

}  // namespace yoxa
