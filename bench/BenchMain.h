// The main of a benchmark program whose code needs Qt's application object:
// the application (QCoreApplication, or QApplication where widgets are made),
// this thread as the main thread, then every benchmark the command line asks for.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/Thread.h"

namespace yoxa::bench {

template <class TApplication>
int RunBenchmarksInApplication(int argc, char** argv) {
  TApplication application(argc, argv);
  SetMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace yoxa::bench
