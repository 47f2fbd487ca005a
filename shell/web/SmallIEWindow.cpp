#include "shell/web/SmallIEWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QtGlobal>

#include "platform/QtText.h"
#include "platform/Thread.h"
#include "service/SharedUtils.h"
#include "shell/controls/EventGuard.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

TSmallIEWindow::TSmallIEWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("SmallIEWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Viewer_ = new TzW6Viewer(this);
  // A window of its own: its pages navigate inside it and scroll with the
  // engine's own bars, as there are no skin bars beside it.
  Viewer_->OpenInNewWindow = false;
  QWebEngineSettings* settings = Viewer_->page()->settings();
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, true);
  // A page that names no face of its own reads in the client's.
  const QString face = QApplication::font().family();
  settings->setFontFamily(QWebEngineSettings::StandardFont, face);
  settings->setFontFamily(QWebEngineSettings::SansSerifFont, face);
  layout->addWidget(Viewer_);
  connect(Viewer_->page(), &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
}

void TSmallIEWindow::keyPressEvent(QKeyEvent* event) {
  // Esc closes it, as the client's dialogs; the page sends on the keys it does
  // not use itself.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OpenUrlInSmallIE(const std::string& address) {
  const QString url = GbkToQString(address);
  RunOnMainThread([url] {
    GuardEvent([&] {
      const TRect area = GetAreaBesideTaskbar();
      auto* window = new TSmallIEWindow();
      window->setGeometry(1, 1, area.Width() * 230 / 1024, area.Height() * 350 / 768);
      window->show();
      window->Viewer().Navigate(url);
    });
  });
}

}  // namespace yoxa
