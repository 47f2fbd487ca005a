/*
 * Builds the window that the import and export dialogs share and keeps its controls in step with
 * the mode. SetMode is the centre: the constructor, the radio buttons and SelectList all go
 * through it, and it sets the radios, texts, positions and window height together. The resulting
 * resize then recentres the window. The derived dialogs add the browse and confirm steps and use
 * Ask and ChooseFile, whose file filter follows the mode.
 */
#include "shell/songlists/SongListDialogSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/FileDialogs.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"

namespace yoxa {

namespace {

constexpr int kClientWidth = 232;
constexpr int kLeft = 12;
constexpr int kSecondRadioTop = 32;
// Offsets below the second radio choice: description, browse button, edit,
// buttons; collection mode, then song-list mode.
constexpr int kCollectionOffsets[4] = {30, 26, 55, 85};
// Each offset is 215 more than in collection mode, which makes room for the list panel: it ends
// 232 pixels below the second radio choice, and the browse button starts at 241.
constexpr int kSongListOffsets[4] = {245, 241, 270, 300};
constexpr int kButtonWidth = 65;
constexpr int kButtonHeight = 25;

}  // namespace

const std::string& SongListNoticeCaption() {
  // Converted once, on the first call; callers share the same string.
  static const std::string caption = Utf8ToGbk("系统提示信息");
  return caption;
}

// The returned function keeps the dialog pointer, so it must not be called after the dialog is
// gone.
TSongListDialogSettings DefaultSongListDialogSettings(QWidget* dialog) {
  TSongListDialogSettings settings;
  settings.ChooseFile = [dialog](const QString& filter, bool save, const QString& defaultSuffix) {
    const TFileDialogRequest request =
        save ? TFileDialogRequest::SaveAs(filter, defaultSuffix) : TFileDialogRequest::Open(filter);
    return ChooseFile(dialog, request).toStdString();
  };
  return settings;
}

TSongListBox::TSongListBox(QWidget* parent) : QListWidget(parent) { setFont(SkinFont()); }

void TSongListBox::SetChoices(const TSongListChoices& choices) {
  clear();
  for (const TSongListChoice& choice : choices) {
    auto* item = new QListWidgetItem(GbkToQString(choice.Name), this);
    item->setData(Qt::UserRole, choice.Id);
  }
  // No list is chosen after filling, so the confirm step can tell that the user made no choice.
  setCurrentRow(-1);
}

std::optional<int32_t> TSongListBox::ChosenId() const {
  const QListWidgetItem* item = currentItem();
  // A list widget can have a current item that is not selected; only an item that is both counts
  // as chosen.
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return item->data(Qt::UserRole).toInt();
}

// Looks at the current item alone, without the selection test of ChosenId, so check ChosenId
// first.
std::string TSongListBox::ChosenName() const {
  const QListWidgetItem* item = currentItem();
  return item != nullptr ? QStringToGbk(item->text()) : std::string();
}

void TSongListBox::ChooseId(int32_t id) {
  // The old choice is dropped before the search, so an unknown id leaves nothing chosen rather
  // than the previous list. If two items carry the id, the first is taken.
  setCurrentRow(-1);
  clearSelection();
  for (int row = 0; row < count(); ++row) {
    if (item(row)->data(Qt::UserRole).toInt() == id) {
      setCurrentRow(row);
      return;
    }
  }
}

TSongListFileForm::TSongListFileForm(const TPageSession& session, QWidget* parent, const QString& caption,
                                     bool importing, TSongListDialogSettings settings)
    : QDialog(parent), Session_(session), Importing_(importing), Settings_(std::move(settings)) {
  // A chooser given by the caller is kept; the desktop's dialog only fills an empty one, since
  // calling an empty std::function throws.
  if (!Settings_.ChooseFile) Settings_.ChooseFile = DefaultSongListDialogSettings(this).ChooseFile;
  setWindowTitle(caption);
  // Window-modal over its parent: the player window stays usable beside it.
  setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(0);
  QWidget* client = spDynamicSkinForm1->ClientArea();

  SongDataRadioBox = new QRadioButton(client);
  SongDataRadioBox->setText(importing ? QStringLiteral("导入文件到我的音乐收藏：")
                                      : QStringLiteral("导出我的音乐收藏"));
  SongDataRadioBox->setGeometry(kLeft, 8, kClientWidth - 2 * kLeft, 20);
  SongKindRadioBox = new QRadioButton(client);
  SongKindRadioBox->setText(importing ? QStringLiteral("导入文件到歌单：") : QStringLiteral("导出类别歌单"));
  SongKindRadioBox->setGeometry(kLeft, kSecondRadioTop, kClientWidth - 2 * kLeft, 20);
  SongDataRadioBox->setChecked(true);

  ListPanel = new QWidget(client);
  ListPanel->setGeometry(kLeft, kSecondRadioTop + 26, kClientWidth - 2 * kLeft, 206);
  auto* heading = new QLabel(QStringLiteral("歌单列表"), ListPanel);
  heading->setGeometry(0, 0, ListPanel->width(), 18);
  SongListBox = new TSongListBox(ListPanel);
  SongListBox->setGeometry(0, 20, ListPanel->width(), 186);

  DescriptionLabel = new QLabel(client);
  BrowseButton = new TspSkinButton(client);
  BrowseButton->setText(QStringLiteral("浏览"));
  FileNameEdit = new QLineEdit(client);
  // No 30-character cap: the edit holds the chosen file's whole path.
  ConfirmButton = new TspSkinButton(client);
  ConfirmButton->setText(QStringLiteral("确认"));
  CancleButton = new TspSkinButton(client);
  CancleButton->setText(QStringLiteral("取消"));

  // clicked is sent for the user's clicks but not for setChecked, so SetMode can set both radios
  // without being called again.
  connect(SongDataRadioBox, &QRadioButton::clicked, this, [this] { GuardEvent([&] { SetMode(0); }); });
  connect(SongKindRadioBox, &QRadioButton::clicked, this, [this] { GuardEvent([&] { SetMode(1); }); });
  connect(BrowseButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { BrowseButtonClick(); }); });
  connect(ConfirmButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { ConfirmButtonClick(); }); });
  connect(CancleButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { CancleButtonClick(); }); });
  // Must come after all controls and the skin form exist, because SetMode moves and labels them
  // through their pointers.
  SetMode(0);
}

TSongListFileForm::~TSongListFileForm() = default;

// Fill SongListBox first, as the id is looked up among its items. Ids below 2 belong to the fixed
// records, so 2 is the lowest that chooses a song list.
void TSongListFileForm::SelectList(int32_t id) {
  PreselectId = id;
  if (id < 2) {
    SetMode(0);
  } else {
    SetMode(1);
    SongListBox->ChooseId(id);
  }
}

void TSongListFileForm::SetMode(uint8_t mode) {
  // Any value but 0 becomes 1, so Mode_ holds only these two.
  Mode_ = mode == 0 ? 0 : 1;
  SongDataRadioBox->setChecked(Mode_ == 0);
  SongKindRadioBox->setChecked(Mode_ == 1);
  ListPanel->setVisible(Mode_ == 1);
  if (Importing_) {
    DescriptionLabel->setText(Mode_ == 0 ? QStringLiteral("请选择要导入的音乐收藏文件")
                                         : QStringLiteral("请选择要导入的歌单文件"));
  } else {
    DescriptionLabel->setText(Mode_ == 0 ? QStringLiteral("要导出的音乐收藏文件") : QStringLiteral("要导出的歌单文件"));
  }
  const int* offsets = Mode_ == 0 ? kCollectionOffsets : kSongListOffsets;
  DescriptionLabel->setGeometry(kLeft, kSecondRadioTop + offsets[0], 150, 18);
  BrowseButton->setGeometry(kClientWidth - kLeft - 55, kSecondRadioTop + offsets[1], 55, 22);
  FileNameEdit->setGeometry(kLeft, kSecondRadioTop + offsets[2], kClientWidth - 2 * kLeft, 22);
  const int buttonTop = kSecondRadioTop + offsets[3];
  ConfirmButton->setGeometry(kClientWidth / 2 - kButtonWidth - 8, buttonTop, kButtonWidth, kButtonHeight);
  CancleButton->setGeometry(kClientWidth / 2 + 8, buttonTop, kButtonWidth, kButtonHeight);
  // bottom() is the last row inside the button, hence the 1, and 40 pixels are left below. In
  // collection mode the button starts at 32 + 85 = 117 and ends at 142, giving a height of 182; in
  // song-list mode 332 and 357 give 397.
  spDynamicSkinForm1->SetClientSize(kClientWidth, ConfirmButton->geometry().bottom() + 1 + 40);
}

int TSongListFileForm::Ask(const std::string& text, const std::string& caption, uint32_t flags) {
  return ShowPageMessageBox(Session_, text, caption, flags, this);
}

std::string TSongListFileForm::ChooseFile(bool save) {
  const QString filter =
      Mode_ == 0 ? QStringLiteral("YoXa音乐收藏文件 (*.slib)") : QStringLiteral("YoXa歌单文件 (*.slist)");
  // Only saving passes a default suffix; for opening it stays empty.
  const QString suffix = save ? (Mode_ == 0 ? QStringLiteral("slib") : QStringLiteral("slist")) : QString();
  return Settings_.ChooseFile(filter, save, suffix);
}

void TSongListFileForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Centred vertically on the screen whenever the mode changes its height;
  // across, the import dialog is centred on the screen and the export dialog
  // on the window it belongs to (the left edge of the screen before it shows).
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect across = !Importing_ && owner && owner->isVisible() ? owner->frameGeometry() : screen->geometry();
    // An export dialog 240 wide over an owner that starts at 100 and is 800 wide goes to 100 + 560
    // / 2 = 380.
    move(across.left() + (across.width() - width()) / 2, (screen->geometry().height() - height()) / 2);
  }
}

}  // namespace yoxa
