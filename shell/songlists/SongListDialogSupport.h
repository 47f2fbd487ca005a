#pragma once
// What the song-list dialogs share: how they choose files (injected so tests
// answer them; the message boxes are the session's), the list box of the
// user's song lists, and the base of the import and export dialogs, which
// have the same controls and the same two modes.
#include <QDialog>
#include <QListWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/session/MessageBoxService.h"
#include "shell/pages/PageServices.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/songlists/SongListRules.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace yoxa {

class TspDynamicSkinForm;
class TspSkinButton;

struct TSongListDialogSettings {
  // The file to open (save false) or save as; empty when cancelled. filter in
  // Qt's form ("YoXa歌单文件 (*.slist)"); default: the desktop's file dialog.
  std::function<std::string(const QString& filter, bool save, const QString& defaultSuffix)> ChooseFile;
};

// The caption most boxes carry, "系统提示信息" (GBK).
const std::string& SongListNoticeCaption();

// The list box of the user's song lists: each item shows a Name and carries
// its Id as a number (Qt::UserRole).
class TSongListBox : public QListWidget {
 public:
  explicit TSongListBox(QWidget* parent = nullptr);
  void SetChoices(const TSongListChoices& choices);
  // The chosen item's id; nothing when none is chosen.
  std::optional<int32_t> ChosenId() const;
  std::string ChosenName() const;
  // Chooses the item carrying that id; none when no item has it.
  void ChooseId(int32_t id);
};

// The import and export dialogs: mode 0 the collection, 1 a song list.
class TSongListFileForm : public QDialog {
 public:
  // The caller fills SongListBox, calls SelectList, runs exec() and reads the
  // results of the derived dialog.
  TSongListFileForm(const TPageSession& session, QWidget* parent, const QString& caption, bool importing,
                    TSongListDialogSettings settings);
  ~TSongListFileForm() override;

  // PreselectId := id; an id below 2 chooses the collection mode, any other
  // the song-list mode with the item of that id chosen.
  void SelectList(int32_t id);
  void SetMode(uint8_t mode);
  uint8_t Mode() const { return Mode_; }
  int32_t PreselectId = 0;

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QRadioButton* SongDataRadioBox = nullptr;
  QRadioButton* SongKindRadioBox = nullptr;
  QWidget* ListPanel = nullptr;
  TSongListBox* SongListBox = nullptr;
  QLabel* DescriptionLabel = nullptr;
  TspSkinButton* BrowseButton = nullptr;
  QLineEdit* FileNameEdit = nullptr;
  TspSkinButton* ConfirmButton = nullptr;
  TspSkinButton* CancleButton = nullptr;

  virtual void BrowseButtonClick() = 0;
  virtual void ConfirmButtonClick() = 0;
  void CancleButtonClick() { reject(); }

 protected:
  // The session's message box over the dialog.
  int Ask(const std::string& text, const std::string& caption, uint32_t flags);
  std::string ChooseFile(bool save);
  void resizeEvent(QResizeEvent* event) override;
  const TPageSession& Session() const { return Session_; }

 private:
  TPageSession Session_;
  bool Importing_;
  uint8_t Mode_ = 0;
  TSongListDialogSettings Settings_;
};

// The import/export dialogs' default settings: the desktop's file dialog
// over the dialog.
TSongListDialogSettings DefaultSongListDialogSettings(QWidget* dialog);

}  // namespace yoxa
