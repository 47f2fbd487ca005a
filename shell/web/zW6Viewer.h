#pragma once
// TzW6Viewer: the view that shows every web page inside the client's windows.
// The engine's own scroll bars are off; the skin's bars beside the view are
// kept in step with the page. Links that would open a new browser window, and
// on request every navigation, go to the user's default browser.
#include <QPointer>
#include <QScrollBar>

#include "shell/web/zWebBrowser.h"

namespace yoxa {

class TzW6CustomBrowser : public TzCustomWebBrowser {
  Q_OBJECT

 public:
  // Pixels one arrow click moves the page vertically, and horizontally.
  static constexpr int kVerticalLineStep = 16;
  static constexpr int kHorizontalLineStep = 40;

  explicit TzW6CustomBrowser(QWidget* owner = nullptr);

  // Navigations of the page go to the default browser (the first one stays).
  bool OpenInNewWindow = true;

  QScrollBar* HScrollBar() const { return HScrollBar_; }
  QScrollBar* VScrollBar() const { return VScrollBar_; }
  // The bars are not owned; either may be none.
  void SetHScrollBar(QScrollBar* bar);
  void SetVScrollBar(QScrollBar* bar);

  void Loaded() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool DocMouseWheel(int wheelDelta) override;
  void ScrollStateChanged(bool changed) override;
  void DoBeforeNavigate2(const TNavigation& navigation, bool& cancel) override;
  void DoNewWindow2(bool& cancel) override;
  void NewWindowAddress(const QUrl& url) override;

 private:
  void SetLargeChanges();
  // Reads the page anew and puts the bars in step with it.
  void Synchronise();
  void ApplyBars();
  void VerticalChanged(int position);
  void HorizontalChanged(int position);
  void VerticalAction(int action);
  void HorizontalAction(int action);
  void ScrollPageToY(int y);
  static void PlaceBar(QScrollBar& bar, int position);

  QPointer<QScrollBar> HScrollBar_;
  QPointer<QScrollBar> VScrollBar_;
};

class TzW6Viewer : public TzW6CustomBrowser {
  Q_OBJECT
 public:
  explicit TzW6Viewer(QWidget* owner = nullptr);

 protected:
  void DoBeforeNavigate2(const TNavigation& navigation, bool& cancel) override;
};

}  // namespace yoxa
