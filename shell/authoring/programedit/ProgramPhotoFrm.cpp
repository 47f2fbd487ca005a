/*
 * Lets the user replace a program's big or small icon with a default picture or a local file, and
 * registers the pair of addresses for the program. ChoosePicture drives it: it gets a source,
 * writes it as the icon's JPEG work file, sets a mark and calls UpLoadIconButtonClick, which
 * uploads only for marks 3 and 4 and then sends the pair. PictureChanged carries the outcome back:
 * if it is still true after that call, a step did not complete and the new picture is not shown.
 * Upload paths come from PathParts, which SetProgramId fills together with the id.
 */
#include "shell/authoring/programedit/ProgramPhotoFrm.h"

#include <QBuffer>
#include <QGroupBox>
#include <QLabel>

#include "platform/FileUtils.h"
#include "platform/MessageWaits.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/FileDialogs.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SelectPhotoFrm.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Pads a single digit and cuts longer numbers to their first two characters: 5 gives "05", 45
// stays "45", 123 gives "12". Different numbers can therefore share a folder name.
std::string TwoCharacters(int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() == 1) text = "0" + text;
  return text.substr(0, 2);
}

// A null image stands for every refusal here: a file that cannot be read, is empty, exceeds
// kMaxPictureFileBytes or does not decode. Callers test isNull() and need no exception handling
// for a bad picture.
QImage ReadPicture(const std::string& file) {
  const std::optional<std::string> bytes = TryReadWholeFile(file);
  if (!bytes || bytes->empty() || bytes->size() > kMaxPictureFileBytes) return {};
  try {
    return DecodePicture(*bytes, false, file);
  } catch (const std::exception&) {
    return {};
  }
}

// The tag is stored as a dynamic property, which the click handler reads back to tell the four
// picture buttons apart. The close button gets 0 and has its own handler.
TspSkinButton* Button(QWidget* parent, const char* caption, int tag, int x, int y) {
  auto* button = new TspSkinButton(parent);
  button->setText(Q(caption));
  button->setProperty("tag", tag);
  button->setGeometry(x, y, 70, 24);
  return button;
}

// One icon's column of the group: its caption, its picture (a square of
// `size` pixels) and below them its two buttons, default picture and upload.
struct TIconColumn {
  QLabel* Image;
  TspSkinButton* DefaultButton;
  TspSkinButton* UploadButton;
};
// The group owns the widgets through Qt's parent link, so the returned pointers are for access
// only. The second button starts 74 pixels after the first, which leaves a gap of 4 beside its
// width of 70.
TIconColumn AddIconColumn(QWidget* group, const char* caption, int x, int captionWidth, int size, int defaultTag,
                          int uploadTag) {
  auto* label = new QLabel(Q(caption), group);
  label->setGeometry(x, 20, captionWidth, 20);
  auto* image = new QLabel(group);
  image->setGeometry(x, 42, size, size);
  image->setFrameShape(QFrame::Box);
  image->setScaledContents(true);
  return {image, Button(group, "默认图片", defaultTag, x, 140), Button(group, "上传图片", uploadTag, x + 74, 140)};
}

}  // namespace

// For id "1234567", n / 10000 is 123, cut to "12"; n % 10000 is 4567, whose hundreds give "45";
// the file is "1234567.jpg". An id that is empty, holds a non-digit or has 19 or more characters
// leaves n at 0, which gives "00", "00" and "0.jpg".
TPicturePathParts PicturePathParts(const std::string& programId) {
  int64_t n = 0;
  // The limit of 18 digits keeps std::stoll within int64_t, so it cannot throw out_of_range, and
  // the digit check rules out invalid_argument.
  if (!programId.empty() && programId.size() < 19 && programId.find_first_not_of("0123456789") == std::string::npos) {
    n = std::stoll(programId);
  }
  return {TwoCharacters(n / 10000), TwoCharacters((n % 10000) / 100), std::to_string(n) + ".jpg"};
}

std::string IconServerPath(const std::string& set, const TPicturePathParts& parts) {
  return "/uploadimg/" + set + "/" + parts.FolderA + "/" + parts.FolderB + "/" + parts.FileName;
}

bool MakeIconJpeg(const std::string& sourceFile, const std::string& targetFile) {
  const QImage source = ReadPicture(sourceFile);
  if (source.isNull()) return false;
  // JPEG stores no alpha channel, so the picture is brought to plain RGB before scaling. The
  // aspect ratio is ignored: a 240 x 120 source is squeezed to half its width.
  const QImage icon = source.convertToFormat(QImage::Format_RGB32)
                          .scaled(kProgramIconSide, kProgramIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The JPEG is encoded in memory first, so a failing encoder leaves the target file untouched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!icon.save(&buffer, "JPEG")) return false;
  try {
    WriteFileAtomically(targetFile, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "program icon %s: %s\n", targetFile.c_str(), error.what());
    return false;
  }
  return true;
}

TProgramPhotoForm::TProgramPhotoForm(const TPageSession& session, QWidget* parent, TProgramPhotoSettings settings)
    : QDialog(parent), Session_(session), Settings_(std::move(settings)), Window_(this, "TProgramPhotoForm") {
  setWindowTitle(Q("节目图片室"));
  if (parent != nullptr) setWindowModality(Qt::WindowModal);
  // The agent and user always come from the session and replace whatever the caller put into
  // Settings.Upload; the media server is filled in after them.
  Settings_.Upload.Agent = Session_.Agent;
  Settings_.Upload.UserId = SessionUser(Session_).Id;
  UseConfiguredMediaServerUnlessNamed(Settings_.Upload, ServerConfig);
  const std::string app = SessionAppPath(Session_);
  // The work file names are fixed and hold no program id, so the icons of the next program
  // overwrite those of the last one.
  BigPictureFile = app + "Data/EditorOption/ProgramBig123321.jpg";
  SmallPictureFile = app + "Data/EditorOption/ProgramSmall123321.jpg";
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetClientSize(330, 230);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  IconGroup = new QGroupBox(Q("图标选择"), client);
  IconGroup->setGeometry(8, 6, 314, 180);
  const TIconColumn big = AddIconColumn(IconGroup, "大图标(88像素*88像素)", 10, 150, 88, 1, 3);
  BigIconImage = big.Image;
  BigIconButton = big.DefaultButton;
  SelPicButton = big.UploadButton;
  const TIconColumn small = AddIconColumn(IconGroup, "小图标(45像素*45像素)", 165, 145, 45, 2, 4);
  SmallIconImage = small.Image;
  SmallIconButton = small.DefaultButton;
  SelsPicButton = small.UploadButton;
  // The handler reads the tag at the time of the click, so the numbers passed to AddIconColumn
  // above must match the cases in ChoosePicture.
  for (TspSkinButton* button : {BigIconButton, SelPicButton, SmallIconButton, SelsPicButton}) {
    QObject::connect(button, &QPushButton::clicked, this,
                     [this, button] { GuardEvent([&] { ChoosePicture(button->property("tag").toInt()); }); });
  }
  CloseButton = Button(client, "关  闭", 0, 252, 196);
  QObject::connect(CloseButton, &QPushButton::clicked, this, [this] { accept(); });
}

TProgramPhotoForm::~TProgramPhotoForm() = default;

// The player window is enabled again each time the dialog is shown, after the base class has
// handled the event, so that it stays usable beside this dialog.
void TProgramPhotoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* player = Settings_.Player ? Settings_.Player->PlayerWindow() : nullptr) player->setEnabled(true);
}

int TProgramPhotoForm::Tell(const char* utf8) {
  return ShowPageMessageBox(Session_, Utf8ToGbk(utf8), Utf8ToGbk("系统提示信息"), 64, this);
}

// Id and path parts must change together: the parts decide where an upload lands, the id which
// program the addresses are registered for. Assigning EditedProgramId directly would leave the old
// path in force.
void TProgramPhotoForm::SetProgramId(const std::string& programId) {
  EditedProgramId = programId;
  PathParts = PicturePathParts(programId);
}

// An unreadable file leaves the box with the picture it had.
void TProgramPhotoForm::ShowPictureFile(QLabel* box, const std::string& file) {
  const QImage picture = ReadPicture(file);
  if (picture.isNull()) return;
  box->setPixmap(QPixmap::fromImage(picture.scaled(box->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// The two icons load independently. An empty address, a failed download or a failed write skips
// that icon alone and keeps its box as it was.
void TProgramPhotoForm::LoadCurrentPictures() {
  const auto load = [this](const std::string& url, const std::string& file, QLabel* box) {
    if (url.empty()) return;
    const std::optional<std::string> bytes =
        CallWithMessages<std::optional<std::string>>([url] { return FetchPictureSetFile(url, kMaxPictureFileBytes); });
    if (!bytes) return;
    try {
      WriteFileAtomically(file, *bytes);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "program icon %s: %s\n", file.c_str(), error.what());
      return;
    }
    ShowPictureFile(box, file);
  };
  load(BigPictureUrl, BigPictureFile, BigIconImage);
  load(SmallPictureUrl, SmallPictureFile, SmallIconImage);
}

void TProgramPhotoForm::ChoosePicture(int tag) {
  // A failed upload leaves its mark set. Without this reset, a later choice for the other icon
  // would upload the earlier one as well.
  BigMark_ = 0;
  SmallMark_ = 0;
  PictureChanged = false;
  const bool big = tag == 1 || tag == 3;
  std::string source;
  if (tag == 3 || tag == 4) {
    if (Settings_.ChooseFile) {
      source = Settings_.ChooseFile();
    } else {
      // ".wmf" and ".emf" have no reader here.
      source = QStringToGbk(ChooseFile(
          this, TFileDialogRequest::Open(Q("*.jpg (*.jpg);;*.jpeg (*.jpeg);;*.bmp (*.bmp);;*.ico (*.ico)"))));
    }
    if (source.empty()) return;
  } else {
    std::string file;
    std::string url;
    // Tags 1 and 3 mean the big icon, 2 and 4 the small one; only 1 and 2 come through this
    // branch, which picks from the service's set.
    const std::string set = big ? kBigPictureSet : kSmallPictureSet;
    bool chosen = false;
    if (Settings_.ChooseDefaultPicture) {
      chosen = Settings_.ChooseDefaultPicture(set, big ? BigPictureUrl : SmallPictureUrl, file, url);
    } else {
      ShowWaitHint(Utf8ToGbk("正在载入图片信息，请稍候..."), true);
      TSelectPhotoForm picker(this);
      // The picker lives on the stack, so the member pointer is valid only inside this block and
      // is cleared before the block ends.
      SelectPhotoForm = &picker;
      picker.ThumbWidth = 38;
      picker.ThumbHeight = 38;
      picker.PreviewSize = big ? 88 : 38;
      picker.SetName = set;
      if (Settings_.Player) picker.PlayerWindow = Settings_.Player->PlayerWindow();
      picker.CurrentUrl = big ? BigPictureUrl : SmallPictureUrl;
      // Size, set name and current address have to be in place before the set is loaded. The wait
      // hint covers the loading only and is closed before the modal picker opens.
      picker.LoadPictureSet();
      CloseWaitHint();
      chosen = picker.exec() == QDialog::Accepted && !picker.ChosenFile.empty();
      file = picker.ChosenFile;
      url = picker.ChosenUrl;
      SelectPhotoForm = nullptr;
    }
    if (!chosen) return;
    source = file;
    (big ? BigPictureUrl : SmallPictureUrl) = url;
    // A default picture already has an address on the service, so nothing is uploaded for it; this
    // flag alone makes UpLoadIconButtonClick go on to register the pair.
    PictureChanged = true;
  }
  if (source.empty()) return;
  const std::string& target = big ? BigPictureFile : SmallPictureFile;
  // The work file is written before the mark is set, because the upload reads that file. For a
  // default picture it serves the display below.
  if (!MakeIconJpeg(source, target)) return;
  (big ? BigMark_ : SmallMark_) = tag;
  ShowWaitHint(Utf8ToGbk("正在提交图片数据，请稍候..."), true);
  UpLoadIconButtonClick();
  CloseWaitHint();
  // The flag is false here once the pair is registered and stored, or when the program has no id
  // yet. Otherwise the box keeps its old picture.
  if (PictureChanged) return;
  ShowPictureFile(big ? BigIconImage : SmallIconImage, target);
}

// An unreadable local file and a failed upload end alike: the user gets one message and the caller
// gets false. The lambda borrows the locals by reference, so they must outlive the call.
bool TProgramPhotoForm::FtpPutPicture(const std::string& set, const std::string& localFile) {
  const std::optional<std::string> bytes = TryReadWholeFile(localFile);
  TMediaUploadResult result = TMediaUploadResult::Failed;
  if (bytes) {
    const TMediaUploadSettings settings = Settings_.Upload;
    const std::string path = IconServerPath(set, PathParts);
    // Each upload has its own time limit; a "-1" of request 506 makes no connection.
    result = CallWithMessages<TMediaUploadResult>(
        [&settings, &path, &bytes] { return UploadToMediaServer(settings, path, *bytes); });
  }
  if (result == TMediaUploadResult::Done) return true;
  Tell("提交文件失败，请检查网络是否正常");
  return false;
}

void TProgramPhotoForm::UpLoadIconButtonClick() {
  if (BigMark_ == 3) {
    // The flag is raised before the upload so that a failure leaves it true for ChoosePicture. The
    // address is replaced only after success, so a failed upload keeps the old one.
    PictureChanged = true;
    if (!FtpPutPicture(kBigPictureSet, BigPictureFile)) return;
    BigMark_ = 0;
    BigPictureUrl = MediaFileAddress(Settings_.Upload, IconServerPath(kBigPictureSet, PathParts));
  }
  if (SmallMark_ == 4) {
    PictureChanged = true;
    if (!FtpPutPicture(kSmallPictureSet, SmallPictureFile)) return;
    SmallMark_ = 0;
    SmallPictureUrl = MediaFileAddress(Settings_.Upload, IconServerPath(kSmallPictureSet, PathParts));
  }
  if (!PictureChanged) return;
  if (EditedProgramId.empty()) {
    // The editor registers the pair when it publishes the new program.
    PictureChanged = false;
    return;
  }
  TCustomCommAgent* agent = Session_.Agent;
  if (agent == nullptr) return;
  // The order is big, then small, and both are sent even when one icon changed, so the unchanged
  // address has to be in its member already.
  const std::string pair = BigPictureUrl + "|" + SmallPictureUrl;
  const std::string programId = EditedProgramId;
  const std::string status =
      CallWithMessages<std::string>([agent, programId, pair] { return agent->SetProgramPicture(programId, pair); });
  if (status != "000") {
    Tell("上传数据失败，可能网络断连");
    return;
  }
  const std::string userId = SessionUser(Session_).Id;
  // The store is locked only after the request has returned, so no other user of the lock waits
  // for the network.
  std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
  const auto programs = SessionOwnPrograms(Session_);
  TCommonInfoNode* record = nullptr;
  // A record's key is the id of the user's program list followed by the program id. If no record
  // is found, PictureChanged stays true although the server has accepted the pair.
  if (programs && programs->FindById(programs->GetProgramInfoList(userId)->GetId() + EditedProgramId, record) &&
      record != nullptr) {
    record->SetAttr("PictureUrl", pair);
    PictureChanged = false;
  }
}

std::intptr_t TProgramPhotoForm::HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) {
  // Only the icon group is switched. The close button sits outside it and is not affected.
  if (msg == UM_DISABLEFORM || msg == UM_ENABLEFORM) IconGroup->setEnabled(msg == UM_ENABLEFORM);
  return 0;
}

}  // namespace yoxa
