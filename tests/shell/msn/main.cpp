// The MSN broadcast module's and login dialog's tests run offscreen with a
// widgets application on the main thread; the MSN servers are the stand-in's.
#include <gtest/gtest.h>
#include <QApplication>

#include "msn/net/zUPnP.h"
#include "platform/Thread.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  yoxa::SetMainThread();
  // No test may search the local network for a router.
  yoxa::TUPnPSettings settings;
  settings.RootDescriptionUrl = "http://127.0.0.1:9/rootDesc.xml";
  yoxa::SetUPnPSettings(settings);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
