// The main of a benchmark program whose code needs Qt's application object:
// the application (QCoreApplication, or QApplication where widgets are made),
// this thread as the main thread, then every benchmark the command line asks for.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Thread.h"

namespace yoxa::bench {

// The size of a benchmark's collection: YOXA_BENCH_SONGS (to time how the
// work grows), else the default. A value that is no whole number from 1 to
// 10,000,000 ends the program with a message instead of timing another size.
inline int SongCountFromEnvironment(int fallback) {
  const char* text = std::getenv("YOXA_BENCH_SONGS");
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || count < 1 || count > 10'000'000) {
    std::fprintf(stderr, "YOXA_BENCH_SONGS takes a number of songs from 1 to 10000000; '%s' is not one\n", text);
    std::exit(2);
  }
  return static_cast<int>(count);
}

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
