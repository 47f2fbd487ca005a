#pragma once
// Helpers of the UI kit's tests: waiting for an event (tests/TestSupport.h),
// acting on a modal box once its loop runs, a temporary install folder, and
// whether the grids' queued column fits have run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/VTColAdjuster.h"
#include "tests/TestSupport.h"

namespace yoxa::testing_support {

// The one wait for an event, serving the UI thread meanwhile.
using test::WaitUntil;

// No grid's column fit waits in its queue: those its resizes queued have run.
inline bool NoColumnFitWaits() {
  return std::all_of(ColumnFitSlots.begin(), ColumnFitSlots.end(),
                     [](const TColumnFitSlot& slot) { return slot.TimerId == 0; });
}

// The first visible top-level widget of type T.
template <class T>
T* FindShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = dynamic_cast<T*>(widget); found != nullptr && found->isVisible()) return found;
  }
  return nullptr;
}

// Runs action on the box of type T once it shows (from inside its modal loop).
// The watch ends with the test that set it: a box that never showed there must
// not be answered in a later test, by an action whose captures are gone.
template <class T>
void WhenShown(std::function<void(T*)> action) {
  const ::testing::TestInfo* armedIn = ::testing::UnitTest::GetInstance()->current_test_info();
  // The attempt knows itself only weakly (a strong hold on itself would keep it
  // forever); the pending timer holds it.
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [action, self = std::weak_ptr<std::function<void()>>(attempt), armedIn] {
    if (::testing::UnitTest::GetInstance()->current_test_info() != armedIn) return;
    if (T* box = FindShown<T>()) {
      action(box);
    } else if (auto again = self.lock()) {
      QTimer::singleShot(5, [again] { (*again)(); });
    }
  };
  QTimer::singleShot(0, [attempt] { (*attempt)(); });
}

// GBK bytes of a UTF-8 literal.
inline std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8); }

// A private folder standing in for the install folder, with AppPath pointing
// at it while the object lives.
class TTempAppPath {
 public:
  TTempAppPath()
      : Folder_(MakePrivateTempFolder("yoxa-controls-")), OldAppPath_(AppPath), OldKind_(EditionConfig.ApKind) {
    AppPath = WithTrailingSlash(Folder_.string());
    EditionConfig.ApKind = "YoXa";
    SetKitInstallFolder(&AppPath);
  }
  ~TTempAppPath() {
    SetKitInstallFolder(nullptr);
    AppPath = OldAppPath_;
    EditionConfig.ApKind = OldKind_;
    std::error_code error;
    std::filesystem::remove_all(Folder_, error);
  }
  const std::filesystem::path& Folder() const { return Folder_; }
  std::filesystem::path SkinFolder() const { return Folder_ / "Etc" / "YoXa" / "Skin"; }

 private:
  std::filesystem::path Folder_;
  std::string OldAppPath_;
  std::string OldKind_;
};

}  // namespace yoxa::testing_support
