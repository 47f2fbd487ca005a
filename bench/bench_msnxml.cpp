// bench_msnxml: the MSN library's XML tree parsing texts of many siblings up
// to the parser's cap (256 KiB and 1 MiB): siblings whose names alternate
// (each new child sorts before the ones added so far), siblings of one name,
// and siblings of distinct names in descending order. Prints the parse's CPU
// time and the siblings parsed per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "msn/core/zXmlNodeU.h"

namespace {

using yoxa::TzXmlNode;

enum TSiblingNames { kAlternating, kSame, kDescending };

// "<r>" + siblings + "</r>", as close to bytes as the siblings allow.
std::string SiblingsText(TSiblingNames names, size_t bytes) {
  std::string text = "<r>";
  for (long i = 0;; ++i) {
    std::string sibling;
    switch (names) {
      case kAlternating:
        sibling = i % 2 == 0 ? "<b/>" : "<a/>";
        break;
      case kSame:
        sibling = "<a/>";
        break;
      case kDescending: {
        // Six digits from 999999 down: every name sorts before the ones so far.
        const std::string digits = std::to_string(1999999 - i % 1000000);
        sibling = "<n" + digits.substr(1) + "/>";
        break;
      }
    }
    if (text.size() + sibling.size() + 4 > bytes) break;
    text += sibling;
  }
  return text + "</r>";
}

void BM_ParseSiblings(benchmark::State& state) {
  const auto names = static_cast<TSiblingNames>(state.range(0));
  const std::string text = SiblingsText(names, static_cast<size_t>(state.range(1)));
  int siblings = 0;
  for (auto _ : state) {
    auto root = std::make_unique<TzXmlNode>();
    root->Parse(text, false);
    const TzXmlNode* r = root->FindNode(u"r");
    siblings = r == nullptr ? 0 : r->Children().Count();
    benchmark::DoNotOptimize(siblings);
  }
  state.counters["siblings"] = siblings;
  state.counters["siblings/s"] = benchmark::Counter(
      static_cast<double>(siblings) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

void SiblingCases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"names", "bytes"});
  for (const int names : {kAlternating, kSame, kDescending}) {
    for (const long bytes : {256L << 10, static_cast<long>(TzXmlNode::kMaxXmlTextBytes)}) bench->Args({names, bytes});
  }
}

// names: 0 alternating, 1 the same, 2 distinct descending.
BENCHMARK(BM_ParseSiblings)->Apply(SiblingCases)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
