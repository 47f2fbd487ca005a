// The media-server helper's tests: a core application on the main thread, as
// the client has (the helper itself runs on any thread).
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "platform/Thread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  yoxa::SetMainThread();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
