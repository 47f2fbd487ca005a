#pragma once
// The update-wait dialog: while a mandatory client update is still being
// downloaded it keeps the update fetcher going and closes by itself once the
// download is complete. A top-level window of its own (not owned by any of the
// client's windows), one at a time.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/controls/SkinForm.h"

class QLabel;
class QMovie;
class QTimer;

namespace yoxa {

inline constexpr const char* kWaitSplashWindowClass = "WaitTideWell8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr int kWaitSplashPollMs = 30'000;

struct TWaitSplashSettings {
  std::filesystem::path AppPath;  // the install folder
  int PollMs = kWaitSplashPollMs;
  // Starts the update fetcher; null: StartUpdateFetcherIn(the install folder).
  std::function<void()> StartUpdateFetcher;
};

class TWaitSplashForm final : public QDialog, public TMessageTarget {
 public:
  explicit TWaitSplashForm(TWaitSplashSettings settings = {});
  ~TWaitSplashForm() override;
  HWND Handle() const { return Window_.Handle(); }
  // Every poll: closed at 100 percent, else the fetcher is started again.
  void Timer1Timer();

  QLabel* Image1 = nullptr;
  QLabel* MsgLabel = nullptr;
  QLabel* JvGIFAnimator2 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void StartFetcher();
  TWaitSplashSettings Settings_;
  QMovie* Animation_ = nullptr;
  TFormWindow Window_;
};

// The dialog while it exists, null otherwise.
extern TWaitSplashForm* WaitSplashForm;

// Shows the dialog modally with the text (GBK) until it closes.
void ShowUpdateWait(const std::string& text);
void ShowUpdateWait(const std::string& text, TWaitSplashSettings settings);

}  // namespace yoxa
