// The song-list dialogs' tests run offscreen with a widgets application on
// the main thread, over stores made by each test in its own folder.
#include <gtest/gtest.h>
#include <QApplication>

#include "platform/Thread.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  yoxa::SetMainThread();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
