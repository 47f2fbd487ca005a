/*
 * Builds and runs a modal message box from a flags word and GBK texts, and returns the number of
 * the button pressed. ShowMessageBox first moves to the UI thread if needed, then fills a
 * TMessageBoxForm and runs it; the show event calls FormShow, which lays out the buttons through
 * ComputeMessageBoxLayout and stores each one's result in its "tag" property. A click ends the
 * dialog with that tag, while closing the frame or a lost login ends it as Cancel. Flags and label
 * text must be set before the box is shown, because the layout is worked out from them.
 */
#include "shell/controls/MessageBoxUnit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <memory>

#include "platform/QtText.h"
#include "platform/Thread.h"
#include "shell/controls/SkinControls.h"

namespace yoxa {

namespace {

constexpr int kButtonGap = 10;
constexpr int kButtonBottomMargin = 9;
constexpr int kLabelLeft = 58;
constexpr int kLabelTop = 11;

// The client's information and question pictures (33 x 32): the skin's
// "Information" and "Question" when present, else a drawn sign.
QPixmap SignPicture(const char* skinName, const QColor& colour, const QString& sign) {
  const QImage skinned = DialogSkinData().Picture(skinName);
  if (!skinned.isNull()) {
    // scaled() stretches to exactly 33 x 32 without keeping the picture's proportions, so it fills
    // its label whatever size the skin has.
    return QPixmap::fromImage(skinned.scaled(33, 32));
  }
  QPixmap pixmap(33, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour.darker(130), 1.5));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(1.5, 1, 29, 29));
  QFont font = SkinFont(20, true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(1, 1, 30, 30), Qt::AlignCenter, sign);
  return pixmap;
}

QString BoxText(const std::string& gbk) {
  QString text = GbkToQString(gbk);
  // The pair goes first: replacing the lone "\r" before it would turn one "\r\n" into two line
  // breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

TMessageBoxLayout ComputeMessageBoxLayout(std::uint32_t flags, int labelWidth, int labelHeight) {
  TMessageBoxLayout layout;
  int minimumWidth = 150;
  // Only the low four bits choose the buttons: 0x24 is kind 4, two buttons, with the picture bits
  // 0x20 left for FormShow.
  switch (flags & 0x0F) {
    case 0:
      layout.ButtonCount = 1;
      break;
    case 1:
    case 4:
      layout.ButtonCount = 2;
      minimumWidth = 210;
      break;
    case 3:
    case 6:
      layout.ButtonCount = 3;
      minimumWidth = 270;
      break;
    default:
      layout.ButtonCount = 0;
      break;
  }
  const int w = TMessageBoxForm::kButtonWidth;
  // The label starts 58 pixels in, so the 80 leaves 22 for the right margin and the frame. A label
  // 200 wide with two buttons gives max(210, 280) = 280.
  layout.FormWidth = std::max(minimumWidth, labelWidth + 80);
  layout.FormHeight = labelHeight + 90;
  // The form size includes the frame but the buttons are placed in the client area, so the frame
  // comes off first.
  const int clientWidth = layout.FormWidth - TspDynamicSkinForm::FrameWidth();
  const int clientHeight = layout.FormHeight - TspDynamicSkinForm::FrameHeight();
  layout.ButtonTop = clientHeight - kButtonBottomMargin - TMessageBoxForm::kButtonHeight;
  if (layout.ButtonCount > 0) {
    // Two buttons make a group of 2 * 65 + 10 = 140; in a client area 270 wide they stand at 65
    // and 140.
    const int group = layout.ButtonCount * w + (layout.ButtonCount - 1) * kButtonGap;
    // Halving truncates toward zero, as the layout always did.
    layout.ButtonLeft[0] = (clientWidth - group) / 2;
    for (int i = 1; i < layout.ButtonCount; ++i) {
      layout.ButtonLeft[i] = layout.ButtonLeft[i - 1] + w + kButtonGap;
    }
  }
  return layout;
}

TMessageBoxForm::TMessageBoxForm(QWidget* parentWindow)
    : QDialog(parentWindow), ParentWindow_(parentWindow), Window_(this, "TMessageBoxForm") {
  setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);

  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu);
  QWidget* client = spDynamicSkinForm1->ClientArea();

  MsgLabel = new QLabel(client);
  MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
  MsgLabel->setAttribute(Qt::WA_TranslucentBackground);
  MsgLabel->setTextFormat(Qt::PlainText);
  MsgLabel->move(kLabelLeft, kLabelTop);

  THImage = new QLabel(client);
  THImage->setGeometry(11, 10, 33, 32);
  THImage->setPixmap(SignPicture("Information", QColor(40, 110, 200), QStringLiteral("i")));
  THImage->hide();
  WHImage = new QLabel(client);
  WHImage->setGeometry(11, 10, 33, 32);
  WHImage->setPixmap(SignPicture("Question", QColor(60, 150, 90), QStringLiteral("?")));
  WHImage->hide();

  // Addresses of the members, so that the loop can create all three buttons alike; they stay
  // hidden until FormShow gives them a caption and a tag.
  TspSkinButton** buttons[] = {&Button1, &Button2, &Button3};
  for (TspSkinButton** button : buttons) {
    *button = new TspSkinButton(client, "Abutton");
    (*button)->resize(kButtonWidth, kButtonHeight);
    (*button)->setAutoDefault(false);
    (*button)->hide();
    TspSkinButton* self = *button;
    QObject::connect(self, &QPushButton::clicked, this, [this, self] { ButtonClick(self); });
  }
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3->setObjectName(QStringLiteral("Button3"));
  resize(150, 102);
}

TMessageBoxForm::~TMessageBoxForm() = default;

void TMessageBoxForm::showEvent(QShowEvent* event) {
  // The box gets its buttons, size and place before the base class handles the event.
  FormShow();
  QDialog::showEvent(event);
}

void TMessageBoxForm::FormShow() {
  // The label must take the size of its text first, as the whole layout is computed from it.
  MsgLabel->adjustSize();
  const TMessageBoxLayout layout = ComputeMessageBoxLayout(Flags_, MsgLabel->width(), MsgLabel->height());
  struct TButtonSetup {
    int Tag;
    const char* Caption;
  };
  std::array<TButtonSetup, 3> setup{};
  switch (layout.ButtonCount) {
    case 1:
      setup = {{{kMessageBoxOk, "确定"}, {0, ""}, {0, ""}}};
      break;
    case 2:
      // Kinds 1 and 4 both have two buttons, so the count alone does not tell OK/Cancel from
      // Yes/No; the same holds for kinds 3 and 6 below.
      if ((Flags_ & 0x0F) == 4) {
        setup = {{{kMessageBoxYes, "是(&Y)"}, {kMessageBoxNo, "否(&N)"}, {0, ""}}};
      } else {
        setup = {{{kMessageBoxOk, "确定"}, {kMessageBoxCancel, "取消"}, {0, ""}}};
      }
      break;
    case 3:
      if ((Flags_ & 0x0F) == 6) {
        setup = {{{kMessageBoxCancel, "取消"}, {kMessageBoxRetry, "重试"}, {kMessageBoxIgnore, "忽略"}}};
      } else {
        setup = {{{kMessageBoxYes, "是(&Y)"}, {kMessageBoxNo, "否(&N)"}, {kMessageBoxCancel, "取消"}}};
      }
      break;
    default:
      break;
  }
  TspSkinButton* buttons[] = {Button1, Button2, Button3};
  for (int i = 0; i < 3; ++i) {
    TspSkinButton* button = buttons[i];
    const bool used = i < layout.ButtonCount;
    button->setProperty("tag", used ? setup[i].Tag : 0);
    button->setVisible(used);
    // The first button is the default whatever the other flag bits say; for kind 6 that is Cancel.
    button->setDefault(used && i == 0);
    if (used) {
      button->setText(QString::fromUtf8(setup[i].Caption));
      button->move(layout.ButtonLeft[i], layout.ButtonTop);
    }
  }
  // The four bits are compared as one value, so 0x30 shows neither picture. The label keeps its
  // left position even then.
  const std::uint32_t picture = Flags_ & 0xF0;
  WHImage->setVisible(picture == 0x20);
  THImage->setVisible(picture == 0x40);
  resize(layout.FormWidth, layout.FormHeight);
  // Follows the resize, because centring depends on the final size.
  CenterOverMainForm(this);
  if (layout.ButtonCount > 0) {
    Button1->setFocus();
  }
}

// done() makes the tag the return value of exec(). A null sender or a tag of 0, which unused
// buttons have, leaves the box open.
void TMessageBoxForm::ButtonClick(QObject* sender) {
  const int tag = sender ? sender->property("tag").toInt() : 0;
  if (tag != 0) {
    done(tag);
  }
}

std::intptr_t TMessageBoxForm::HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) {
  if (msg == UM_DISABLEFORM) {
    // The login was lost: the open question ends as a Cancel.
    done(kMessageBoxCancel);
  }
  return 0;
}

// QDialog's own reject would end with 0, which is not one of the box's results.
void TMessageBoxForm::reject() {
  // Closed from the frame: Cancel.
  done(kMessageBoxCancel);
}

// Escape is swallowed here, since QDialog would otherwise turn it into reject(). Y and N work with
// or without Alt, but with Shift or Ctrl they go on to QDialog.
void TMessageBoxForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // No button is the cancel button.
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Y || event->key() == Qt::Key_N) &&
      (event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == 0) {
    const int wanted = event->key() == Qt::Key_Y ? kMessageBoxYes : kMessageBoxNo;
    for (TspSkinButton* button : {Button1, Button2, Button3}) {
      // Only a visible button with the wanted result answers, so Y does nothing special in an OK
      // box.
      if (button->isVisible() && button->property("tag").toInt() == wanted) {
        button->click();
        event->accept();
        return;
      }
    }
  }
  QDialog::keyPressEvent(event);
}

// A widget given directly wins over a window handle.
QWidget* TMessageBoxParent::Widget() const { return Widget_ ? Widget_ : WidgetOfWindow(Window_); }

int ShowMessageBox(const std::string& text, const std::string& caption, std::uint32_t flags, TMessageBoxParent parent) {
  if (!IsMainThread()) {
    // Widgets live on the UI thread only.
    int result = kMessageBoxCancel;
    // The lambda holds the caller's locals by reference, so this relies on RunOnMainThread
    // returning only once the box has closed. The parent's handle is likewise looked up only on
    // the UI thread.
    RunOnMainThread([&] { result = ShowMessageBox(text, caption, flags, parent); });
    return result;
  }
  QWidget* parentWidget = parent.Widget();
  if (parentWidget != nullptr) {
    // The top-level window is taken, so that the box is modal to the whole window even when the
    // caller names a child widget.
    parentWidget = parentWidget->window();
  }
  auto box = std::make_unique<TMessageBoxForm>(parentWidget);
  box->SetFlags(flags);
  box->setWindowTitle(GbkToQString(caption));
  box->MsgLabel->setText(BoxText(text));
  const int result = box->exec();
  // exec() also returns Rejected (0) when the dialog is hidden without done(), and callers get
  // Cancel for that too.
  return result == QDialog::Rejected ? kMessageBoxCancel : result;
}

int ShowMessageBoxForWindow(const std::string& text, const std::string& caption, std::uint32_t flags, HWND parent) {
  return ShowMessageBox(text, caption, flags, TMessageBoxParent(parent));
}

// The service layer passes its window as a plain integer; the call then takes the same road as any
// other box, including the change of thread.
int32_t TSkinnedMessageBoxService::ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                                                  std::intptr_t parentWindow) {
  return ShowMessageBoxForWindow(text, caption, flags, static_cast<HWND>(parentWindow));
}

void InstallSkinnedMessageBoxService() { SetMessageBoxService(std::make_shared<TSkinnedMessageBoxService>()); }

}  // namespace yoxa
