#pragma once
// The profile dialog: the logged-in user's own nickname, gender, birthday,
// province and city, height, weight, blood type, e-mail, favourites,
// description and picture. The picture is one of the service's default
// pictures or an own file, which is scaled to 120 x 120, stored as JPEG,
// uploaded by FTP to the media server and registered with the service.
#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Messages.h"
#include "shell/controls/SkinForm.h"
#include "shell/mediaupload/MediaUpload.h"
#include "shell/pages/PageServices.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;

namespace yoxa {

class TCustomCommAgent;
class TspSkinButton;
class TspSkinEdit;

inline constexpr const char* kEditSelfInfoFormClass = "TEditSelfInfoForm";
inline constexpr const char* kProfileLoadFailedText = "获取用户数据失败，请检查网络是否断连！";
inline constexpr const char* kProfileSaveFailedText = "因为网络传输出现问题，您的提交请求失败！";
inline constexpr const char* kPictureRegisterFailedText = "上传数据失败，可能网络断连！";
inline constexpr const char* kPictureUploadFailedText = "提交文件失败，请检查网络是否正常！";
inline constexpr const char* kEmptyNickNameText = "昵称不能为空";
inline constexpr const char* kUserPictureSet = "user";
inline constexpr const char* kLocalPictureFile = "Data/EditorOption/UserBig123321.jpg";
// A transfer that hangs this long is cut off.
inline constexpr int kPictureUploadTimeoutMs = 120'000;
// What the dialog accepts of a picture from outside: a downloaded picture and
// a chosen file are read only up to these sizes.
inline constexpr std::size_t kMaxUserPictureBytes = 8u << 20;
inline constexpr int kMaxUserPictureSide = 4096;
inline constexpr int kUserPictureSide = 120;

// The folder parts and file name of the user's uploaded picture: the id n
// (0 when it is no number) gives n div 10,000 and (n mod 10,000) div 100, each
// as two digits, and n + ".jpg".
struct TUploadPathParts {
  std::string First, Second, FileName;
};
TUploadPathParts UploadPathParts(const std::string& userId);

struct TEditSelfInfoSettings {
  // The session whose user the dialog edits; without a user: the client's own.
  TPageSession Session;
  TCustomCommAgent* Agent = nullptr;  // null: the session's
  // The media server; an empty host: FtpHost and FtpPort.
  std::string FtpHost;
  int32_t FtpPort = 21;
  int UploadTimeoutMs = kPictureUploadTimeoutMs;
  // The file dialog (empty text: cancelled); empty: the system's.
  std::function<std::string()> ChooseOwnFile;
  // The default-picture picker: false when cancelled, else its local file and
  // address; empty: the picker of the set "user".
  std::function<bool(std::string& file, std::string& url)> ChooseDefaultPicture;
  // Tells the chat of the user's new picture; empty: nothing to tell.
  std::function<void()> RefreshOwnPicture;
  // The player window, which stays usable beside the default-picture picker
  // (null: none).
  IPlayerService* Player = nullptr;
  // The dialog's skin (the client's: the main data module's "Dialog.ini");
  // null: the kit's dialog skin.
  const TSkinData* Skin = nullptr;
};

class TEditSelfInfoForm final : public QDialog, public TMessageTarget {
 public:
  explicit TEditSelfInfoForm(TEditSelfInfoSettings settings = {}, QWidget* parent = nullptr);
  HWND Handle() const { return Window_.Handle(); }

  // Handlers (a call from code acts as the user's action).
  void FormCreate();
  void StateComboBoxChange();
  void OkButtonClick();
  // tag 1: a default picture, 2: an own file.
  void BigIconButtonClick(int tag);
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  bool Changed = false;
  std::filesystem::path LocalPictureFile;
  TUploadPathParts PathParts;
  std::string PictureUrl;
  bool PicturePending = false;
  int PictureTag = 0;

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QLabel* BigIconImage = nullptr;
  TspSkinButton* BigIconButton = nullptr;
  TspSkinButton* SelPicButton = nullptr;
  TspSkinEdit* NickNameEdit = nullptr;
  QComboBox* SexComboBox = nullptr;
  QDateEdit* BirthDateEdit = nullptr;
  QComboBox* StateComboBox = nullptr;
  QComboBox* CityComboBox = nullptr;
  TspSkinEdit* StatureEdit = nullptr;
  TspSkinEdit* AvoirdupoisEdit = nullptr;
  QComboBox* BloodTypeComboBox = nullptr;
  TspSkinEdit* EmailEdit = nullptr;
  TspSkinEdit* FavorMusicEdit = nullptr;
  TspSkinEdit* FavorActorEdit = nullptr;
  QPlainTextEdit* DescriptionMemo = nullptr;
  TspSkinButton* OkButton = nullptr;
  TspSkinButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TCustomCommAgent& Agent() const;
  TUserInfo& User() const { return *Settings_.Session.User; }
  void Notice(const char* utf8);
  void FillControls();
  // The picture prepared from the source into the local file; false when the
  // source is no picture the dialog reads.
  bool PreparePicture(const std::string& source);
  void UploadAndRegister();
  // The media server as the settings name it, logged in as the user.
  TMediaUploadSettings MediaSettings() const;
  // "/uploadimg/user/" + the user's folder parts and file name.
  std::string UserPictureServerPath() const;
  bool UploadPicture();
  void ShowLocalPicture();

  TEditSelfInfoSettings Settings_;
  TFormWindow Window_;
};

// The dialog over the main window (the player stays usable); true when the
// profile or the picture changed.
bool ShowEditSelfInfo(TEditSelfInfoSettings settings = {});

}  // namespace yoxa
