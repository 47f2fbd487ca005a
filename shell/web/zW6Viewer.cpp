#include "shell/web/zW6Viewer.h"

#include <QResizeEvent>
#include <QSignalBlocker>

#include "shell/web/OpenUrlInDefaultBrowser.h"

namespace yoxa {

TzW6CustomBrowser::TzW6CustomBrowser(QWidget* owner) : TzCustomWebBrowser(owner) {
  // Once the page has answered every read asked for, the bars show its latest state.
  connect(this, &TzCustomWebBrowser::DocumentStateRead, this, [this] {
    if (!ReadingDocumentState()) ApplyBars();
  });
}

void TzW6CustomBrowser::SetHScrollBar(QScrollBar* bar) {
  if (HScrollBar_) disconnect(HScrollBar_, nullptr, this, nullptr);
  HScrollBar_ = bar;
  if (bar != nullptr) {
    connect(bar, &QScrollBar::valueChanged, this, &TzW6CustomBrowser::HorizontalChanged);
    connect(bar, &QScrollBar::actionTriggered, this, &TzW6CustomBrowser::HorizontalAction);
  }
  Synchronise();
}

void TzW6CustomBrowser::SetVScrollBar(QScrollBar* bar) {
  if (VScrollBar_) disconnect(VScrollBar_, nullptr, this, nullptr);
  VScrollBar_ = bar;
  if (bar != nullptr) {
    connect(bar, &QScrollBar::valueChanged, this, &TzW6CustomBrowser::VerticalChanged);
    connect(bar, &QScrollBar::actionTriggered, this, &TzW6CustomBrowser::VerticalAction);
  }
  // With a vertical bar the wheel moves the page through the bar only.
  Bridge().SetCustomWheel(bar != nullptr);
  Synchronise();
}

void TzW6CustomBrowser::Loaded() {
  TzCustomWebBrowser::Loaded();
  SetLargeChanges();
  Synchronise();
}

void TzW6CustomBrowser::resizeEvent(QResizeEvent* event) {
  TzCustomWebBrowser::resizeEvent(event);
  SetLargeChanges();
  Synchronise();
}

void TzW6CustomBrowser::SetLargeChanges() {
  if (HScrollBar_) HScrollBar_->setPageStep(width());
  if (VScrollBar_) VScrollBar_->setPageStep(height());
}

void TzW6CustomBrowser::Synchronise() {
  RequestDocumentState();
  ApplyBars();
}

void TzW6CustomBrowser::ScrollStateChanged(bool) { ApplyBars(); }

void TzW6CustomBrowser::ApplyBars() {
  const TDocumentState& state = DocumentState();
  // While a read of the page is outstanding the state at hand may be older
  // than a scroll the viewer has just made: the positions wait for the read.
  const bool positionsCurrent = !ReadingDocumentState();
  const bool empty = IsDocumentEmpty();
  // A bar's maximum is the last position it can take, so maximum + page size
  // is the page's scroll extent.
  if (VScrollBar_) {
    const int extent = state.ScrollHeight;
    const bool enabled = HasDocument() && extent > 0 && extent > height() && !empty;
    if (enabled) {
      const QSignalBlocker blocker(VScrollBar_);
      VScrollBar_->setRange(0, extent - height());
      VScrollBar_->setPageStep(height());
      if (positionsCurrent) VScrollBar_->setValue(state.ScrollTop);
      VScrollBar_->update();
    }
    VScrollBar_->setEnabled(enabled);
    VScrollBar_->setVisible(enabled);
  }
  if (HScrollBar_) {
    const int extent = state.ScrollWidth;
    const bool enabled = HasDocument() && extent > 0 && extent > width() && !empty;
    if (enabled) {
      const QSignalBlocker blocker(HScrollBar_);
      HScrollBar_->setRange(0, extent - width());
      HScrollBar_->setPageStep(width());
      if (positionsCurrent) HScrollBar_->setValue(state.ScrollLeft);
      HScrollBar_->update();
    }
    HScrollBar_->setEnabled(enabled);
    HScrollBar_->setVisible(enabled);
  }
}

void TzW6CustomBrowser::PlaceBar(QScrollBar& bar, int position) {
  const QSignalBlocker blocker(&bar);
  bar.setValue(position);
}

void TzW6CustomBrowser::ScrollPageToY(int y) {
  // The bar follows at once, so that quick clicks add up before the page answers.
  ScrollToY(y);
  if (VScrollBar_) PlaceBar(*VScrollBar_, y);
  if (HScrollBar_) PlaceBar(*HScrollBar_, 0);
  Synchronise();
}

void TzW6CustomBrowser::VerticalChanged(int position) {
  if (!HasDocument()) return;
  RunClientScript(QStringLiteral("(document.scrollingElement || document.body).scrollTop = %1;").arg(position));
}

void TzW6CustomBrowser::HorizontalChanged(int position) {
  if (!HasDocument()) return;
  RunClientScript(QStringLiteral("(document.scrollingElement || document.body).scrollLeft = %1;").arg(position));
}

void TzW6CustomBrowser::VerticalAction(int action) {
  if (!VScrollBar_) return;
  QScrollBar& bar = *VScrollBar_;
  if (action != QAbstractSlider::SliderSingleStepAdd && action != QAbstractSlider::SliderSingleStepSub) return;
  // The arrows move the page, not the bar; the bar follows the page.
  const int position = bar.value();
  bar.setSliderPosition(position);
  ScrollPageToY(action == QAbstractSlider::SliderSingleStepAdd ? position + kVerticalLineStep
                                                               : position - kVerticalLineStep);
}

void TzW6CustomBrowser::HorizontalAction(int action) {
  if (!HScrollBar_) return;
  QScrollBar& bar = *HScrollBar_;
  if (action != QAbstractSlider::SliderSingleStepAdd && action != QAbstractSlider::SliderSingleStepSub) return;
  const int position = bar.value();
  bar.setSliderPosition(position);
  int step = 0;
  if (action == QAbstractSlider::SliderSingleStepAdd && position < bar.maximum()) step = kHorizontalLineStep;
  if (action == QAbstractSlider::SliderSingleStepSub && position != 0) step = -kHorizontalLineStep;
  if (step != 0 && HasDocument()) {
    RunClientScript(QStringLiteral("window.scrollBy(%1, 0);").arg(step));
    PlaceBar(bar, position + step);
  }
  Synchronise();
}

bool TzW6CustomBrowser::DocMouseWheel(int wheelDelta) {
  if (VScrollBar_ && wheelDelta != 0) ScrollPageToY(VScrollBar_->value() - wheelDelta);
  return true;
}

void TzW6CustomBrowser::DoBeforeNavigate2(const TNavigation& navigation, bool& cancel) {
  TzCustomWebBrowser::DoBeforeNavigate2(navigation, cancel);
}

void TzW6CustomBrowser::DoNewWindow2(bool& cancel) { TzCustomWebBrowser::DoNewWindow2(cancel); }

void TzW6CustomBrowser::NewWindowAddress(const QUrl& url) {
  // The link the user acted on (the page's active element) names the address;
  // without one, the address the page asked the new window for.
  QPointer<TzW6CustomBrowser> self(this);
  const QUrl fallback = url;
  RunClientScript(QStringLiteral("(function () { var e = document.activeElement;"
                                 " return (e && e.getAttribute && e.getAttribute('href')) ? String(e.href) : ''; })()"),
                  [self, fallback](const QVariant& result) {
                    if (!self) return;
                    const QString href = result.toString();
                    OpenUrlInDefaultBrowser(href.isEmpty() ? fallback.toString() : href);
                  });
}

TzW6Viewer::TzW6Viewer(QWidget* owner) : TzW6CustomBrowser(owner) {}

void TzW6Viewer::DoBeforeNavigate2(const TNavigation& navigation, bool& cancel) {
  TzW6CustomBrowser::DoBeforeNavigate2(navigation, cancel);
  // Only what the page itself starts leaves the viewer; the client's own
  // loads, and a page's frames, stay inside it.
  if (HasDocument() && !cancel && OpenInNewWindow && navigation.MainFrame && !navigation.FromClient) {
    OpenUrlInDefaultBrowser(navigation.Url);
    cancel = true;
  }
}

}  // namespace yoxa
