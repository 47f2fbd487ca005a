/*
 * Loads, edits and saves the logged-in user's profile on two separate paths. Text fields wait for
 * OK, are gathered in a copy of the user record and go out in one call; a picture choice is
 * prepared, uploaded if it is an own file, and registered at once. PictureTag, PicturePending and
 * PictureUrl carry that choice from BigIconButtonClick through UploadAndRegister, and one local
 * JPEG serves download, upload and display. FormCreate has to run before the picture methods
 * because it sets the local file name and the server path parts. The service answers with a status
 * text, where "000" means success.
 */
#include "shell/login/EditSelfInfoForm.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <cstdio>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/FileDialogs.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SelectPhotoFrm.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/login/LoginWaits.h"
#include "shell/mediaupload/MediaUpload.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

constexpr int kClientWidth = 429;
constexpr int kClientHeight = 421;
// Day zero of the BirthDay number in the user record: 2 is 1 January 1900 and 36526 is 1 January
// 2000. Loading and saving both count from it, so they must change together.
const QDate kDateBase(1899, 12, 30);

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Pads one digit with a zero and cuts longer numbers to their first two digits: 7 gives "07", 123
// gives "12".
std::string TwoDigits(int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() == 1) text = "0" + text;
  return text.substr(0, 2);
}

// The picture of a file, read only within the dialog's limits; null otherwise.
QImage ReadPictureWithLimits(const std::filesystem::path& file) {
  std::error_code error;
  // The size on disk is checked before any decoding, so an empty, missing or oversized file is
  // turned away without being read.
  const auto size = std::filesystem::file_size(file, error);
  if (error || size == 0 || size > kMaxUserPictureBytes) return {};
  QImageReader reader(QString::fromStdString(file.string()));
  // The limit is in megabytes: 4 bytes for each of 4096 x 4096 pixels make 64, plus one to spare,
  // so the largest accepted picture still fits. The setter is static in Qt and therefore applies
  // to every image reader in the process.
  reader.setAllocationLimit(static_cast<int>(4 * kMaxUserPictureSide * kMaxUserPictureSide / (1 << 20)) + 1);
  // Some formats cannot tell their size before decoding and give an invalid one; for those only
  // the allocation limit above applies.
  const QSize side = reader.size();
  if (side.isValid() && (side.width() > kMaxUserPictureSide || side.height() > kMaxUserPictureSide)) return {};
  return reader.read();
}

}  // namespace

// Id "1234567" gives "12" (from 123), "45" (from 4567 / 100) and "1234567.jpg". Leading zeros
// vanish from the file name, since it is built from the number and not from the text.
TUploadPathParts UploadPathParts(const std::string& userId) {
  int64_t n = 0;
  // At most 18 digits reach stoll, which always fit in 64 bits, so it cannot throw. A sign, space
  // or letter leaves n at 0, which gives "00", "00" and "0.jpg".
  if (!userId.empty() && userId.size() < 19 && userId.find_first_not_of("0123456789") == std::string::npos) {
    n = std::stoll(userId);
  }
  return {TwoDigits(n / 10000), TwoDigits((n % 10000) / 100), std::to_string(n) + ".jpg"};
}

TEditSelfInfoForm::TEditSelfInfoForm(TEditSelfInfoSettings settings, QWidget* parent)
    : QDialog(parent), Settings_(std::move(settings)), Window_(this, kEditSelfInfoFormClass) {
  setWindowTitle(Text("个人信息修改"));
  // Window modality blocks only the parent's chain of windows, so other top-level windows such as
  // the player keep taking input while the dialog is open.
  if (parent) setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this, Settings_.Skin);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  const auto label = [client](const char* caption, int x, int y, int w = 70) {
    auto* l = new QLabel(Text(caption), client);
    l->setGeometry(x, y, w, 22);
    return l;
  };
  const auto edit = [client](int x, int y, int w, int maxLength) {
    auto* e = new TspSkinEdit(client);
    e->setGeometry(x, y, w, 22);
    e->setMaxLength(maxLength);
    return e;
  };
  const auto combo = [client](int x, int y, int w) {
    auto* c = new QComboBox(client);
    c->setGeometry(x, y, w, 22);
    return c;
  };

  BigIconImage = new QLabel(client);
  BigIconImage->setGeometry(16, 14, 119, 120);
  BigIconImage->setFrameShape(QFrame::Box);
  BigIconImage->setAlignment(Qt::AlignCenter);
  BigIconImage->setStyleSheet(QStringLiteral("background: white;"));
  BigIconButton = new TspSkinButton(client);
  BigIconButton->setText(Text("默认图片"));
  BigIconButton->setGeometry(16, 142, 56, 22);
  SelPicButton = new TspSkinButton(client);
  SelPicButton->setText(Text("上传图片"));
  SelPicButton->setGeometry(79, 142, 56, 22);
  label("(118像素*118像素)", 16, 168, 120);

  int y = 14;
  label("昵    称：", 150, y);
  NickNameEdit = edit(222, y, 190, 32);
  y += 30;
  label("性    别：", 150, y);
  SexComboBox = combo(222, y, 70);
  // The order matters: FillControls and OkButtonClick treat index 1 as Gender 1 and index 0 as
  // Gender 0.
  SexComboBox->addItems({Text("男"), Text("女")});
  y += 30;
  label("生    日：", 150, y);
  BirthDateEdit = new QDateEdit(client);
  BirthDateEdit->setGeometry(222, y, 110, 22);
  BirthDateEdit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  // FillControls also reads this minimum to decide whether a stored birthday can be shown.
  BirthDateEdit->setMinimumDate(QDate(1900, 1, 1));
  y += 30;
  label("省    份：", 150, y);
  StateComboBox = combo(222, y, 90);
  CityComboBox = combo(318, y, 94);
  y += 30;
  label("身    高：", 150, y);
  StatureEdit = edit(222, y, 50, 3);
  label("体    重：", 290, y);
  AvoirdupoisEdit = edit(362, y, 50, 4);
  y += 30;
  label("血    型：", 150, y);
  BloodTypeComboBox = combo(222, y, 90);
  // The record stores the blood type as this very text, and FillControls finds it again with
  // findText. Changing a caption would leave profiles saved with the old one without a selection.
  BloodTypeComboBox->addItems({Text("A型"), Text("B型"), Text("AB型"), Text("O型"), Text("其他")});
  // The full-width rows start below the picture's size label, which ends at 190. With the 84-pixel
  // memo at 284 the last row ends at 368, above the buttons at 386.
  y = 194;
  label("E - Mail：", 16, y);
  EmailEdit = edit(88, y, 324, 255);
  y += 30;
  label("喜欢的音乐：", 16, y, 72);
  FavorMusicEdit = edit(88, y, 324, 255);
  y += 30;
  label("喜欢的歌手：", 16, y, 72);
  FavorActorEdit = edit(88, y, 324, 255);
  y += 30;
  label("个人说明：", 16, y);
  DescriptionMemo = new QPlainTextEdit(client);
  DescriptionMemo->setGeometry(88, y, 324, 84);
  OkButton = new TspSkinButton(client);
  OkButton->setText(Text("确定"));
  OkButton->setGeometry(250, 386, 76, 26);
  CancelButton = new TspSkinButton(client);
  CancelButton->setText(Text("取消"));
  CancelButton->setGeometry(336, 386, 76, 26);
  spDynamicSkinForm1->SetClientSize(kClientWidth, kClientHeight);

  StatureEdit->installEventFilter(this);
  AvoirdupoisEdit->installEventFilter(this);
  connect(DescriptionMemo, &QPlainTextEdit::textChanged, this, [this] {
    // The service keeps at most 255 characters of the description.
    const QString text = DescriptionMemo->toPlainText();
    // setPlainText raises textChanged again; the shortened text then has exactly 255 characters,
    // so the nested call changes nothing and the recursion ends.
    if (text.size() > 255) DescriptionMemo->setPlainText(text.left(255));
  });
  connect(StateComboBox, &QComboBox::currentIndexChanged, this, [this] { StateComboBoxChange(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkButtonClick(); }); });
  // Cancelling drops only the unsaved fields. A picture registered earlier in this dialog stays
  // registered, and Changed keeps its value.
  connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(BigIconButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { BigIconButtonClick(1); }); });
  connect(SelPicButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { BigIconButtonClick(2); }); });
  // Comes last because it fills the controls and may show a message over the dialog, so every
  // control has to exist by now.
  FormCreate();
}

// An agent named in the settings wins over the session's; one of the two must be set.
TCustomCommAgent& TEditSelfInfoForm::Agent() const {
  return Settings_.Agent ? *Settings_.Agent : *Settings_.Session.Agent;
}

void TEditSelfInfoForm::Notice(const char* utf8) {
  ShowMessageBox(Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation, this);
}

void TEditSelfInfoForm::FormCreate() {
  // Adding the first item to an empty combo box selects it, which would run StateComboBoxChange
  // during filling. Signals stay blocked until the selection is back at -1.
  StateComboBox->blockSignals(true);
  StateComboBox->clear();
  for (const TCodeName& province : Provinces()) {
    StateComboBox->addItem(GbkToQString(province.Name), QString::fromStdString(province.Code));
  }
  StateComboBox->setCurrentIndex(-1);
  StateComboBox->blockSignals(false);
  PathParts = UploadPathParts(User().Id);
  LocalPictureFile = std::filesystem::path(SessionAppPath(Settings_.Session)) / kLocalPictureFile;

  // The flag lives in the user record, not in the dialog, so later openings skip the request.
  // After a failure it stays false: the dialog still opens with what the record holds, and the
  // next opening asks again.
  if (!User().ProfileLoaded) {
    std::string status;
    TCustomCommAgent& agent = Agent();
    CallWithMessages<int>([&] {
      agent.GetSelfInfo(User(), status);
      return 0;
    });
    if (status == "000") {
      User().ProfileLoaded = true;
    } else {
      Notice(kProfileLoadFailedText);
    }
  }
  if (!User().PictureUrl.empty()) {
    std::error_code ignored;
    // The file from an earlier opening goes first. If the download then fails before writing
    // anything, ShowLocalPicture finds no file and leaves the picture box empty instead of showing
    // an outdated picture.
    std::filesystem::remove(LocalPictureFile, ignored);
    const std::string url = User().PictureUrl;
    const std::filesystem::path file = LocalPictureFile;
    try {
      CallWithMessages<int>([url, file] {
        THttpClient http;
        http.SetMaxBodyBytes(kMaxUserPictureBytes);
        ForceDirectories(file.parent_path());
        http.DownloadToFile(url, file);
        return 0;
      });
    } catch (const std::exception& error) {
      std::fprintf(stderr, "profile picture: %s\n", error.what());
    }
  }
  FillControls();
}

void TEditSelfInfoForm::FillControls() {
  const TUserInfo& user = User();
  setWindowTitle(GbkToQString(user.LoginName) + Text("个人信息修改"));
  NickNameEdit->setText(GbkToQString(user.NickName));
  SexComboBox->setCurrentIndex(user.Gender == 1 ? 1 : 0);
  // The cast drops any fraction of a day. Zero, negative numbers and dates before the field's
  // minimum are not taken from the record.
  const QDate birthDay = kDateBase.addDays(static_cast<qint64>(user.BirthDay));
  BirthDateEdit->setDate(
      user.BirthDay > 0 && birthDay >= BirthDateEdit->minimumDate() ? birthDay : QDate::currentDate().addDays(-25));
  StateComboBox->setCurrentIndex(StateComboBox->findData(GbkToQString(user.State)));
  // Called directly because the signal fires only when the index changes: an unknown province
  // leaves it at -1 and raises nothing. The city has to be selected afterwards, since this call
  // empties and refills its list.
  StateComboBoxChange();
  CityComboBox->setCurrentIndex(CityComboBox->findData(GbkToQString(user.City)));
  StatureEdit->setText(GbkToQString(user.Stature));
  EmailEdit->setText(GbkToQString(user.EMail));
  AvoirdupoisEdit->setText(GbkToQString(user.Avoirdupois));
  BloodTypeComboBox->setCurrentIndex(BloodTypeComboBox->findText(GbkToQString(user.BloodType)));
  FavorMusicEdit->setText(GbkToQString(user.FavorMusic));
  FavorActorEdit->setText(GbkToQString(user.FavorActor));
  DescriptionMemo->setPlainText(GbkToQString(user.Description));
  // Without a picture address nothing was downloaded or removed, so a file still lying at the
  // local path may be an old one and is not shown.
  if (!user.PictureUrl.empty()) ShowLocalPicture();
}

// Rebuilds the city list for the selected province; with no province it stays empty, and
// OkButtonClick then saves "0" as the city.
void TEditSelfInfoForm::StateComboBoxChange() {
  CityComboBox->clear();
  if (StateComboBox->currentIndex() < 0) return;
  const std::string province = StateComboBox->currentData().toString().toStdString();
  for (const TCityRow& city : Cities()) {
    if (city.ProvinceCode == province) {
      CityComboBox->addItem(GbkToQString(city.Name), QString::fromStdString(city.CityCode));
    }
  }
}

bool TEditSelfInfoForm::eventFilter(QObject* watched, QEvent* event) {
  // Keys without text, such as the arrows, pass through, as do backspace and the digits 0 to 9.
  // The test below 128 shuts out digits of other scripts, which isDigit accepts. A typed "x"
  // becomes "0", while other control characters are swallowed and insert nothing.
  if ((watched == StatureEdit || watched == AvoirdupoisEdit) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Height and weight are numbers: any other character typed enters "0".
    if (!text.isEmpty() && text != QStringLiteral("\b") &&
        !(text.size() == 1 && text[0].isDigit() && text[0].unicode() < 128)) {
      if (text[0].isPrint()) static_cast<QLineEdit*>(watched)->insert(QStringLiteral("0"));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TEditSelfInfoForm::OkButtonClick() {
  if (NickNameEdit->text().trimmed().isEmpty()) {
    ShowMessageBox(Utf8ToGbk(kEmptyNickNameText), "", kMessageBoxOkButton, this);
    return;
  }
  // Starting from a copy sends the fields this dialog does not edit along unchanged, and keeps
  // half-collected input out of the shared record.
  TUserInfo changed = User();
  // Free text gets its quotes converted as well as its encoding; the e-mail address below is only
  // re-encoded.
  const auto typed = [](const QString& text) { return ToFullWidthQuotes(QStringToGbk(text)); };
  changed.NickName = typed(NickNameEdit->text());
  changed.Stature = typed(StatureEdit->text());
  changed.Avoirdupois = typed(AvoirdupoisEdit->text());
  changed.BloodType = typed(BloodTypeComboBox->currentText());
  changed.FavorMusic = typed(FavorMusicEdit->text());
  changed.FavorActor = typed(FavorActorEdit->text());
  changed.Description = typed(DescriptionMemo->toPlainText());
  changed.EMail = QStringToGbk(EmailEdit->text());
  if (SexComboBox->currentIndex() >= 0) changed.Gender = SexComboBox->currentIndex() == 1 ? 1 : 0;
  changed.BirthDay = static_cast<double>(kDateBase.daysTo(BirthDateEdit->date()));
  changed.State = StateComboBox->currentIndex() >= 0 ? StateComboBox->currentData().toString().toStdString() : "0";
  changed.City = CityComboBox->currentIndex() >= 0 ? CityComboBox->currentData().toString().toStdString() : "0";
  std::string status;
  TCustomCommAgent& agent = Agent();
  CallWithMessages<int>([&] {
    agent.UpdateSelfInfo(changed, User(), status);
    return 0;
  });
  if (status == "000") {
    Changed = true;
    accept();
    return;
  }
  // The dialog stays open with everything typed, so the user can press OK again.
  Notice(kProfileSaveFailedText);
}

// Reads the source completely before writing, and encodes the JPEG in memory first, so a picture
// that cannot be decoded or encoded leaves the existing local file untouched.
bool TEditSelfInfoForm::PreparePicture(const std::string& source) {
  const QImage picture = ReadPictureWithLimits(source);
  if (picture.isNull()) {
    std::fprintf(stderr, "profile picture: %s is no picture the dialog reads\n", source.c_str());
    return false;
  }
  QImage square(kUserPictureSide, kUserPictureSide, QImage::Format_RGB32);
  // JPEG has no transparency, so see-through parts of an icon or PNG come out white. The picture
  // is stretched to the square without keeping its proportions: 200 x 100 becomes 120 x 120.
  square.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(square.rect(), picture);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!square.save(&buffer, "JPEG", 90)) return false;
  try {
    ForceDirectories(LocalPictureFile.parent_path());
    WriteFileAtomically(LocalPictureFile, std::string_view(jpeg.constData(), static_cast<size_t>(jpeg.size())));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "profile picture: %s\n", error.what());
    return false;
  }
  return true;
}

void TEditSelfInfoForm::BigIconButtonClick(int tag) {
  // Clears what an earlier failed attempt left behind, so that its address is not registered with
  // this choice.
  PictureTag = 0;
  PicturePending = false;
  std::string source;
  if (tag == 2) {
    if (Settings_.ChooseOwnFile) {
      source = Settings_.ChooseOwnFile();
    } else {
      // The formats the client decodes (no WMF or EMF); JPEG preselected.
      source = ChooseFile(this, TFileDialogRequest::Open(
                                    QStringLiteral("*.bmp (*.bmp);;*.ico (*.ico);;*.jpg (*.jpg);;*.jpeg (*.jpeg)"),
                                    QStringLiteral("*.jpg (*.jpg)")))
                   .toStdString();
    }
  } else {
    std::string file, url;
    bool chosen = false;
    if (Settings_.ChooseDefaultPicture) {
      chosen = Settings_.ChooseDefaultPicture(file, url);
    } else {
      ShowWaitHint(Utf8ToGbk("正在载入图片信息，请稍候..."), true);
      TSelectPhotoForm picker(this);
      picker.AppFolder = SessionAppPath(Settings_.Session);
      picker.SetName = kUserPictureSet;
      if (Settings_.Player) picker.PlayerWindow = Settings_.Player->PlayerWindow();
      picker.ThumbHeight = 38;
      picker.PreviewSize = 118;
      picker.CurrentUrl = User().PictureUrl;
      picker.LoadPictureSet();
      CloseWaitHint();
      chosen = picker.exec() == QDialog::Accepted;
      file = picker.ChosenFile;
      url = picker.ChosenUrl;
    }
    if (chosen && !file.empty()) {
      source = file;
      PictureUrl = url;
      // A default picture already has an address on the service's side, so it is marked ready to
      // register and UploadAndRegister skips the upload.
      PicturePending = true;
    }
  }
  Changed = true;
  if (source.empty() || !PreparePicture(source)) return;
  PictureTag = tag;
  ShowWaitHint(Utf8ToGbk("正在提交图片数据，请稍候..."), true);
  try {
    UploadAndRegister();
  } catch (...) {
    CloseWaitHint();
    throw;
  }
  CloseWaitHint();
  // The flag is cleared only once the service has accepted the address. After a failed upload or
  // registration it is still set, and the box keeps the picture it showed before.
  if (!PicturePending) ShowLocalPicture();
}

void TEditSelfInfoForm::UploadAndRegister() {
  if (PictureTag == 2) {
    // Set before the upload so that a failure leaves it standing, which tells BigIconButtonClick
    // not to show the new picture.
    PicturePending = true;
    if (!UploadPicture()) return;
    PictureUrl = MediaFileAddress(MediaSettings(), UserPictureServerPath());
    // The file is on the server now; what remains is the same registration step a default picture
    // takes.
    PictureTag = 0;
  }
  if (!PicturePending) return;
  TCustomCommAgent& agent = Agent();
  const std::string url = PictureUrl;
  const std::string status = CallWithMessages<std::string>([&agent, url] { return agent.SetUserPicture(url); });
  if (status == "000") {
    // The shared record takes the new address only after the service accepted it.
    User().PictureUrl = PictureUrl;
    PicturePending = false;
  } else {
    Notice(kPictureRegisterFailedText);
  }
}

// Used both for the upload and for building the address that is registered, so the two name the
// same server.
TMediaUploadSettings TEditSelfInfoForm::MediaSettings() const {
  TMediaUploadSettings media;
  media.Agent = &Agent();
  media.FtpHost = Settings_.FtpHost;
  media.FtpPort = Settings_.FtpPort;
  UseConfiguredMediaServerUnlessNamed(media, ServerConfig);
  media.UserId = User().Id;
  media.TimeoutMs = Settings_.UploadTimeoutMs;
  return media;
}

// For id "1234567" this is "/uploadimg/user/12/45/1234567.jpg". It depends on the id alone, so
// each own picture of a user goes to the same path.
std::string TEditSelfInfoForm::UserPictureServerPath() const {
  return std::string("/uploadimg/") + kUserPictureSet + "/" + PathParts.First + "/" + PathParts.Second + "/" +
         PathParts.FileName;
}

bool TEditSelfInfoForm::UploadPicture() {
  const TMediaUploadSettings media = MediaSettings();
  const std::string path = UserPictureServerPath();
  const std::optional<std::string> bytes = TryReadWholeFile(LocalPictureFile);
  // If the local file cannot be read, no upload is tried, and the user gets the same notice as for
  // a failed transfer.
  const bool uploaded = bytes && CallWithMessages<TMediaUploadResult>([&] {
                                   return UploadToMediaServer(media, path, *bytes);
                                 }) == TMediaUploadResult::Done;
  if (!uploaded) Notice(kPictureUploadFailedText);
  return uploaded;
}

// Besides filling the box, hands the decoded picture to the shared user record and tells the chat.
// This also happens while the dialog opens, when a downloaded picture is readable.
void TEditSelfInfoForm::ShowLocalPicture() {
  const QImage picture = ReadPictureWithLimits(LocalPictureFile);
  if (picture.isNull()) return;
  const QImage shown =
      picture.scaled(BigIconImage->size() - QSize(2, 2), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  BigIconImage->setPixmap(QPixmap::fromImage(shown));
  // A new picture object is put in place rather than changing the image inside the old one. It
  // gets the full picture, not the copy scaled for the box.
  User().Picture = NewPicture();
  User().Picture->Image = picture;
  if (Settings_.RefreshOwnPicture) Settings_.RefreshOwnPicture();
}

std::intptr_t TEditSelfInfoForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  // The Cancel button is left alone, so the dialog can still be closed while the others are
  // disabled.
  if (msg == UM_DISABLEFORM || msg == UM_ENABLEFORM) {
    const bool enable = msg == UM_ENABLEFORM;
    BigIconButton->setEnabled(enable);
    SelPicButton->setEnabled(enable);
    OkButton->setEnabled(enable);
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

bool ShowEditSelfInfo(TEditSelfInfoSettings settings) {
  ShowWaitHint(Utf8ToGbk("正在载入个人信息，请稍候..."), true);
  std::unique_ptr<TEditSelfInfoForm> form;
  // The constructor itself loads the profile and the picture, so the wait hint has to cover it and
  // must also be closed when it throws.
  try {
    form = std::make_unique<TEditSelfInfoForm>(std::move(settings), MainFormWidget());
  } catch (...) {
    CloseWaitHint();
    throw;
  }
  CloseWaitHint();
  form->exec();
  return form->Changed;
}

}  // namespace yoxa
