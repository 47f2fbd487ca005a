/*
 * Turns a plain widget into a frameless window with its own caption bar, caption buttons and
 * border, and keeps the list of open forms that broadcast messages go to. TspDynamicSkinForm
 * creates the bar and the client area as children of the form, then watches the form through an
 * event filter: a resize lays the parts out again, a paint is replaced by the skin's frame, and a
 * title change repaints the bar. Button clicks go through ChangeWindowState, except for close.
 * Separately, TFormWindow adds and removes the handles that BroadcastToForms walks through.
 */
#include "shell/controls/SkinForm.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/controls/SkinWindow.h"

namespace yoxa {

namespace {

std::vector<HWND>& OpenForms() {
  static std::vector<HWND> forms;
  return forms;
}

// The bar along the top of a skinned form: the form's caption on the skin's
// caption picture (or the default gradient), dragged to move the form.
class TSkinCaptionBar : public QWidget {
 public:
  // The bar keeps pointers only. draggable points at the owning component's own flag, so a later
  // SetCaptionDraggable takes effect at the next press, and the bar must not outlive that
  // component.
  TSkinCaptionBar(QWidget* form, const TSkinData* skin, const bool* draggable)
      : QWidget(form), Skin_(skin), Draggable_(draggable) {
    setObjectName(QStringLiteral("SkinCaptionBar"));
    setFont(SkinFont(12, true));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QImage picture = Skin_ ? Skin_->Picture("Caption") : QImage();
    DrawSkinPicture(painter, rect(), picture, SkinColours::CaptionTop, SkinColours::CaptionBottom);
    painter.setPen(SkinColours::CaptionText);
    painter.setFont(font());
    // The 60 pixels kept free on the right roughly match three buttons as LayoutFrame places them:
    // a margin of 3, three widths of 18 and two gaps of 2, together 61.
    painter.drawText(rect().adjusted(6, 0, -60, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     window()->windowTitle());
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && *Draggable_) {
      // The window manager moves the form where it can (Wayland lets no
      // client place itself); elsewhere the drag moves it here.
      if (StartSystemMove(*window())) return;
      Dragging_ = true;
      // The grip point relative to the frame is kept for the whole drag. With the frame at (100,
      // 100) and a press at (110, 105) the offset is (10, 5), so moving the pointer to (150, 125)
      // puts the frame at (140, 120).
      DragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (Dragging_) {
      window()->move(event->globalPosition().toPoint() - DragOffset_);
    }
  }
  void mouseReleaseEvent(QMouseEvent*) override { Dragging_ = false; }

 private:
  const TSkinData* Skin_;
  const bool* Draggable_;
  bool Dragging_ = false;
  QPoint DragOffset_;
};

// A caption button drawn as a small glyph: close, minimise or maximise.
class TSkinCaptionButton : public QAbstractButton {
 public:
  TSkinCaptionButton(QWidget* parent, TBorderIcon kind) : QAbstractButton(parent), Kind_(kind) {
    setFixedSize(18, 16);
    setFocusPolicy(Qt::NoFocus);
    // Hover tracking repaints the button when the pointer enters or leaves, which the underMouse()
    // test in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
  }
  TBorderIcon Kind() const { return Kind_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect box = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.setBrush(underMouse() ? QColor(255, 255, 255, 70) : QColor(255, 255, 255, 25));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(QPen(SkinColours::CaptionText, 2));
    // For the fixed 18 by 16 button the box is 17 by 15, which leaves a square glyph of 7 by 7.
    const QRect glyph = box.adjusted(5, 4, -5, -4);
    switch (Kind_) {
      case biSystemMenu:
        painter.drawLine(glyph.topLeft(), glyph.bottomRight());
        painter.drawLine(glyph.topRight(), glyph.bottomLeft());
        break;
      case biMinimize:
        painter.drawLine(glyph.bottomLeft(), glyph.bottomRight());
        break;
      case biMaximize:
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SkinColours::CaptionText, 1));
        painter.drawRect(glyph);
        painter.drawLine(glyph.topLeft() + QPoint(0, 1), glyph.topRight() + QPoint(0, 1));
        break;
    }
  }

 private:
  TBorderIcon Kind_;
};

}  // namespace

TFormWindow::TFormWindow(TMessageTarget* target, std::string className)
    : Handle_(RegisterWindow(target, std::move(className))) {
  OpenForms().push_back(Handle_);
}

// The handle leaves the list before it is unregistered. A broadcast already under way works on its
// own copy and skips the form through IsWindow.
TFormWindow::~TFormWindow() {
  auto& forms = OpenForms();
  forms.erase(std::remove(forms.begin(), forms.end(), Handle_), forms.end());
  UnregisterWindow(Handle_);
}

void BroadcastToForms(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  // A handler may close its form (the message box ends on UM_DISABLEFORM),
  // so the list is copied and every handle checked before delivery.
  const std::vector<HWND> forms = OpenForms();
  // A form opened by a handler during the loop is not in the copy and does not get this message.
  for (HWND form : forms) {
    if (IsWindow(form)) {
      SendMessage(form, msg, wParam, lParam);
    }
  }
}

QWidget* WidgetOfWindow(HWND window) {
  if (window == 0) {
    return nullptr;
  }
  return dynamic_cast<QWidget*>(WindowTarget(window));
}

QWidget* MainFormWidget() { return WidgetOfWindow(MainWindowHandle.load()); }

// The main form itself, or any form while the main one is hidden, is centred on the primary screen
// instead. For a main frame of 800 by 600 at (100, 100) the centre is (499, 399), so a form of 300
// by 200 goes to (349, 299). PlaceOnScreens then shifts it into the work area it overlaps most; if
// it overlaps none, the centred place stands.
void CenterOverMainForm(QWidget* form) {
  QRect area;
  if (QWidget* main = MainFormWidget(); main != nullptr && main != form && main->isVisible()) {
    area = main->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  const QRect centred(area.center() - QPoint(form->width() / 2, form->height() / 2), form->size());
  form->move(PlaceOnScreens(centred, ScreenWorkAreas()).value_or(centred).topLeft());
}

// Attach this before the form is shown, since changing window flags hides a visible window. The
// skin is borrowed, not owned, and must live as long as this object; without one the shared dialog
// skin is used. The bar has to exist before BuildCaptionButtons, which looks for its children.
TspDynamicSkinForm::TspDynamicSkinForm(QWidget* form, const TSkinData* skin)
    : QObject(form), Form_(form), Skin_(skin ? skin : &DialogSkinData()) {
  form->setWindowFlag(Qt::FramelessWindowHint, true);
  Caption_ = new TSkinCaptionBar(form, Skin_, &Draggable_);
  Client_ = new QWidget(form);
  Client_->setObjectName(QStringLiteral("SkinClientArea"));
  BuildCaptionButtons();
  form->installEventFilter(this);
  LayoutFrame();
}

TspDynamicSkinForm::~TspDynamicSkinForm() {
  // The form keeps its controls (the client area) and goes back to drawing
  // itself; only the caption bar, which calls back into this object, goes.
  if (Form_) {
    Form_->removeEventFilter(this);
    // Caption_ reads null if the form's own teardown has already deleted the bar, and deleting
    // null does nothing.
    delete Caption_.data();
  }
}

// Replaces the whole set of buttons. The old ones are deleted at once, so that CaptionButton finds
// just the new ones when LayoutFrame runs at the end.
void TspDynamicSkinForm::BuildCaptionButtons() {
  for (QAbstractButton* button : Caption_->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    delete button;
  }
  for (TBorderIcon icon : {biMinimize, biMaximize, biSystemMenu}) {
    // The icons are bits: with a value of 3 (close and minimise) the test for biMaximize, 4, gives
    // 0 and that button is left out.
    if ((BorderIcons_ & icon) == 0) {
      continue;
    }
    auto* button = new TSkinCaptionButton(Caption_, icon);
    // A child created after its parent is already visible stays hidden until it is shown
    // explicitly.
    button->show();
    QObject::connect(button, &QAbstractButton::clicked, this, [this, icon] {
      if (!Form_) return;
      switch (icon) {
        case biSystemMenu:
          Form_->close();
          break;
        case biMinimize:
          // On a rolled-up form the minimise button works as a toggle and unrolls it.
          ChangeWindowState(RolledUp_ ? Qt::WindowNoState : Qt::WindowMinimized);
          break;
        case biMaximize:
          ChangeWindowState(Form_->isMaximized() ? Qt::WindowNoState : Qt::WindowMaximized);
          break;
      }
    });
  }
  LayoutFrame();
}

QAbstractButton* TspDynamicSkinForm::CaptionButton(TBorderIcon icon) const {
  for (QAbstractButton* button : Caption_->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    // The cast is unchecked, so every button placed directly on the caption bar has to be a
    // TSkinCaptionButton.
    if (static_cast<TSkinCaptionButton*>(button)->Kind() == icon) {
      return button;
    }
  }
  return nullptr;
}

void TspDynamicSkinForm::SetBorderIcons(int icons) {
  BorderIcons_ = icons;
  BuildCaptionButtons();
}

// A client area of 400 by 300 makes a form of 406 by 328: 6 for the side borders, 28 for the
// caption and the borders above and below.
void TspDynamicSkinForm::SetClientSize(int width, int height) {
  Form_->resize(width + FrameWidth(), height + FrameHeight());
}

int TspDynamicSkinForm::ClientWidth() const { return std::max(0, Form_->width() - FrameWidth()); }
int TspDynamicSkinForm::ClientHeight() const { return std::max(0, Form_->height() - FrameHeight()); }

// Form_ is tested first because with no main form both sides would be null and compare equal.
bool TspDynamicSkinForm::IsMainForm() const { return Form_ && Form_ == MainFormWidget(); }

void TspDynamicSkinForm::ChangeWindowState(Qt::WindowState state) {
  if (!Form_) return;
  if (state == Qt::WindowMinimized && !IsMainForm()) {
    if (!RolledUp_) {
      // The flag is set before the resize so that LayoutFrame leaves the client's geometry alone.
      // The height is saved only on the first call; a repeated minimise would otherwise save the
      // rolled-up 28.
      RolledUp_ = true;
      RolledUpFromHeight_ = Form_->height();
      Client_->hide();
      Form_->resize(Form_->width(), kCaptionHeight + 2 * kBorder);
    }
    return;
  }
  if (RolledUp_) {
    // Cleared before the resize, so that the layout it triggers sizes the client area again.
    RolledUp_ = false;
    Form_->resize(Form_->width(), RolledUpFromHeight_);
    Client_->show();
  }
  switch (state) {
    case Qt::WindowMinimized:
      Form_->showMinimized();
      break;
    case Qt::WindowMaximized:
      Form_->showMaximized();
      break;
    default:
      Form_->showNormal();
      break;
  }
}

// Places the bar and lines the buttons up from its right edge, closing up over missing ones. On a
// form 300 wide the bar is 294 wide and close, maximise and minimise start at 273, 253 and 233,
// each 3 from the top.
void TspDynamicSkinForm::LayoutFrame() {
  if (!Form_ || !Caption_ || !Client_) return;
  const int width = Form_->width();
  Caption_->setGeometry(kBorder, kBorder, std::max(0, width - FrameWidth()), kCaptionHeight);
  int right = Caption_->width() - 3;
  for (TBorderIcon icon : {biSystemMenu, biMaximize, biMinimize}) {
    if (QAbstractButton* button = CaptionButton(icon)) {
      right -= button->width();
      button->move(right, (kCaptionHeight - button->height()) / 2);
      right -= 2;
    }
  }
  if (!RolledUp_) {
    Client_->setGeometry(kBorder, kBorder + kCaptionHeight, ClientWidth(), ClientHeight());
  }
}

// Must run while the form's paint event is being delivered, as eventFilter does. Two one-pixel
// outlines fill the outer part of the 3-pixel border; the rest keeps the window colour.
void TspDynamicSkinForm::PaintFrame() {
  QPainter painter(Form_);
  painter.fillRect(Form_->rect(), Form_->palette().window());
  painter.setPen(SkinColours::FrameBorder);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(Form_->rect().adjusted(0, 0, -1, -1));
  painter.setPen(SkinColours::CaptionBottom);
  painter.drawRect(Form_->rect().adjusted(1, 1, -2, -2));
}

bool TspDynamicSkinForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Form_) {
    switch (event->type()) {
      case QEvent::Resize:
        LayoutFrame();
        break;
      case QEvent::Paint:
        PaintFrame();
        // Returning true keeps the event from the form, so a paintEvent of its own does not run
        // while this component is attached.
        return true;
      case QEvent::WindowTitleChange:
        if (Caption_) Caption_->update();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace yoxa
