/*
 * Collects a greeting, the friend's details and the sender's name, and hands them to the agent
 * together with the song. The constructor lays out the fields and fills in the song and the user's
 * nickname; the confirm button leads to OkButtonClick, which checks the names, fills a TLeaveWord
 * from the edits, sends it and reports the outcome. The widgets hold QString while the agent gets
 * GBK, so every text is converted on its way in or out.
 */
#include "shell/player/UpOrderSongUnit.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

namespace {

// Serves the check for blank names in OkButtonClick: a name of spaces only comes out empty here.
std::string TrimmedGbk(const QLineEdit* edit) { return QStringToGbk(edit->text().trimmed()); }

}  // namespace

TUpOrderSongForm::TUpOrderSongForm(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent,
                                   const TUserInfo* user, std::function<void(const std::string& text)> showMessage)
    : TSongRequestDialog("TUpOrderSongForm", song, owner, agent, user, std::move(showMessage)) {
  setWindowTitle(QString::fromUtf8("点歌"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setFont(SkinFont(12));
  resize(391, 278);
  auto* form = new QFormLayout;
  // The parts are joined while still GBK and converted once; the song itself travels as Song_, so
  // this text is for display only.
  SongNameEdit = new QLineEdit(GbkToQString(song.Singer + " - " + song.Name), this);
  SongNameEdit->setReadOnly(true);
  BuddyNameEdit = new QLineEdit(this);
  BuddyEMailEdit = new QLineEdit(this);
  BuddyMobiTelEdit = new QLineEdit(this);
  // Digits only, typed or pasted.
  BuddyMobiTelEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  BigIconCheckBox = new QCheckBox(QString::fromUtf8("给好友发短讯通知"), this);
  BigIconCheckBox->setChecked(true);
  ContentMemo = new QTextEdit(this);
  // A guest (null user) starts with an empty name and has to type one, since OkButtonClick does
  // nothing while it is blank.
  SelfNameEdit = new QLineEdit(GbkToQString(user != nullptr ? user->NickName : std::string()), this);
  SelfEMailEdit = new QLineEdit(this);
  // Hidden and kept out of the form layout, yet still read when the word is filled, so its text
  // goes along as FromEMail.
  SelfEMailEdit->hide();
  form->addRow(QString::fromUtf8("你点的歌曲"), SongNameEdit);
  form->addRow(QString::fromUtf8("好友的名称"), BuddyNameEdit);
  form->addRow(QString::fromUtf8("好友Email"), BuddyEMailEdit);
  form->addRow(QString::fromUtf8("好友的手机"), BuddyMobiTelEdit);
  form->addRow(QString(), BigIconCheckBox);
  form->addRow(QString::fromUtf8("祝　福"), ContentMemo);
  form->addRow(QString::fromUtf8("你的名称"), SelfNameEdit);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkButtonClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Returns silently, with the dialog still open, when either name is blank. Past that check the
// dialog always goes on to show one of the two outcomes and close, provided Tell itself returns
// normally.
void TUpOrderSongForm::OkButtonClick() {
  const std::string buddyName = TrimmedGbk(BuddyNameEdit);
  const std::string selfName = TrimmedGbk(SelfNameEdit);
  if (buddyName.empty() || selfName.empty()) return;
  TLeaveWord word;
  word.Message = QStringToGbk(ContentMemo->toPlainText());
  word.FromName = QStringToGbk(SelfNameEdit->text());
  word.FromEMail = QStringToGbk(SelfEMailEdit->text());
  word.ToName = QStringToGbk(BuddyNameEdit->text());
  word.ToEMail = QStringToGbk(BuddyEMailEdit->text());
  word.ToMobile = QStringToGbk(BuddyMobiTelEdit->text());
  word.Song = Song_;
  // The service answers "1" when it took the dedication; a failure counts as "0".
  bool taken = false;
  try {
    // The null test comes first, so without an agent nothing is called and taken stays false. Any
    // answer other than exactly "1" also counts as a refusal.
    taken = Agent_ != nullptr && Agent_->DedicateSong(UserId_, word) == "1";
  } catch (...) {
    // An exception from the agent ends here, so the user still gets the failure message and the
    // dialog still closes.
    taken = false;
  }
  Tell(Utf8ToGbk(taken ? "点播成功" : "点播失败"));
  // Closes after a failure too; the result of exec() therefore does not tell whether the
  // dedication was taken.
  accept();
}

// The form lives on the stack and exec() blocks until it closes, so agent and user have to stay
// valid for the whole call. The result of exec() is dropped because OkButtonClick has already sent
// the word and told the user.
void ShowDedicationDialog(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user) {
  TUpOrderSongForm form(song, owner, agent, user);
  form.exec();
}

}  // namespace yoxa
