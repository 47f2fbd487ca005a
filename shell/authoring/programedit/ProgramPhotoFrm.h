#pragma once
// TProgramPhotoForm ("节目图片室"): the program's two icons, a big one (88 x 88
// shown) and a small one (45 x 45). Each is a picture of the service's
// default sets "pbig" and "psmall" or a local picture that the dialog scales
// to a 120 x 120 JPEG and puts on the media server; the pair of addresses is
// registered for the program with request 508. It works in the editor's
// session: its agent and user on the media server, the install folder that
// holds the icons' work files, the program store and the message box.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Messages.h"
#include "shell/controls/SkinForm.h"
#include "shell/mediaupload/MediaUpload.h"
#include "shell/pages/PageServices.h"

class QLabel;
class QGroupBox;

namespace yoxa {

class TCustomCommAgent;
class TspSkinButton;

inline constexpr int kProgramIconSide = 120;
inline constexpr const char* kBigPictureSet = "pbig";
inline constexpr const char* kSmallPictureSet = "psmall";

// The folders and file name of a program's icons on the media server: n the
// id (0 when it is no number), n div 10,000 as two digits cut to two
// characters, (n mod 10,000) div 100 as two digits, n + ".jpg".
struct TPicturePathParts {
  std::string FolderA;
  std::string FolderB;
  std::string FileName;
};
TPicturePathParts PicturePathParts(const std::string& programId);
// "/uploadimg/" + set + "/" + A + "/" + B + "/" + file name.
std::string IconServerPath(const std::string& set, const TPicturePathParts& parts);

// The source picture stretched into 120 x 120 and written as a JPEG (the
// encoder's default quality) through the atomic writer; false when the
// source cannot be read as a picture or the file cannot be written.
bool MakeIconJpeg(const std::string& sourceFile, const std::string& targetFile);

struct TProgramPhotoSettings {
  // The media server (empty host: FtpHost); the agent and the user are the session's.
  TMediaUploadSettings Upload;
  // The local picture to upload (empty: cancelled); null: the open dialog.
  std::function<std::string()> ChooseFile;
  // The default-picture picker of that set: true with the chosen local file
  // and address on OK; null: TSelectPhotoForm.
  std::function<bool(const std::string& set, const std::string& currentUrl, std::string& file, std::string& url)>
      ChooseDefaultPicture;
  // The player window, which stays usable beside the dialog and its picker
  // (null: none).
  IPlayerService* Player = nullptr;
};

class TProgramPhotoForm : public QDialog, public TMessageTarget {
 public:
  explicit TProgramPhotoForm(const TPageSession& session, QWidget* parent = nullptr,
                             TProgramPhotoSettings settings = {});
  ~TProgramPhotoForm() override;

  std::string EditedProgramId;
  std::string BigPictureUrl;
  std::string SmallPictureUrl;
  std::string BigPictureFile;
  std::string SmallPictureFile;
  TPicturePathParts PathParts;
  bool PictureChanged = false;

  void SetProgramId(const std::string& programId);
  // Downloads the current icons into their local files and shows them.
  void LoadCurrentPictures();
  // Tags 1 big default, 2 small default, 3 big file, 4 small file.
  void ChoosePicture(int tag);
  void UpLoadIconButtonClick();
  bool FtpPutPicture(const std::string& set, const std::string& localFile);

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  HWND Handle() const { return Window_.Handle(); }

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QGroupBox* IconGroup = nullptr;
  QLabel* BigIconImage = nullptr;
  QLabel* SmallIconImage = nullptr;
  TspSkinButton* BigIconButton = nullptr;
  TspSkinButton* SelPicButton = nullptr;
  TspSkinButton* SmallIconButton = nullptr;
  TspSkinButton* SelsPicButton = nullptr;
  TspSkinButton* CloseButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowPictureFile(QLabel* box, const std::string& file);
  int Tell(const char* utf8);
  TPageSession Session_;
  TProgramPhotoSettings Settings_;
  int BigMark_ = 0;
  int SmallMark_ = 0;
  TFormWindow Window_;
};

}  // namespace yoxa
