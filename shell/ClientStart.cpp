/*
 * Appends the shell's steps to the core's, each pairing a start function with the stop function
 * that undoes it, and keeps the flag that says the client is ending. The objects the steps make
 * live in globals, empty until their step has run and again after its stop.
 */
#include "shell/ClientStart.h"

#include <QCoreApplication>
#include <atomic>

#include "service/PublicUnit.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/jobs/WebCache.h"
#include "service/session/LoginSetup.h"
#include "shell/MainDataModule.h"
#include "shell/controls/MessageBoxUnit.h"

namespace yoxa {

std::unique_ptr<TExecuteComFunction> MainJobThread;

namespace {
std::atomic<bool> Terminating{false};
std::unique_ptr<TMainDataModule> OwnedMainDataModule;
}  // namespace

// The flag goes up before the quit, so code that resumes when the loop ends already reads true.
void TerminateApplication() {
  Terminating = true;
  QCoreApplication::quit();
}

bool ApplicationTerminating() { return Terminating.load(); }
void ResetApplicationTerminating() { Terminating = false; }

void AddClientStartSteps(TClientStart& start, const TRegistry& registry) {
  AddCoreStartSteps(start, registry);
  start.AddStep(
      kStartSharedPictures,
      [] {
        InstallSkinnedMessageBoxService();
        OwnedMainDataModule = std::make_unique<TMainDataModule>();
        OwnedMainDataModule->LoadDialogSkin();
      },
      [] {
        OwnedMainDataModule.reset();
        SetMessageBoxService(nullptr);
      });
  start.AddStep(
      kStartJobThread,
      [] {
        MainJobThread = std::make_unique<TExecuteComFunction>();
        LoginShell.MainJobThread = MainJobThread.get();
      },
      [] {
        // LoginShell only borrows the thread, so its pointer is cleared before the thread is
        // destroyed.
        LoginShell.MainJobThread = nullptr;
        MainJobThread.reset();
      });
  start.AddStep(
      kStartWebCache,
      [] {
        WebCache = std::make_unique<TWebCache>();
        // AppPath is read when the step runs, not when it is added.
        WebCache->SetCacheFolder(AppPath + kWebCacheFolder);
      },
      [] { WebCache.reset(); });
}

}  // namespace yoxa
