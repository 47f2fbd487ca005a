// The main window's tests run a GUI application (offscreen unless a display
// is given) with the web engine set up as the client sets it up, and one
// stand-in of the service for the whole program.
#include <QApplication>
#include <QtGlobal>
#include <gtest/gtest.h>

#include "platform/Thread.h"
#include "shell/web/WebViewProfile.h"
#include "tests/web/WebTestSupport.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --disable-background-networking --disable-component-update --no-pings "
            "--disable-domain-reliability --disable-sync --no-proxy-server --disable-breakpad");
  }
  yoxa::PrepareWebEngineEnvironment();
  QApplication app(argc, argv);
  yoxa::SetMainThread();
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(yoxa::webtest::TWebEnvironment::Make());
  return RUN_ALL_TESTS();
}
