/*
 * Keeps named start and stop actions in a list, with StartedCount_ marking how many of them are in
 * effect. Start moves that mark up, Stop moves it back down, and AddCoreStartSteps fills the front
 * of the list.
 */
#include "service/session/ClientStart.h"

#include <cstdio>
#include <exception>

#include "service/session/LocalStores.h"
#include "service/session/StartupConfig.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

TClientStart::~TClientStart() { Stop(); }

void TClientStart::AddStep(std::string name, std::function<void()> start, std::function<void()> stop) {
  Steps_.push_back({std::move(name), std::move(start), std::move(stop)});
}

void TClientStart::Start() {
  // Beginning at StartedCount_ keeps a repeated Start from running finished steps again.
  for (size_t i = StartedCount_; i < Steps_.size(); ++i) {
    try {
      if (Steps_[i].Start) Steps_[i].Start();
    } catch (...) {
      // The throwing step is not yet counted, so its own stop is skipped: if index 2 throws, only
      // 1 and 0 are stopped.
      Stop();
      throw;
    }
    StartedCount_ = i + 1;
  }
}

void TClientStart::Stop() {
  while (StartedCount_ > 0) {
    // Lowered before the stop runs, so a stop that throws is not retried.
    TStep& step = Steps_[--StartedCount_];
    if (!step.Stop) continue;
    try {
      step.Stop();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "client stop: %s: %s\n", step.Name.c_str(), error.what());
    } catch (...) {
      std::fprintf(stderr, "client stop: %s failed\n", step.Name.c_str());
    }
  }
}

std::vector<std::string> TClientStart::StepNames() const {
  std::vector<std::string> names;
  for (const TStep& step : Steps_) names.push_back(step.Name);
  return names;
}

void AddCoreStartSteps(TClientStart& start, const TRegistry& registry) {
  start.AddStep(kStartRequestAgents, CreateCommAgents, FreeCommAgents);
  // Captures a copy, because the step runs after this function has returned.
  start.AddStep(
      kStartEndpointsAndEdition, [registry] { InitSharedModule(registry); }, nullptr);
  start.AddStep(
      kStartSettingsFile, [] { OpenCacheIni(); }, CloseCacheIni);
  start.AddStep(kStartUserStores, nullptr, FreeLocalStores);
}

}  // namespace yoxa
