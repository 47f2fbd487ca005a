#pragma once
// The picker of the service's default pictures: a named picture set ("user"
// for the profile dialog, "pbig" and "psmall" for program icons) is listed on
// the picture server as "imglist.xml" beside its pictures. The picker keeps a
// local copy of the set under the install folder's "Data/EditorOption/" + set name,
// downloads only pictures whose MD5 differs from the list, shows them as
// thumbnails with their captions and a preview, and gives back the chosen
// picture's local file and server address.
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "service/Picture.h"
#include "shell/controls/SkinForm.h"

class QLabel;

namespace yoxa {

class TVirtualTree;
struct TCellPaintInfo;
class TspSkinButton;
class TspSkinScrollBar;

// Limits on what the picture server may hand the picker.
inline constexpr std::size_t kMaxPictureListBytes = 1u << 20;
inline constexpr std::size_t kMaxPictureSetEntries = 200;
inline constexpr std::size_t kMaxSetPictureBytes = 4u << 20;

// One picture of "imglist.xml" (GBK texts).
struct TPictureListEntry {
  std::string FileName;
  std::string Caption;
  std::string Md5;  // upper case
};

// Reads "imglist.xml": each child element of the root is a picture whose
// first three child elements, by position, hold the file name, the caption
// and the MD5 of the file. A picture missing any of the three texts is left
// out; at most kMaxPictureSetEntries are kept. Throws EFormatError when the
// document cannot be read.
std::vector<TPictureListEntry> ParsePictureList(const std::string& bytes);

// Fetches an address into memory; nothing when the transfer fails, the
// server answers with an error status or the body passes maxBytes.
using TPictureFetcher = std::function<std::optional<std::string>(const std::string& url, std::size_t maxBytes)>;
// The picker's fetch: a plain GET through the platform's HTTP client. (The
// download worker of the service layer can stand behind it later.)
std::optional<std::string> FetchPictureSetFile(const std::string& url, std::size_t maxBytes);

// MD5 of the file's bytes as 32 upper-case hex digits; empty when it cannot be read.
std::string FileMd5(const std::string& file);

// One row of the grid.
struct TPictureRow {
  std::string Caption;
  std::string LocalPath;
  std::string Url;
  TPictureRef Thumbnail;  // owned by the row
};

class TSelectPhotoForm : public QDialog, public TMessageTarget {
 public:
  explicit TSelectPhotoForm(QWidget* parent = nullptr);
  ~TSelectPhotoForm() override;

  // Set by the caller before loading.
  std::string SetName;
  std::string CurrentUrl;
  int32_t ThumbWidth = 38;
  int32_t ThumbHeight = 38;
  int32_t PreviewSize = 0;
  // Where the set lives and where it comes from (KitInstallFolder() and DefaultPictureUrl
  // unless a caller gives its own), and how its files are fetched.
  std::string AppFolder;
  std::string PictureBaseUrl;
  TPictureFetcher Fetcher;
  // The player window, which stays usable while the picker is open (null: none).
  QPointer<QWidget> PlayerWindow;
  // Results.
  std::string ChosenFile;
  std::string ChosenUrl;

  // Fills the grid for the set; network and file errors never reach the user.
  void LoadPictureSet();
  void FormShow();
  void OkButtonClick();
  // The first selected row shown in the preview.
  void ShowSelectedPicture();
  std::string SetFolder() const;
  const TPictureRow* RowOf(int index) const;
  int RowCount() const;

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  void reject() override;
  HWND Handle() const { return Window_.Handle(); }

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QLabel* Label1 = nullptr;
  QWidget* ViewPanel = nullptr;
  TVirtualTree* PictureGrid = nullptr;
  TspSkinScrollBar* PictureGridVScrollBar = nullptr;
  QWidget* PicturePanel = nullptr;
  QLabel* BigIconImage = nullptr;
  TspSkinButton* spSkinButton3 = nullptr;
  TspSkinButton* spSkinButton4 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutClient();
  void DrawRow(QPainter& painter, const TCellPaintInfo& cell);
  TFormWindow Window_;
};

// The picker while a caller has it open.
extern TSelectPhotoForm* SelectPhotoForm;

}  // namespace yoxa
