// Test programs run with a QCoreApplication on the main thread, so that calls
// handed to the UI thread have a thread to run on.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "platform/Thread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  yoxa::SetMainThread();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
