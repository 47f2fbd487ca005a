#pragma once
// The one start and the one stop of the client's shared objects. Each object
// is a named step with its start and its stop; the steps start in the order
// they were added and stop in the reverse order, so what one start made is
// undone by one stop whatever failed in between. The core steps below need no
// window; the shell adds the steps of its data modules, the job thread and the
// web-page cache behind them (shell/ClientStart.h).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace yoxa {

class TExecuteComFunction;

class TClientStart {
 public:
  TClientStart() = default;
  TClientStart(const TClientStart&) = delete;
  TClientStart& operator=(const TClientStart&) = delete;
  // Stops what was started.
  ~TClientStart();

  // A step; stop may be empty (nothing to undo). Only before Start.
  void AddStep(std::string name, std::function<void()> start, std::function<void()> stop);
  // Runs every step in order. When one throws, the steps already started are
  // stopped in reverse and the error goes on to the caller.
  void Start();
  // Stops the started steps in reverse order; a stop that throws is logged and
  // the others still run. Safe to call twice.
  void Stop();

  bool Started() const { return StartedCount_ > 0; }
  // Step names in start order (tests and the log).
  std::vector<std::string> StepNames() const;

 private:
  struct TStep {
    std::string Name;
    std::function<void()> Start;
    std::function<void()> Stop;
  };
  std::vector<TStep> Steps_;
  size_t StartedCount_ = 0;
};

// Step names of the core, in their order.
inline constexpr const char* kStartRequestAgents = "request agents";
inline constexpr const char* kStartEndpointsAndEdition = "endpoints and edition";
inline constexpr const char* kStartSettingsFile = "settings file";
inline constexpr const char* kStartUserStores = "user stores";

// The request agents first, then the install folder, edition and endpoints,
// then the settings file "Cacheini.ini"; last the user's local stores, which
// each login rebuilds and the stop frees.
void AddCoreStartSteps(TClientStart& start, const TRegistry& registry);

}  // namespace yoxa
