#include "shell/app/ClientStart.h"

#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "service/PublicUnit.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/jobs/WebCache.h"
#include "service/session/LoginSetup.h"
#include "shell/app/MainDataModule.h"
#include "shell/controls/MessageBoxUnit.h"

namespace yoxa {

std::unique_ptr<TExecuteComFunction> MainJobThread;

namespace {
std::atomic<bool> Terminating{false};
// Freed by the stop only: a start that ends in exit() (the web engine ends the
// process that way when it cannot start) must not have the module free shared
// pictures whose globals the exit has already destroyed.
TMainDataModule* OwnedMainDataModule = nullptr;

// ---- An exit before the stop ---------------------------------------------------
// A process that ends in exit() before the stop (the web engine's way when it
// cannot start) leaves the shell's objects to the system: their destructors
// would wait on the job thread and serve events while the globals they use
// are already gone. Registered after those globals were made, so it runs
// before their destructors.
void AbandonAtExit() {
  (void)MainJobThread.release();
  (void)WebCache.release();
  OwnedMainDataModule = nullptr;
}

// An exit with an error status from inside the toolkit (its display gone)
// would run every static destructor while the play, decode and web threads
// go on using what they destroy, and end in a crash. Such an exit ends here
// once what was written is flushed; the session's own objects have gone or
// cannot go by then, and an end with status 0 tears down as usual.
void EndFailedExitAtOnce(int status, void*) {
  if (status == 0) return;
  std::fflush(nullptr);
  ::_exit(status);
}
}  // namespace

void EndFailedExitsAtOnce() { ::on_exit(EndFailedExitAtOnce, nullptr); }

void TerminateApplication() {
  Terminating = true;
  // Every running loop ends, the nested ones of modal boxes too, and a loop
  // begun after this returns at once. The application's quit would instead
  // run only in the main loop and would first ask the windows to close, which
  // the main window refuses while it hides into the tray.
  QCoreApplication::exit(0);
  // An open modal box (a failed login's notice, a question) is answered as
  // cancelled, so what waits on it goes its cancel way; a box its answer opens
  // returns at once.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
  }
}

bool ApplicationTerminating() { return Terminating.load(); }
void ResetApplicationTerminating() {
  // The ended loops stay marked until a message loop runs; a short one clears
  // the mark, so the next run's boxes wait for their answer again.
  if (Terminating.exchange(false) && QCoreApplication::instance() != nullptr) {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
}

void AddClientStartSteps(TClientStart& start, const TRegistry& registry) {
  AddCoreStartSteps(start, registry);
  start.AddStep(
      kStartSharedPictures,
      [] {
        static const bool abandonAtExit = std::atexit(AbandonAtExit) == 0;
        (void)abandonAtExit;
        InstallSkinnedMessageBoxService();
        InstallDiskFullNotice();
        auto module = std::make_unique<TMainDataModule>();
        module->LoadDialogSkin();
        OwnedMainDataModule = module.release();
      },
      [] {
        delete std::exchange(OwnedMainDataModule, nullptr);
        SetMessageBoxService(nullptr);
      });
  start.AddStep(
      kStartJobThread, [] { MainJobThread = std::make_unique<TExecuteComFunction>(); }, [] { MainJobThread.reset(); });
  start.AddStep(
      kStartWebCache,
      [] {
        WebCache = std::make_unique<TWebCache>();
        WebCache->SetCacheFolder(UserWebCacheFolder());
      },
      [] { WebCache.reset(); });
}

}  // namespace yoxa
