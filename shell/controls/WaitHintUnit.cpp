/*
 * Runs one small wait window for the whole program through free functions that share the global
 * WaitHintForm. ShowWaitHint, SetWaitHintText and CloseWaitHint each hop to the main thread first,
 * so they touch the pointer and the widgets only there. The window is built on the first
 * ShowWaitHint, and each showing goes through FormShow, which loads pictures, size and shape.
 * CloseWaitHint deletes it, so the next ShowWaitHint starts with a new one.
 */
#include "shell/controls/WaitHintUnit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

TWaitHintForm* WaitHintForm = nullptr;

namespace {
constexpr int kDesignWidth = 251;
constexpr int kDesignHeight = 66;
}  // namespace

TWaitHintForm::TWaitHintForm() : QWidget(nullptr), Window_(this, kWaitHintWindowClass) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setFont(SkinFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, SkinColours::WaitHintBack);
  setPalette(colours);
  setAutoFillBackground(true);

  Image1 = new QLabel(this);
  Image1->setScaledContents(true);
  Image1->setGeometry(0, 0, kDesignWidth, kDesignHeight);

  MsgLabel = new QLabel(this);
  MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
  MsgLabel->setGeometry(52, 28, 190, 14);
  MsgLabel->setFont(SkinFont(12, true));
  MsgLabel->setTextFormat(Qt::PlainText);
  QPalette text = MsgLabel->palette();
  text.setColor(QPalette::WindowText, SkinColours::WaitHintText);
  MsgLabel->setPalette(text);
  MsgLabel->setText(QStringLiteral("正在登录"));

  JvGIFAnimator2 = new QLabel(this);
  JvGIFAnimator2->setGeometry(12, 16, 33, 33);
  JvGIFAnimator2->setScaledContents(true);

  resize(kDesignWidth, kDesignHeight);
}

TWaitHintForm::~TWaitHintForm() {
  if (WaitHintForm == this) {
    // CloseWaitHint has already cleared the pointer by now; the test covers a form deleted by
    // another route and spares a newer form.
    WaitHintForm = nullptr;
  }
}

void TWaitHintForm::showEvent(QShowEvent* event) {
  FormShow();
  QWidget::showEvent(event);
}

void TWaitHintForm::FormShow() {
  // A missing or unreadable picture is no fault: the popup then shows its
  // background colour, or no animation.
  const std::string app = KitInstallFolder();
  TSkinData skin(app.empty() ? std::string() : SkinFolder(app, EditionConfig.ApKind));
  const QImage background = skin.Picture("WaitHint.jpg");
  Image1->setPixmap(background.isNull() ? QPixmap() : QPixmap::fromImage(background));
  // The window takes the picture's own size, or 251 by 66 without one; the message and animation
  // keep their places from the constructor.
  const QSize size = background.isNull() ? QSize(kDesignWidth, kDesignHeight) : background.size();
  Image1->setGeometry(0, 0, size.width(), size.height());
  resize(size);

  // A QLabel does not own its movie, so the label lets go of the old one before it is deleted
  // here.
  if (Animation_ != nullptr) {
    JvGIFAnimator2->setMovie(nullptr);
    delete Animation_;
    Animation_ = nullptr;
  }
  Animation_ = StartLabelAnimation(JvGIFAnimator2, skin.FindFile("gif/gif-9.gif"));

  SetRoundedWindowMask(this, 7);
  CenterOverMainForm(this);
  update();
}

void TWaitHintForm::CloseForGood() {
  // Set before close(), which calls closeEvent before it returns.
  Closing_ = true;
  close();
}

void TWaitHintForm::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the window manager's close leave the popup up: only
  // CloseWaitHint ends it.
  if (Closing_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TWaitHintForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), SkinColours::WaitHintBack);
  // The half-pixel inset centres the one-pixel line on whole pixels: at width 251 it runs from 0.5
  // to 250.5.
  painter.setPen(QColor(214, 196, 160));
  painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 7, 7);
}

void SetWaitHintText(const std::string& text) {
  if (!IsMainThread()) {
    // Capturing by reference works because the caller waits until the call has run.
    RunOnMainThread([&] { SetWaitHintText(text); });
    return;
  }
  if (WaitHintForm == nullptr) {
    return;
  }
  WaitHintForm->MsgLabel->setText(GbkToQString(TruncateText(text, kWaitHintMaxTextBytes, true)));
  // Painted at once, since a busy UI thread may not get back to its event loop soon.
  WaitHintForm->MsgLabel->repaint();
}

void ShowWaitHint(const std::string& text, bool stayOnTop) {
  if (!IsMainThread()) {
    RunOnMainThread([&] { ShowWaitHint(text, stayOnTop); });
    return;
  }
  if (WaitHintForm == nullptr) {
    WaitHintForm = new TWaitHintForm();
  }
  SetWaitHintText(text);
  // Changing the flags of a shown window hides it; it is shown again below.
  const bool onTop = (WaitHintForm->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
  if (onTop != stayOnTop) {
    WaitHintForm->setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
  }
  if (!WaitHintForm->isVisible()) {
    WaitHintForm->show();
  }
  // A hidden label ignores repaint, so the one in SetWaitHintText had no effect on a popup first
  // shown here.
  WaitHintForm->MsgLabel->repaint();
}

void CloseWaitHint() {
  if (!IsMainThread()) {
    RunOnMainThread([] { CloseWaitHint(); });
    return;
  }
  if (WaitHintForm == nullptr) {
    return;
  }
  TWaitHintForm* form = WaitHintForm;
  // Cleared before closing, so code run by the close finds no popup instead of a dying one.
  WaitHintForm = nullptr;
  form->CloseForGood();
  delete form;
}

TWaitHintScope::TWaitHintScope(const char* utf8) { ShowWaitHint(Utf8ToGbk(utf8), true); }

// With no count kept, an inner scope's end also closes an outer scope's popup.
TWaitHintScope::~TWaitHintScope() { CloseWaitHint(); }

}  // namespace yoxa
