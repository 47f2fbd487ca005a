#pragma once
// What the web view tests share: one stand-in for the whole program, the
// settings that make its 127.0.0.1 a host of the service, a default-browser
// opener that only records, and helpers that wait for the page with generous
// limits (never a fixed sleep).
#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "service/PublicUnit.h"
#include "shell/web/OpenUrlInDefaultBrowser.h"
#include "shell/web/WebViewProfile.h"
#include "shell/web/zWebBrowser.h"
#include "tools/standin/Standin.h"

namespace yoxa::webtest {

inline constexpr int kLoadLimitMs = 30000;
inline constexpr int kEventLimitMs = 15000;

// Log lines of the client, to wait for a refusal that has no other sign.
class TLogCapture {
 public:
  static TLogCapture& Instance() {
    static TLogCapture capture;
    return capture;
  }
  void Install() { Previous_ = qInstallMessageHandler(&TLogCapture::Handler); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Lines_;
  }
  bool Contains(const std::string& part) {
    for (const auto& line : Lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex_);
    Lines_.clear();
  }

 private:
  static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
      std::lock_guard<std::mutex> lock(Instance().Mutex_);
      Instance().Lines_.push_back(message.toStdString());
    }
    if (Instance().Previous_) Instance().Previous_(type, context, message);
  }
  std::mutex Mutex_;
  std::vector<std::string> Lines_;
  QtMessageHandler Previous_ = nullptr;
};

class TWebEnvironment : public testing::Environment {
 public:
  static TWebEnvironment& Get() { return *Instance_; }
  static TWebEnvironment* Make() {
    Instance_ = new TWebEnvironment();
    return Instance_;
  }

  void SetUp() override {
    Temp_ = MakePrivateTempFolder("yoxa-web-test-");
    qputenv("YOXA_REGISTRY_FILE", QByteArray::fromStdString((Temp_ / "registry.ini").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((Temp_ / "config").string()));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((Temp_ / "runtime").string()));
    std::filesystem::create_directories(Temp_ / "runtime");
    std::filesystem::permissions(Temp_ / "runtime", std::filesystem::perms::owner_all);
    CacheFolder_ = Temp_ / "MiniWebCache";
    std::filesystem::create_directories(CacheFolder_);
    standin::TStandinOptions options;
    options.StateDir = Temp_ / "standin";
    options.WithHttps = false;
    Standin_ = std::make_unique<standin::TStandin>(options);
    Standin_->Start();
    TWebViewSettings settings;
    settings.ExtraServiceHosts = {"127.0.0.1"};
    settings.CacheFolder = CacheFolder_.string();
    settings.InstallFolder = &AppPath;
    settings.UserFolder = &UserDataPath;
    SetWebViewSettings(settings);
    TLogCapture::Instance().Install();
  }
  void TearDown() override {
    Standin_.reset();
    std::error_code error;
    std::filesystem::remove_all(Temp_, error);
  }

  standin::TStandin& Standin() { return *Standin_; }
  QString PageUrl(const std::string& path) const { return QString::fromStdString(Standin_->BaseUrl("pages") + path); }
  const std::filesystem::path& Temp() const { return Temp_; }
  const std::filesystem::path& CacheFolder() const { return CacheFolder_; }

 private:
  static inline TWebEnvironment* Instance_ = nullptr;
  std::filesystem::path Temp_;
  std::filesystem::path CacheFolder_;
  std::unique_ptr<standin::TStandin> Standin_;
};

// Records what would have gone to the default browser.
class TRecordingOpener {
 public:
  TRecordingOpener() {
    Previous_ = SetDefaultBrowserOpener([this](std::string_view url) {
      Opened.emplace_back(url);
      return true;
    });
  }
  ~TRecordingOpener() { SetDefaultBrowserOpener(std::move(Previous_)); }
  std::vector<std::string> Opened;

 private:
  TDefaultBrowserOpener Previous_;
};

// Runs script in the page's own world and waits for its answer.
inline QVariant Evaluate(TzCustomWebBrowser& view, const QString& script) {
  bool done = false;
  QVariant value;
  view.page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& result) {
    value = result;
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kEventLimitMs)) << script.toStdString();
  return value;
}

// Reads the document's state anew and waits until a read that started after
// this call has ended.
inline void ReadState(TzCustomWebBrowser& view) {
  view.RequestDocumentState();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view.ReadingDocumentState(); }, kEventLimitMs));
}

// Shows an address and waits until it has loaded and its state has been read.
inline bool Load(TzCustomWebBrowser& view, const QString& address) {
  QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
  view.Navigate(address);
  if (!loaded.wait(kLoadLimitMs)) return false;
  const bool ok = loaded.first().first().toBool();
  ReadState(view);
  return ok;
}

// The middle of an element of the page, in the view's coordinates.
inline QPoint ElementCentre(TzCustomWebBrowser& view, const QString& id) {
  const QVariantList box =
      Evaluate(view, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                    "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                         .arg(id))
          .toList();
  if (box.size() != 2) return {};
  return QPoint(static_cast<int>(box[0].toDouble()), static_cast<int>(box[1].toDouble()));
}

// The widget of the view that takes mouse and keyboard input.
inline QWidget* InputWidget(TzCustomWebBrowser& view) {
  QWidget* proxy = view.focusProxy();
  return proxy != nullptr ? proxy : &view;
}

// The engine drops input that arrives before it has drawn the page: moves
// the mouse over the page until the page sees a move.
inline void WaitUntilPageTakesInput(TzCustomWebBrowser& view) {
  Evaluate(view,
           "if (window.__testInputSeen === undefined) { window.__testInputSeen = false;"
           " document.addEventListener('mousemove', function () { window.__testInputSeen = true; }, true); }"
           " true");
  int step = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        ++step;
        QTest::mouseMove(InputWidget(view), QPoint(2 + step % 2, 2 + step % 3));
        return QTest::qWaitFor([&] { return Evaluate(view, "window.__testInputSeen").toBool(); }, 300);
      },
      kEventLimitMs));
}

inline void Click(TzCustomWebBrowser& view, const QString& id, Qt::MouseButton button = Qt::LeftButton) {
  WaitUntilPageTakesInput(view);
  const QPoint point = ElementCentre(view, id);
  QTest::mouseClick(InputWidget(view), button, {}, point);
}

}  // namespace yoxa::webtest
