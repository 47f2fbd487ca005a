#pragma once
// The main of a test program whose tests show widgets but no web views: a
// widgets application on the main thread, offscreen unless a display is given.
#include <gtest/gtest.h>
#include <QApplication>

#include "platform/Thread.h"

namespace yoxa::test {

inline int RunWidgetTestProgram(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  SetMainThread();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace yoxa::test
