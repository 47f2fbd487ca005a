/*
 * Opens the fee page that a partner edition offers the session's user and keeps the shared
 * PaymentInProgress mark, which the start sets and the timer's tick or a failed opening clears.
 * The address is put together from the edition's kind, the fee host and the user's id, then goes
 * to the caller's opener or, without one, to the client's own browser window. The host comes from
 * the settings first, then from the ini file, then from the built-in default. The lookup of a
 * user's right stands apart from this path and touches no shared state.
 */
#include "shell/authoring/payment/PaymentUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>

#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "service/PartnerEditions.h"
#include "service/PublicUnit.h"
#include "service/session/MessageBoxService.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

namespace {

constexpr int kFeeWindowWidth = 800;
constexpr int kFeeWindowHeight = 600;

bool AskYesNo(const TPageSession& session, const std::string& text) {
  return ShowPageMessageBox(session, text, Utf8ToGbk("系统提示信息"), kMessageBoxYesNoQuestion, nullptr) ==
         kMessageBoxResultYes;
}

}  // namespace

int32_t TPayment::PartnerEditionKind(const std::string& apKind) { return yoxa::PartnerEditionKind(apKind); }

int32_t TPayment::PartnerEditionKind() { return PartnerEditionKind(EditionConfig.ApKind); }

std::string TPayment::FeePageUrl(int32_t kind, const std::string& feeHost, const std::string& userId) {
  if (kind == 1) return feeHost + "/fee/fee_Kelvane.php?userid=" + userId;
  if (kind == 2) return feeHost + "/fee/fee_login_kestrel.php?userid=" + userId;
  return {};
}

void TPayment::StartPayment(const TPageSession& session, const TPaymentSettings& settings) {
  if (PaymentInProgress) {
    // Any answer but Yes leaves the running payment, its mark and its timer as they are.
    if (!AskYesNo(session, Utf8ToGbk(kPaymentRunningQuestion))) return;
    if (settings.Timer) settings.Timer->stop();
    PaymentInProgress = false;
  }
  PaymentInProgress = true;
  if (QTimer* timer = settings.Timer) {
    // The tick is this payment's own: whatever was bound before is replaced.
    QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    // The timer is also the connection's context object, so the connection ends with it and the
    // captured pointer cannot outlive it.
    QObject::connect(timer, &QTimer::timeout, timer, [timer] { PaymentTimerTick(timer); });
    timer->start();
  }
  const std::string feeHost = !settings.FeeHost.empty() ? settings.FeeHost : ReadFeeHost(SessionAppPath(session));
  const std::string url = FeePageUrl(PartnerEditionKind(), feeHost, SessionUser(session).Id);
  if (url.empty()) return;
  bool opened = false;
  // An opener may report failure by returning false or by throwing a std::exception; both end in
  // the same error text.
  try {
    opened = settings.OpenFeePage ? settings.OpenFeePage(url) : OpenFeePageWindow(url);
  } catch (const std::exception&) {
    opened = false;
  }
  if (!opened) {
    PaymentInProgress = false;
    throw EYoxaError(Utf8ToGbk(kPaymentFailedText));
  }
}

void TPayment::PaymentTimerTick(QTimer* timer) {
  PaymentInProgress = false;
  if (timer) timer->stop();
}

std::string ReadFeeHost(const std::string& appPath) {
  const std::filesystem::path file = std::filesystem::path(appPath) / "bin/Config.ini";
  std::error_code missing;
  if (appPath.empty() || !std::filesystem::exists(file, missing)) return kDefaultFeeHost;
  try {
    return TIniFile(file).ReadString("ConfigInfo", "FEE_HOST", kDefaultFeeHost);
  } catch (const std::exception&) {
    return kDefaultFeeHost;
  }
}

bool FindUserService(const TUserInfo& user, uint8_t kind, TService& service) {
  for (const auto& right : user.Services) {
    if (right && right->Kind == kind) {
      // The first match wins and is copied out, so the caller's record does not follow later
      // changes of the user's list. Null entries are skipped.
      service = *right;
      return true;
    }
  }
  service.Kind = 0;
  return false;
}

bool OpenFeePageWindow(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  auto* window = new QWidget(nullptr, Qt::Window);
  // The window has no parent to delete it, so closing it frees it together with its layout and
  // view.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName("FeePageWindow");
  window->setWindowTitle(QString::fromUtf8("交费"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new TzW6CustomBrowser(window);
  // The fee pages lead the user on inside this window.
  view->OpenInNewWindow = false;
  layout->addWidget(view);
  window->resize(kFeeWindowWidth, kFeeWindowHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  window->show();
  view->Navigate(QString::fromStdString(url));
  return true;
}

}  // namespace yoxa
