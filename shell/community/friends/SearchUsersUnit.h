#pragma once
// The find-users dialog: the service's users by login name, by nickname, by
// province, gender and age, or some of those online (request 609, 20 rows a
// page); a found user's profile page; a found user added as a buddy. One
// modeless window at a time.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Messages.h"
#include "service/PublicUnit.h"
#include "shell/pages/PageServices.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QScrollBar;
class QWidget;

namespace yoxa {

class TVirtualTree;
class TzspDynamicSkinForm;

inline constexpr const char* kSearchUsersWindowClass = "27ECD3D0-7A2A-4001-AF8D-ED691FED6FE0";
inline constexpr int32_t kSearchUsersPageRows = 20;

// The values the advanced search sends for the combo boxes' items (index 0
// is "不限" in each, which sends nothing).
std::string AgeRangeText(int index);
std::string ProvinceCodeText(int index);
std::string GenderCodeText(int index);
// Age range + "|" + province code + "|" + gender code.
std::string AdvancedSearchCondition(int ageIndex, int provinceIndex, int genderIndex);
// Whole years between the birthday and today (days since 1899-12-30, a year
// of 365.25 days); "保密" without a birthday or when none can be computed.
std::string SearchUserAgeText(double birthDay, double today);
// The six cells of a result row: id, nickname, gender, age, province, status.
std::array<std::string, 6> SearchUserRowTexts(const TUserInfo& user, double today);

struct TSearchUsersSettings {
  // The friends page's services: the session's agent, user and message box,
  // and the detail popup (unset: no profile page).
  TPageServices Services;
  // The friends page's AddBuddy with details known.
  std::function<void(const TUserInfo& user)> AddBuddy;
  // Today as days since 1899-12-30 (null: the clock).
  std::function<double()> Today;
};

class TSearchUserForm final : public QDialog, public TMessageTarget {
 public:
  explicit TSearchUserForm(TSearchUsersSettings settings, QWidget* parent = nullptr);
  ~TSearchUserForm() override;

  int32_t SearchKind = 1;
  int32_t SearchStep = 0;
  std::string SearchText;
  int32_t SearchOffset = 0;
  int32_t SearchPage = 0;

  // The skinned frame and caption; a window of its own, it minimises
  // through the window system, from where a second opening restores it.
  TzspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QWidget* SearchTypePanel = nullptr;
  QWidget* ResultPanel = nullptr;
  QRadioButton* ExactRadio = nullptr;
  QRadioButton* AdvancedRadio = nullptr;
  QRadioButton* OnlineRadio = nullptr;
  QRadioButton* LoginNameRadio = nullptr;
  QRadioButton* NickNameRadio = nullptr;
  QGroupBox* ExactGroup = nullptr;
  QGroupBox* AdvancedGroup = nullptr;
  QGroupBox* OnlineGroup = nullptr;
  QLineEdit* IdEdit = nullptr;
  QLineEdit* NickNameEdit = nullptr;
  QComboBox* AgeSkinComboBox = nullptr;
  QComboBox* StateComboBox = nullptr;
  QComboBox* SexComboBox = nullptr;
  TVirtualTree* ResultVirtualTree = nullptr;
  QScrollBar* VScrollBar = nullptr;
  QLabel* CurPageLabel = nullptr;
  QPushButton* PrevStepButton = nullptr;
  QPushButton* SearchButton = nullptr;
  QPushButton* AddBuddyButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QPushButton* PrevPageButton = nullptr;
  QPushButton* NextPageButton = nullptr;
  QPushButton* ShowInfoButton = nullptr;

  void SetSearchKind(int32_t kind);
  // "查　找" on the type page (also Enter in an edit).
  void SearchButtonClick();
  void PrevStepButtonClick();
  void NextPageButtonClick();
  void PrevPageButtonClick();
  void ShowInfoButtonClick();
  void AddBuddyButtonClick();
  // Request 609 at SearchOffset; raises what the request raises.
  void RunUserSearch(int32_t kind, const std::string& text);
  // The selected result, or null.
  const TUserInfo* SelectedUser() const;

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowStep(int32_t step);
  void ShowPageNumber(int32_t page);
  void Tell(const char* utf8);
  void FillProvinceList();
  void ResetResultScroll();

  TSearchUsersSettings Settings_;
  HWND Handle_ = 0;
};

// Brings the open find-users dialog forward (restored when minimised), or
// opens a new one that frees itself when closed.
void ShowSearchUsers(const TSearchUsersSettings& settings);

}  // namespace yoxa
