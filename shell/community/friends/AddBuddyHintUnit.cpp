/*
 * Shows a small modal-style dialog in a skinned frame where the user writes the text of a friend
 * request. OK fills in a greeting if the box is empty and accepts, while Cancel and UM_DISABLEFORM
 * both reject. The text is read back from the box with RequestText, so the dialog object has to
 * outlive its closing.
 */
#include "shell/community/friends/AddBuddyHintUnit.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/zspDynamicSkinForm.h"

namespace yoxa {

TAddBuddyHintForm::TAddBuddyHintForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("添加好友"));
  setFont(SkinFont(12));
  spDynamicSkinForm1 = new TzspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu | biMinimize);
  // The controls and their layout belong to the skin's client area, not to the dialog itself.
  QWidget* client = spDynamicSkinForm1->ClientArea();
  setFixedSize(335, 185);
  auto* label = new QLabel(QString::fromUtf8("对方将收到你的请求 "), client);
  auto* box = new QGroupBox(client);
  RequestMemo = new QPlainTextEdit(box);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(2, 2, 2, 2);
  boxLayout->addWidget(RequestMemo);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), client);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), client);
  ok->setObjectName("OKButton");
  cancel->setObjectName("CancelButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(client);
  layout->addWidget(label);
  layout->addWidget(box, 1);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { GuardEvent([this] { OKButtonClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { GuardEvent([this] { reject(); }); });
  // The handle is kept because the destructor needs it to undo this registration.
  Handle_ = RegisterWindow(this, "TAddBuddyHintForm");
  CenterOverMainForm(this);
}

TAddBuddyHintForm::~TAddBuddyHintForm() { UnregisterWindow(Handle_); }

void TAddBuddyHintForm::OKButtonClick() {
  // The greeting goes into the box itself, so RequestText returns it too. Only a wholly empty box
  // counts; spaces are kept as text.
  if (RequestMemo->toPlainText().isEmpty()) RequestMemo->setPlainText(QString::fromUtf8("你好！"));
  accept();
}

std::string TAddBuddyHintForm::RequestText() const { return QStringToGbk(RequestMemo->toPlainText()); }

std::intptr_t TAddBuddyHintForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_DISABLEFORM) {
    // Ends the dialog as Cancel does, so no request text is accepted.
    reject();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

}  // namespace yoxa
