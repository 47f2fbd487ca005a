#pragma once

// The main of a test program whose tests show web views: a GUI application
// (offscreen unless a display is given) with the engine set up as the client
// sets it up, and one stand-in of the service for the whole program.
#include <gtest/gtest.h>
#include <QApplication>
#include <QtGlobal>

#include "platform/Thread.h"
#include "shell/web/WebViewProfile.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa::webtest {

inline int RunWebTestProgram(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    // No GPU here, and the engine contacts nothing of its own.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --disable-background-networking --disable-component-update --no-pings "
            "--disable-domain-reliability --disable-sync --no-proxy-server --disable-breakpad");
  }
  PrepareWebEngineEnvironment();
  QApplication app(argc, argv);
  SetMainThread();
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(TWebEnvironment::Make());
  return RUN_ALL_TESTS();
}

}  // namespace yoxa::webtest
