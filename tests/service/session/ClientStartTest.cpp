// The one start and the one stop of the client's shared objects.
#include <gtest/gtest.h>

#include <stdexcept>

#include "service/PublicUnit.h"
#include "service/session/ClientStart.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

TEST(ClientStart, StepsStartInOrderAndStopInReverse) {
  std::vector<std::string> calls;
  {
    TClientStart start;
    for (const char* name : {"a", "b", "c"}) {
      // The name is captured by value because the loop variable is gone by the time the steps run.
      start.AddStep(
          name, [&calls, name] { calls.push_back(std::string("start ") + name); },
          [&calls, name] { calls.push_back(std::string("stop ") + name); });
    }
    start.Start();
    start.Stop();
    start.Stop();  // a second stop undoes nothing twice
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"start a", "start b", "start c", "stop c", "stop b", "stop a"}));
}

TEST(ClientStart, FailingStepStopsWhatStartedBeforeItAndTheErrorGoesOn) {
  std::vector<std::string> calls;
  TClientStart start;
  start.AddStep(
      "a", [&] { calls.push_back("start a"); }, [&] { calls.push_back("stop a"); });
  // A step whose start throws counts as not started: its own stop is not called, and "c" after it
  // is never reached.
  start.AddStep(
      "b", [] { throw std::runtime_error("b failed"); }, [&] { calls.push_back("stop b"); });
  start.AddStep(
      "c", [&] { calls.push_back("start c"); }, [&] { calls.push_back("stop c"); });
  EXPECT_THROW(start.Start(), std::runtime_error);
  // A failed start leaves the object in the stopped state, with "a" already undone.
  EXPECT_FALSE(start.Started());
  EXPECT_EQ(calls, (std::vector<std::string>{"start a", "stop a"}));
}

TEST(ClientStart, StopThatThrowsDoesNotKeepTheOthersFromStopping) {
  std::vector<std::string> calls;
  TClientStart start;
  // A step may come without a start action; it still counts as started and is stopped.
  start.AddStep("a", nullptr, [&] { calls.push_back("stop a"); });
  start.AddStep("b", nullptr, [] { throw std::runtime_error("b cannot stop"); });
  start.Start();
  // Stopping runs backwards, so "b" throws first. Stop swallows that error and goes on to "a".
  start.Stop();
  EXPECT_EQ(calls, (std::vector<std::string>{"stop a"}));
}

TEST(ClientStart, CoreStartsAgentsThenEditionThenSettingsFileAndFreesThem) {
  test::TTempFolder install;
  std::filesystem::create_directories(install / "bin");
  TRegistry registry(install / "registry.ini");
  // The install folder is read from the registry, here a file in the temp folder, so AppPath ends
  // up there with a slash added.
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", install.Path().string());
  TClientStart start;
  AddCoreStartSteps(start, registry);
  // The order is part of the contract: the request agents come before the edition, and the
  // settings file after it.
  EXPECT_EQ(start.StepNames(), (std::vector<std::string>{kStartRequestAgents, kStartEndpointsAndEdition,
                                                         kStartSettingsFile, kStartUserStores}));
  start.Start();
  EXPECT_TRUE(CommAgent && SessionlessCommAgent);
  EXPECT_EQ(AppPath, install.Path().string() + "/");
  EXPECT_EQ(EditionConfig.ApKind, "YoXa");
  ASSERT_TRUE(CacheIni);
  EXPECT_EQ(std::filesystem::path(CacheIniFileName).parent_path(), install / "Data");
  start.Stop();
  // Stop has to empty these process-wide pointers, otherwise a later start in the same process
  // would find old objects.
  EXPECT_FALSE(CommAgent);
  EXPECT_FALSE(CacheIni);
}

}  // namespace
}  // namespace yoxa
