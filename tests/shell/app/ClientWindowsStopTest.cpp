// The client's windows as the client's stop takes them down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "shell/app/ClientWindows.h"
#include "shell/web/SmallIEWindow.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {
namespace {

// A window of its own holding a page, as the fee page window is.
QWidget* MakePageWindow(bool ownsItself) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose, ownsItself);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(new TzW6Viewer(window));
  window->show();
  return window;
}

TSmallIEWindow* OpenSmallBrowserWindow() {
  const QList<QWidget*> before = QApplication::topLevelWidgets();
  OpenUrlInSmallIE("about:blank");
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!before.contains(window)) {
      if (auto* opened = qobject_cast<TSmallIEWindow*>(window)) return opened;
    }
  }
  return nullptr;
}

// A page left open when the application ends outlives the browser profile it
// was made on, which goes with the application: the windows that own
// themselves ("查看歌词"'s small browser window, the fee page) go with the
// client's windows; those of an owner stay his. A logout ("注销") closes them
// too: they belong to the session that ended.
TEST(ClientWindows, TheOpenWindowsThatOwnThemselvesAndHoldAPageGoWithTheClientsWindowsAndAtALogout) {
  struct TCase {
    const char* Name;
    void (TClientWindows::*End)();
  };
  for (const TCase& c : {TCase{"the client's stop", &TClientWindows::DestroyWindows},
                         TCase{"a logout", &TClientWindows::CloseSessionWindows}}) {
    SCOPED_TRACE(c.Name);
    QPointer<QWidget> smallBrowser = OpenSmallBrowserWindow();
    ASSERT_FALSE(smallBrowser.isNull());
    QPointer<QWidget> feePage = MakePageWindow(true);
    const std::unique_ptr<QWidget> owned(MakePageWindow(false));
    QPointer<QWidget> ownedPage = owned.get();
    auto* plain = new QWidget(nullptr, Qt::Window);
    plain->setAttribute(Qt::WA_DeleteOnClose);
    plain->show();
    QPointer<QWidget> plainWindow = plain;

    TClientWindows windows;
    (windows.*c.End)();
    EXPECT_TRUE(smallBrowser.isNull());
    EXPECT_TRUE(feePage.isNull());
    EXPECT_FALSE(ownedPage.isNull()) << "a window with an owner is left to him";
    EXPECT_FALSE(plainWindow.isNull()) << "a window without a page is not the engine's concern";
    delete plainWindow.data();
  }
}

}  // namespace
}  // namespace yoxa
