#pragma once
// The song details dialog of the upload page: the user confirms or corrects a
// song's name, singer and album and picks its region, holiday, scene and
// source categories, before an upload or later when editing an uploaded
// song. The category lists come from "bin/data.ini" of the session's install
// folder; its notices show in the session's message box.
#include <QDialog>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/pages/PageServices.h"

class QComboBox;

namespace yoxa {

class TspSkinButton;
class TspSkinEdit;
class TspDynamicSkinForm;

inline constexpr const char* kUploadConfirmCaption = "歌曲上传";
inline constexpr const char* kUploadEditCaption = "歌曲信息更改";
inline constexpr const char* kIncompleteInfoText = "请输入完整信息！";
inline constexpr const char* kUploadCategoryFile = "bin/data.ini";

// The four lists of the file in the order range, holiday, scene, source
// (GBK items); what cannot be read stays empty.
using TUploadCategories = std::array<std::vector<std::string>, 4>;
TUploadCategories ReadUploadCategories(const std::filesystem::path& dataIni);

class TUpLoadConfirmForm final : public QDialog {
 public:
  // dataIni empty: kUploadCategoryFile under the session's install folder.
  explicit TUpLoadConfirmForm(const TPageSession& session, QWidget* parent = nullptr,
                              const std::filesystem::path& dataIni = {});

  // Texts and the four lists' choices from the record (an index outside a
  // list chooses its first item).
  void SetSong(const TSongInfo& song);
  // The three texts and the four indexes into the record (0 for an empty list).
  void TakeInto(TSongInfo& song) const;

  void OkButtonClick();

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  TspSkinEdit* SongNameEdit = nullptr;
  TspSkinEdit* SingerEdit = nullptr;
  TspSkinEdit* SpecialEdit = nullptr;
  QComboBox* cbRange = nullptr;
  QComboBox* cbScene = nullptr;
  QComboBox* cbSource = nullptr;
  QComboBox* cbHoliday = nullptr;
  TspSkinButton* OkButton = nullptr;
  TspSkinButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TPageSession Session_;
};

// The dialog over parent (null: the main window) filled from the record, all
// four lists at their first item; true, with the record taking the user's
// texts and choices, when confirmed. Errors give false.
bool ConfirmUploadInfo(TSongInfo& song, const TPageSession& session, QWidget* parent = nullptr);

}  // namespace yoxa
