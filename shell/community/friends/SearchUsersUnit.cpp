/*
 * Runs a two-step search dialog: step 0 gathers the kind of search and its text, step 1 shows the
 * results page by page. The radio buttons set SearchKind, SearchButtonClick turns the inputs into
 * SearchText, and RunUserSearch sends both with SearchOffset and refills the result tree. Paging
 * moves SearchOffset and repeats the stored text, so it must follow a successful search. The
 * requests run directly in the UI handlers, and the step or page number changes only after the
 * request has returned. The window is registered under a fixed class, through which a second
 * opening finds it.
 */
#include "shell/community/friends/SearchUsersUnit.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

#include "platform/Errors.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/CodeTables.h"
#include "service/session/MessageBoxService.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/zspDynamicSkinForm.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

// Items and values are paired by index and must change together: item 2, "16 - 22岁", sends
// "16-22", and the open-ended last item sends "41-200".
constexpr const char* kAgeItems[] = {"不限", "0 - 15岁", "16 - 22岁", "23 - 30岁", "31 - 40岁", "40岁以上"};
constexpr const char* kAgeValues[] = {"", "0-15", "16-22", "23-30", "31-40", "41-200"};
constexpr const char* kSexItems[] = {"不限", "女", "男"};
// These codes differ from TUserInfo's Gender as the result rows read it: here "女" sends "0", while
// a row shows "女" for a nonzero Gender.
constexpr const char* kSexValues[] = {"", "0", "1"};
constexpr int kResultColumnWidths[] = {80, 125, 40, 40, 70, 50};
constexpr const char* kResultColumns[] = {"用户Id", "用户昵称", "性别", "年龄", "所在地", "状态"};

// Counts whole days without a time of day; 2000-01-01 gives 36526.
double TodayFromClock() { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }

}  // namespace

// An index outside the table, such as the -1 of a combo box without a selection, gives the same
// empty text as "不限".
std::string AgeRangeText(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kAgeValues)) ? kAgeValues[index] : "";
}

// The combo box has "不限" in front of the provinces, so index 1 is provinces[0] and an index equal
// to the table's size is still valid.
std::string ProvinceCodeText(int index) {
  const auto& provinces = Provinces();
  if (index < 1 || index > static_cast<int>(provinces.size())) return {};
  return provinces[static_cast<size_t>(index - 1)].Code;
}

std::string GenderCodeText(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kSexValues)) ? kSexValues[index] : "";
}

// The separators stay even when a part is empty, so each part keeps its place: (2, 0, 1) gives
// "16-22||0" and (0, 0, 0) gives "||".
std::string AdvancedSearchCondition(int ageIndex, int provinceIndex, int genderIndex) {
  return AgeRangeText(ageIndex) + "|" + ProvinceCodeText(provinceIndex) + "|" + GenderCodeText(genderIndex);
}

std::string SearchUserAgeText(double birthDay, double today) {
  // Written as !(birthDay > 0) so that a NaN is caught along with zero and negative days.
  if (!(birthDay > 0) || !std::isfinite(birthDay) || !std::isfinite(today) || today < birthDay) {
    return Utf8ToGbk("保密");
  }
  // From 36526 to 45658 are 9132 days, or 25.002 years, shown as 25. Since a year counts as 365.25
  // days, 365 days still give 0 and 366 give 1.
  return std::to_string(static_cast<int64_t>(std::floor((today - birthDay) / 365.25)));
}

// All six texts are GBK: the user's fields pass through unchanged and the literals are converted
// to match. Any status other than "0", an empty one included, reads as online.
std::array<std::string, 6> SearchUserRowTexts(const TUserInfo& user, double today) {
  return {user.Id,
          user.NickName,
          Utf8ToGbk(user.Gender != 0 ? "女" : "男"),
          SearchUserAgeText(user.BirthDay, today),
          user.State,
          Utf8ToGbk(user.OnlineStatus == "0" ? "不在线" : "在线")};
}

// Builds the widgets first, then the connections, then the starting state, so that setting the
// first radio buttons already runs their handlers.
TSearchUserForm::TSearchUserForm(TSearchUsersSettings settings, QWidget* parent)
    : QDialog(parent), Settings_(std::move(settings)) {
  setWindowTitle(QString::fromUtf8("查找用户"));
  setFont(SkinFont(12));
  spDynamicSkinForm1 = new TzspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu | biMinimize);
  spDynamicSkinForm1->SetClientSize(460, 360);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };

  SearchTypePanel = new QWidget(client);
  // Radio buttons exclude each other within one parent. These three share SearchTypePanel, while
  // the two in ExactGroup form a set of their own, so one of each set can be checked at once.
  ExactRadio = new QRadioButton(text("精确查找"), SearchTypePanel);
  AdvancedRadio = new QRadioButton(text("高级查找"), SearchTypePanel);
  OnlineRadio = new QRadioButton(text("在线查找"), SearchTypePanel);
  ExactGroup = new QGroupBox(text("精确查找"), SearchTypePanel);
  LoginNameRadio = new QRadioButton(text("按登录名"), ExactGroup);
  NickNameRadio = new QRadioButton(text("按昵称查找"), ExactGroup);
  IdEdit = new QLineEdit(ExactGroup);
  NickNameEdit = new QLineEdit(ExactGroup);
  auto* exactLayout = new QGridLayout(ExactGroup);
  exactLayout->addWidget(LoginNameRadio, 0, 0);
  exactLayout->addWidget(IdEdit, 0, 1);
  exactLayout->addWidget(NickNameRadio, 1, 0);
  exactLayout->addWidget(NickNameEdit, 1, 1);
  AdvancedGroup = new QGroupBox(text("高级查找"), SearchTypePanel);
  AgeSkinComboBox = new QComboBox(AdvancedGroup);
  for (const char* item : kAgeItems) AgeSkinComboBox->addItem(text(item));
  StateComboBox = new QComboBox(AdvancedGroup);
  SexComboBox = new QComboBox(AdvancedGroup);
  for (const char* item : kSexItems) SexComboBox->addItem(text(item));
  auto* advancedLayout = new QGridLayout(AdvancedGroup);
  advancedLayout->addWidget(new QLabel(text("年龄："), AdvancedGroup), 0, 0);
  advancedLayout->addWidget(AgeSkinComboBox, 0, 1);
  advancedLayout->addWidget(new QLabel(text("所在地："), AdvancedGroup), 1, 0);
  advancedLayout->addWidget(StateComboBox, 1, 1);
  advancedLayout->addWidget(new QLabel(text("性别："), AdvancedGroup), 2, 0);
  advancedLayout->addWidget(SexComboBox, 2, 1);
  OnlineGroup = new QGroupBox(text("在线查找"), SearchTypePanel);
  auto* onlineLayout = new QVBoxLayout(OnlineGroup);
  auto* onlineLabel = new QLabel(text("点击查找按扭就可以找出部分YoXa在线用户"), OnlineGroup);
  onlineLabel->setWordWrap(true);
  onlineLayout->addWidget(onlineLabel);
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(ExactRadio);
  kinds->addWidget(AdvancedRadio);
  kinds->addWidget(OnlineRadio);
  kinds->addStretch();
  auto* typeLayout = new QVBoxLayout(SearchTypePanel);
  typeLayout->addLayout(kinds);
  typeLayout->addWidget(ExactGroup);
  typeLayout->addWidget(AdvancedGroup);
  typeLayout->addWidget(OnlineGroup);
  typeLayout->addStretch();

  ResultPanel = new QWidget(client);
  ResultVirtualTree = new TVirtualTree(ResultPanel);
  ResultVirtualTree->setRootIsDecorated(false);
  // The tree's own bars are off because the skinned VScrollBar, linked below, scrolls it.
  ResultVirtualTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ResultVirtualTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ResultVirtualTree->Model()->SetColumnCount(6);
  for (int i = 0; i < 6; ++i) ResultVirtualTree->Model()->SetHeaderText(i, text(kResultColumns[i]));
  for (int i = 0; i < 6; ++i) ResultVirtualTree->header()->resizeSection(i, kResultColumnWidths[i]);
  if (GrayLineBitmap) ResultVirtualTree->Header()->SetPicture(GrayLineBitmap->Image);
  // Cell texts are made on demand from the user stored in the row, with today read each time. The
  // column check protects the index into the six texts.
  ResultVirtualTree->OnGetText = [this](TVirtualNode* node, int column) {
    const TUserInfo* user = GetNodeData<TUserInfo>(node);
    if (user == nullptr || column < 0 || column >= 6) return QString();
    const double today = Settings_.Today ? Settings_.Today() : TodayFromClock();
    return GbkToQString(SearchUserRowTexts(*user, today)[static_cast<size_t>(column)]);
  };
  VScrollBar = new TspSkinScrollBar(Qt::Vertical, ResultPanel);
  LinkTreeScrollBar(ResultVirtualTree, VScrollBar);
  CurPageLabel = new QLabel(ResultPanel);
  PrevPageButton = new QPushButton(text("上页"), ResultPanel);
  NextPageButton = new QPushButton(text("下页"), ResultPanel);
  ShowInfoButton = new QPushButton(text("查看资料"), ResultPanel);
  auto* listRow = new QHBoxLayout;
  listRow->setSpacing(0);
  listRow->addWidget(ResultVirtualTree, 1);
  listRow->addWidget(VScrollBar);
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(CurPageLabel);
  pageRow->addStretch();
  pageRow->addWidget(ShowInfoButton);
  pageRow->addWidget(PrevPageButton);
  pageRow->addWidget(NextPageButton);
  auto* resultLayout = new QVBoxLayout(ResultPanel);
  resultLayout->addLayout(listRow, 1);
  resultLayout->addLayout(pageRow);

  PrevStepButton = new QPushButton(text("上一步"), client);
  SearchButton = new QPushButton(text("查　找"), client);
  AddBuddyButton = new QPushButton(text("加为好友"), client);
  CloseButton = new QPushButton(text("关　闭"), client);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {PrevStepButton, SearchButton, AddBuddyButton, CloseButton}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(client);
  layout->addWidget(SearchTypePanel, 1);
  layout->addWidget(ResultPanel, 1);
  layout->addLayout(buttons);

  // Wraps a member function in a lambda without parameters, so it fits signals with differing
  // arguments, and runs it inside GuardEvent, where an exception rethrown by the paging handlers
  // arrives.
  auto guarded = [this](auto member) { return [this, member] { GuardEvent([this, member] { (this->*member)(); }); }; };
  // The connections below copy this lambda, which holds only the form's pointer, so it may outlive
  // the constructor.
  auto showGroup = [this](QGroupBox* shown) {
    for (QGroupBox* group : {ExactGroup, AdvancedGroup, OnlineGroup}) group->setVisible(group == shown);
  };
  // The signal also comes when a button goes off, which is ignored. Returning to the exact search
  // takes its kind from the inner pair, which kept its choice meanwhile.
  connect(ExactRadio, &QRadioButton::toggled, this, [this, showGroup](bool on) {
    if (!on) return;
    showGroup(ExactGroup);
    SetSearchKind(NickNameRadio->isChecked() ? 2 : 1);
  });
  connect(AdvancedRadio, &QRadioButton::toggled, this, [this, showGroup](bool on) {
    if (!on) return;
    showGroup(AdvancedGroup);
    SetSearchKind(3);
  });
  connect(OnlineRadio, &QRadioButton::toggled, this, [this, showGroup](bool on) {
    if (!on) return;
    showGroup(OnlineGroup);
    SetSearchKind(0);
  });
  connect(LoginNameRadio, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SetSearchKind(1);
  });
  connect(NickNameRadio, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SetSearchKind(2);
  });
  connect(IdEdit, &QLineEdit::returnPressed, this, guarded(&TSearchUserForm::SearchButtonClick));
  connect(NickNameEdit, &QLineEdit::returnPressed, this, guarded(&TSearchUserForm::SearchButtonClick));
  connect(SearchButton, &QPushButton::clicked, this, guarded(&TSearchUserForm::SearchButtonClick));
  connect(PrevStepButton, &QPushButton::clicked, this, guarded(&TSearchUserForm::PrevStepButtonClick));
  connect(NextPageButton, &QPushButton::clicked, this, guarded(&TSearchUserForm::NextPageButtonClick));
  connect(PrevPageButton, &QPushButton::clicked, this, guarded(&TSearchUserForm::PrevPageButtonClick));
  connect(ShowInfoButton, &QPushButton::clicked, this, guarded(&TSearchUserForm::ShowInfoButtonClick));
  connect(AddBuddyButton, &QPushButton::clicked, this, guarded(&TSearchUserForm::AddBuddyButtonClick));
  connect(CloseButton, &QPushButton::clicked, this, [this] { close(); });
  connect(ResultVirtualTree, &QTreeView::doubleClicked, this, guarded(&TSearchUserForm::ShowInfoButtonClick));

  // Enter in an edit searches; no button takes it as the dialog's default.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
  FillProvinceList();
  // The inner button is set first, so that the handler of ExactRadio finds the login name chosen
  // and sets kind 1.
  LoginNameRadio->setChecked(true);
  ExactRadio->setChecked(true);
  showGroup(ExactGroup);
  ShowStep(0);
  // From here FindLocalWindow can find the form; the destructor takes the entry out again through
  // Handle_.
  Handle_ = RegisterWindow(this, kSearchUsersWindowClass);
}

TSearchUserForm::~TSearchUserForm() { UnregisterWindow(Handle_); }

// The items must keep the order of Provinces(), one place further down, because ProvinceCodeText
// maps the index back without looking at the name.
void TSearchUserForm::FillProvinceList() {
  StateComboBox->clear();
  StateComboBox->addItem(QString::fromUtf8("不限"));
  for (const TCodeName& province : Provinces()) StateComboBox->addItem(GbkToQString(province.Name));
  StateComboBox->setCurrentIndex(0);
}

void TSearchUserForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored from the task bar keeps its page.
  if (event->spontaneous()) return;
  // Each showing by the program starts at the login name search. Setting a button that is already
  // checked emits no signal, so the kind is also set directly, which enables IdEdit and gives it
  // the focus. Text typed earlier is not cleared.
  GuardEvent([this] {
    ExactRadio->setChecked(true);
    LoginNameRadio->setChecked(true);
    SetSearchKind(1);
    ShowStep(0);
  });
}

// The kinds are 0 online users, 1 login name, 2 nickname and 3 advanced; RunUserSearch sends the
// number as text. Only the edit that belongs to the kind is enabled. Kind 3 leaves both edits
// alone, as their group is hidden then.
void TSearchUserForm::SetSearchKind(int32_t kind) {
  SearchKind = kind;
  switch (kind) {
    case 0:
      IdEdit->setEnabled(false);
      NickNameEdit->setEnabled(false);
      break;
    case 1:
      IdEdit->setEnabled(true);
      NickNameEdit->setEnabled(false);
      IdEdit->setFocus();
      break;
    case 2:
      NickNameEdit->setEnabled(true);
      IdEdit->setEnabled(false);
      NickNameEdit->setFocus();
      break;
    default:
      break;
  }
}

// Step 0 is the type page and step 1 the result page. Search works only on the first, adding a
// buddy and going back only on the second.
void TSearchUserForm::ShowStep(int32_t step) {
  SearchStep = step;
  SearchTypePanel->setVisible(step == 0);
  ResultPanel->setVisible(step == 1);
  PrevStepButton->setEnabled(step == 1);
  SearchButton->setEnabled(step == 0);
  AddBuddyButton->setEnabled(step == 1);
}

// Page numbers start at 1, whereas SearchOffset counts rows from 0.
void TSearchUserForm::ShowPageNumber(int32_t page) {
  SearchPage = page;
  CurPageLabel->setText(QString::fromUtf8("当前是第") + QString::number(page) + QString::fromUtf8("页"));
}

// Takes UTF-8 literals and converts them to GBK for the message box. Handlers write "return
// Tell(...)" to report and leave in one statement.
void TSearchUserForm::Tell(const char* utf8) {
  ShowPageMessageBox(Settings_.Services.Session, Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation, this);
}

void TSearchUserForm::SearchButtonClick() {
  if (SearchStep != 0) return;
  std::string text;
  // Kind 0 needs no input and searches with an empty text.
  switch (SearchKind) {
    case 1:
      text = QStringToGbk(IdEdit->text());
      if (text.empty()) return Tell("未填写用户登录名！");
      break;
    case 2:
      text = QStringToGbk(NickNameEdit->text());
      if (text.empty()) return Tell("未填写用户昵称！");
      break;
    case 3:
      text = AdvancedSearchCondition(AgeSkinComboBox->currentIndex(), StateComboBox->currentIndex(),
                                     SexComboBox->currentIndex());
      break;
    default:
      break;
  }
  // Kept for the page buttons, which repeat this text instead of reading the inputs again. A new
  // search starts at the first row.
  SearchText = text;
  SearchOffset = 0;
  try {
    RunUserSearch(SearchKind, SearchText);
  } catch (const std::exception&) {
    // The type page stays, ready to search again.
    return;
  }
  // Reached only after a successful request, so the result page never opens on a failed first
  // search.
  ShowPageNumber(1);
  ShowStep(1);
}

// The found rows stay in the hidden tree until the next successful search replaces them.
void TSearchUserForm::PrevStepButtonClick() { ShowStep(0); }

// A page request that fails leaves the page shown, and its offset, as they
// were; the failure still reaches the general error handling.
void TSearchUserForm::NextPageButtonClick() {
  const int32_t shown = SearchOffset;
  // The offset moves before the request because RunUserSearch reads it: from page 1 to page 2 it
  // goes from 0 to 20.
  SearchOffset += kSearchUsersPageRows;
  try {
    RunUserSearch(SearchKind, SearchText);
  } catch (...) {
    SearchOffset = shown;
    throw;
  }
  ShowPageNumber(SearchPage + 1);
}

void TSearchUserForm::PrevPageButtonClick() {
  const int32_t shown = SearchOffset;
  // Page 3 at offset 40 goes back to 20; the lower bound keeps the offset from turning negative.
  SearchOffset = std::max(0, SearchOffset - kSearchUsersPageRows);
  try {
    RunUserSearch(SearchKind, SearchText);
  } catch (...) {
    SearchOffset = shown;
    throw;
  }
  ShowPageNumber(SearchPage - 1);
}

// The tree and the page buttons are touched only after the agent has returned, so an exception
// leaves the former results on screen. The callers rely on this when they restore the offset.
void TSearchUserForm::RunUserSearch(int32_t kind, const std::string& text) {
  TCustomCommAgent* agent = Settings_.Services.Session.Agent;
  TUserInfoList users;
  if (agent == nullptr) throw EYoxaError("find users: no service agent");
  agent->SearchUsers(SessionUser(Settings_.Services.Session).Id, users, kSearchUsersPageRows, SearchOffset, text,
                     std::to_string(kind));
  ResultVirtualTree->Clear();
  std::vector<std::any> rows;
  rows.reserve(users.size());
  // The rows hold copies, since the fetched list ends with this call.
  for (const auto& user : users) rows.emplace_back(TUserInfo(*user));
  ResultVirtualTree->Model()->AddChildren(nullptr, std::move(rows));
  // A full page is taken as a sign that more may follow. With exactly 40 matches, page 2 still
  // offers a next page, and that one comes back empty.
  NextPageButton->setEnabled(users.size() >= static_cast<size_t>(kSearchUsersPageRows));
  PrevPageButton->setEnabled(SearchOffset > 0);
  ResetResultScroll();
}

void TSearchUserForm::ResetResultScroll() {
  const int rows = ResultVirtualTree->TotalCount();
  const int rowHeight = ResultVirtualTree->DefaultNodeHeight();
  // Up to 10 rows add 2 pixels each, more rows a flat 20, and both agree at 10. With a row height
  // of 18, 10 rows make 200, 11 make 218 and 20 make 380.
  const int total = rows > 10 ? rows * rowHeight + 20 : rows * (rowHeight + 2);
  ResultVirtualTree->SetOffsetY(0);
  VScrollBar->setValue(0);
  const int height = ResultVirtualTree->ClientHeight();
  VScrollBar->setEnabled(height < total);
  VScrollBar->setPageStep(height);
  // The range is the part that does not fit: a total of 380 in a height of 250 gives 130. When
  // everything fits it is 0 and the bar is disabled.
  VScrollBar->setMaximum(std::max(0, total - height));
}

// A selected row goes before the focused one. The pointer leads into the row's data and must not
// be kept past the next refill of the tree.
const TUserInfo* TSearchUserForm::SelectedUser() const {
  TVirtualNode* node = ResultVirtualTree->GetFirstSelected();
  if (node == nullptr) node = ResultVirtualTree->FocusedNode();
  return GetNodeData<TUserInfo>(node);
}

void TSearchUserForm::ShowInfoButtonClick() {
  const TUserInfo* user = SelectedUser();
  if (user == nullptr) return Tell("请选择一个用户！");
  if (!Settings_.Services.ShowMiniWeb) return;
  try {
    // The popup's answer is not used here, so adding the user stays with the dialog's own button.
    Settings_.Services.ShowMiniWeb(
        "http://" + SessionProfileWebHost(Settings_.Services.Session) + "dj_detail.php?UserId=" + user->Id,
        Utf8ToGbk("用户档案"), 0, 0);
  } catch (const std::exception&) {
    // A profile page that cannot be shown leaves the dialog as it is.
  }
}

void TSearchUserForm::AddBuddyButtonClick() {
  const TUserInfo* user = SelectedUser();
  if (user == nullptr) return Tell("请选择要添加的用户！");
  // The callback gets a copy, so it does not depend on the row still being there while it runs.
  const TUserInfo copy = *user;
  if (Settings_.AddBuddy) Settings_.AddBuddy(copy);
}

// UM_ACTIVATE restores a minimised window before raising it, and UM_DISABLEFORM closes the form,
// which also deletes it when ShowSearchUsers made it. Other messages go to the base class.
std::intptr_t TSearchUserForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_ACTIVATE) {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    return 0;
  }
  if (msg == UM_DISABLEFORM) {
    close();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

void ShowSearchUsers(const TSearchUsersSettings& settings) {
  // When a dialog is already open it keeps the settings it was made with, and the ones passed now
  // are not used.
  if (const HWND open = FindLocalWindow(kSearchUsersWindowClass); open != 0) {
    SendMessage(open, UM_ACTIVATE, 0, 0);
    return;
  }
  auto* form = new TSearchUserForm(settings);
  // Closing deletes the form, and its destructor unregisters the window, so the next call opens a
  // new one.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setModal(false);
  form->show();
}

}  // namespace yoxa
