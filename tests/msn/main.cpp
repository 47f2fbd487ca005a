#include <gtest/gtest.h>

#include <QCoreApplication>

#include "msn/net/zUPnP.h"
#include "platform/Thread.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Connections deliver their events through the UI thread's event loop.
  QCoreApplication app(argc, argv);
  yoxa::SetMainThread();
  // No test may search the local network for a router: by default the router
  // is a loopback address nobody answers on.
  yoxa::TUPnPSettings settings;
  settings.RootDescriptionUrl = "http://127.0.0.1:9/rootDesc.xml";
  yoxa::SetUPnPSettings(settings);
  return RUN_ALL_TESTS();
}
