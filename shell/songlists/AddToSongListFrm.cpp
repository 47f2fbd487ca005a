/*
 * Shows the song lists the caller has put into SongListBox and records the one picked. The confirm
 * button and a double click share SongListBoxDblClick, which either complains and stays open or
 * sets PickedListId and accepts.
 */
#include "shell/songlists/AddToSongListFrm.h"

#include <QLabel>

#include "platform/TextCodec.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"

namespace yoxa {

TAddToSongListForm::TAddToSongListForm(const TPageSession& session, QWidget* parent)
    : QDialog(parent), Session_(session) {
  setWindowTitle(QStringLiteral("加入歌单"));
  setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  auto* skin = new TspDynamicSkinForm(this);
  skin->SetBorderIcons(biSystemMenu);
  QWidget* client = skin->ClientArea();
  auto* prompt = new QLabel(QStringLiteral("请选择想要加入的歌单"), client);
  prompt->setGeometry(12, 8, 208, 18);
  auto* heading = new QLabel(QStringLiteral("歌单列表"), client);
  heading->setGeometry(12, 32, 208, 18);
  SongListBox = new TSongListBox(client);
  SongListBox->setGeometry(12, 52, 208, 185);
  ConfirmButton = new TspSkinButton(client);
  ConfirmButton->setText(QStringLiteral("确认"));
  ConfirmButton->setGeometry(83, 250, 65, 25);
  connect(ConfirmButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { SongListBoxDblClick(); }); });
  connect(SongListBox, &QListWidget::itemDoubleClicked, this, [this] { GuardEvent([&] { SongListBoxDblClick(); }); });
  skin->SetClientSize(232, 289);
}

void TAddToSongListForm::SongListBoxDblClick() {
  const std::optional<int32_t> chosen = SongListBox->ChosenId();
  // An empty box is let through: the dialog then closes as accepted with PickedListId still -1.
  // Callers must therefore test PickedListId and not the result of exec().
  if (SongListBox->count() > 0 && !chosen) {
    ShowPageMessageBox(Session_, Utf8ToGbk("你没有选择一个类别"), SongListNoticeCaption(), kMessageBoxNoPicture, this);
    return;
  }
  // Set before accept(), so the id is in place when exec() returns to the caller.
  if (chosen) PickedListId = *chosen;
  accept();
}

}  // namespace yoxa
