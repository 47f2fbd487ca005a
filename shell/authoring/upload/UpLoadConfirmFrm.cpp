/*
 * Lets the user check a song's texts and pick its four categories. The constructor builds the rows
 * and fills the lists from ReadUploadCategories, so SetSong, which selects by index, finds the
 * items in place. ConfirmUploadInfo runs the whole course: it shows a copy of the record, waits
 * for the dialog and writes back through TakeInto only after acceptance. A category is stored as
 * an index into its list, so the order of the items matters throughout.
 */
#include "shell/authoring/upload/UpLoadConfirmFrm.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "platform/IniFile.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "service/transport/InfoChangeStream.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinForm.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

constexpr int kClientWidth = 330;
constexpr int kButtonHeight = 26;
constexpr int kBottomMargin = 12;
// The position here is the position in TUploadCategories, and the constructor's array of boxes
// follows the same order. Change one and the others must change too.
constexpr const char* kCategorySections[] = {"range", "holiday", "scene", "source"};

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Cuts the text at each "@" and keeps empty items, so that later items hold their index: "a@@b"
// gives "a", "" and "b". Empty text gives no items at all.
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // The "<=" lets a closing "@" yield its empty last item: for "a@" the second round starts at 2,
  // the text's size, and adds "".
  while (start <= text.size() && !text.empty()) {
    const std::size_t at = text.find('@', start);
    const std::size_t end = at == std::string::npos ? text.size() : at;
    items.push_back(text.substr(start, end - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return items;
}

// An index outside the list falls back to the first item, and an empty box gets -1, Qt's value for
// no selection.
void Choose(QComboBox* box, int32_t index) {
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : (box->count() > 0 ? 0 : -1));
}

// An empty box reports -1, which the record stores as 0.
int32_t Chosen(const QComboBox* box) { return std::max(box->currentIndex(), 0); }

}  // namespace

TUploadCategories ReadUploadCategories(const std::filesystem::path& dataIni) {
  TUploadCategories lists;
  std::error_code missing;
  // The error_code form reports a failed check as false instead of throwing, which matters because
  // this stands outside the try block.
  if (!std::filesystem::exists(dataIni, missing)) return lists;
  try {
    const TIniFile ini(dataIni);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const std::string stored = ini.ReadBinary(kCategorySections[i], "content");
      if (stored.empty()) continue;
      TInfoChangeStream stream;
      // A section that does not decode leaves just its own list empty; the loop goes on with the
      // next.
      if (!stream.Convert("", &stored, TInfoChangeStream::kDecode, 0)) continue;
      lists[i] = SplitItems(stream.GetText());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload categories %s: %s\n", dataIni.string().c_str(), error.what());
  }
  // After an exception the lists filled before it are still returned.
  return lists;
}

TUpLoadConfirmForm::TUpLoadConfirmForm(const TPageSession& session, QWidget* parent,
                                       const std::filesystem::path& dataIni)
    : QDialog(parent), Session_(session) {
  setWindowTitle(Text(kUploadConfirmCaption));
  setObjectName("UpLoadConfirmForm");
  UseDialogLook(*this);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  auto* heading = new QLabel(Text("请填写您将上传的歌曲信息："), client);
  heading->setGeometry(16, 10, 300, 22);
  int y = 38;
  // Places a caption at the current height, moves y down 28 for the next row and returns the old
  // height for the field beside it. Seven rows starting at 38 leave y at 234, so the buttons stand
  // at 240 and the client height is 240 + 26 + 12 = 278.
  const auto row = [client, &y](const char* caption) {
    auto* label = new QLabel(Text(caption), client);
    label->setGeometry(16, y, 80, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int top = y;
    y += 28;
    return top;
  };
  const auto edit = [client](int top) {
    auto* e = new TspSkinEdit(client);
    e->setGeometry(100, top, 210, 22);
    e->setMaxLength(100);
    return e;
  };
  const auto combo = [client](int top) {
    auto* c = new QComboBox(client);
    c->setGeometry(100, top, 210, 22);
    return c;
  };
  SongNameEdit = edit(row("歌名："));
  SingerEdit = edit(row("歌手："));
  SpecialEdit = edit(row("专辑："));
  cbRange = combo(row("地区："));
  cbScene = combo(row("场景："));
  cbSource = combo(row("歌曲来源："));
  cbHoliday = combo(row("假日歌曲："));
  OkButton = new TspSkinButton(client);
  OkButton->setText(Text("确定"));
  OkButton->setGeometry(146, y + 6, 76, kButtonHeight);
  CancelButton = new TspSkinButton(client);
  CancelButton->setText(Text("取消"));
  CancelButton->setGeometry(234, y + 6, 76, kButtonHeight);
  // The dialog ends a margin below the buttons under the last row, so they show whole.
  spDynamicSkinForm1->SetClientSize(kClientWidth, y + 6 + kButtonHeight + kBottomMargin);

  std::filesystem::path file = dataIni;
  // A path given by the caller wins; the install folder is used only when there is none.
  if (const std::string install = SessionAppPath(Session_); file.empty() && !install.empty()) {
    file = std::filesystem::path(install) / kUploadCategoryFile;
  }
  // Without a file the lists stay empty.
  const TUploadCategories lists = file.empty() ? TUploadCategories() : ReadUploadCategories(file);
  // File order, not the order on screen, where the holiday box comes last.
  QComboBox* boxes[] = {cbRange, cbHoliday, cbScene, cbSource};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const std::string& item : lists[i]) boxes[i]->addItem(GbkToQString(item));
    Choose(boxes[i], 0);
  }
  for (QWidget* e :
       {static_cast<QWidget*>(SongNameEdit), static_cast<QWidget*>(SingerEdit), static_cast<QWidget*>(SpecialEdit)}) {
    // The filter gives the Enter keys their meaning in the three text fields; see eventFilter.
    e->installEventFilter(this);
  }
  connect(OkButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
  // Centred on the screen, as the dialog always stood.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Half the dialog's size is taken off the screen's centre, so the size has to be set before
    // this.
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TUpLoadConfirmForm::SetSong(const TSongInfo& song) {
  SongNameEdit->setText(GbkToQString(song.Name));
  SingerEdit->setText(GbkToQString(song.Singer));
  SpecialEdit->setText(GbkToQString(song.Album));
  Choose(cbRange, song.Range);
  Choose(cbHoliday, song.Holiday);
  Choose(cbScene, song.Scene);
  Choose(cbSource, song.Source);
}

// Writes only these seven fields; the rest of the record stays as it was.
void TUpLoadConfirmForm::TakeInto(TSongInfo& song) const {
  song.Name = QStringToGbk(SongNameEdit->text());
  song.Singer = QStringToGbk(SingerEdit->text());
  song.Album = QStringToGbk(SpecialEdit->text());
  song.Range = Chosen(cbRange);
  song.Holiday = Chosen(cbHoliday);
  song.Scene = Chosen(cbScene);
  song.Source = Chosen(cbSource);
}

void TUpLoadConfirmForm::OkButtonClick() {
  // The album may stay empty. When name or singer is missing, the dialog stays open after the
  // notice, with the entries kept.
  if (SongNameEdit->text().isEmpty() || SingerEdit->text().isEmpty()) {
    ShowPageMessageBox(Session_, Utf8ToGbk(kIncompleteInfoText), SystemNoticeCaption(), kMessageBoxInformation, this);
    return;
  }
  accept();
}

bool TUpLoadConfirmForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main key and Key_Enter the one on the keypad. Either steps from name to
    // singer to album, and in the album field confirms.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      GuardEvent([this, watched] {
        if (watched == SongNameEdit) {
          SingerEdit->setFocus();
        } else if (watched == SingerEdit) {
          SpecialEdit->setFocus();
        } else {
          OkButtonClick();
        }
      });
      // The key is used up here; passed on, it could also press the dialog's default button and
      // confirm too early.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool ConfirmUploadInfo(TSongInfo& song, const TPageSession& session, QWidget* parent) {
  try {
    TUpLoadConfirmForm form(session, parent ? parent : MainFormWidget());
    // The categories are zeroed in a copy, so a cancelled dialog leaves the caller's record with
    // its own values.
    TSongInfo shown = song;
    shown.Range = shown.Holiday = shown.Scene = shown.Source = 0;
    form.SetSong(shown);
    if (form.exec() != QDialog::Accepted) return false;
    form.TakeInto(song);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload details: %s\n", error.what());
    // To the caller an error looks the same as a cancel.
    return false;
  }
}

}  // namespace yoxa
