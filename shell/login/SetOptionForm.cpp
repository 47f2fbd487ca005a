/*
 * Builds a tabbed options dialog in code, fills it from the autostart entry, the session's login
 * cache and the registry, and writes the choices back on OK. The constructor creates the widgets
 * and then calls FormCreate, which loads the stored state and remembers the selected server in
 * ServerAtOpening. SaveChoices later compares against that value to decide whether a notice is
 * due. ShowOptionsDialog sets PageIndex and ParentWindow after construction, so nothing in the
 * constructor may depend on them; FormShow and SaveChoices read them.
 */
#include "shell/login/SetOptionForm.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

#include "platform/DesktopEntries.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/login/LogInForm.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

constexpr int kClientWidth = 316;
constexpr int kClientHeight = 195;
constexpr const char* kAutoTestValue = "AutoTestDownServer";
constexpr const char* kSongServerListValue = "SongServerList";
constexpr const char* kCurSongServerValue = "CurSongServer";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The current account's saved-login level (-2 when there is none).
int32_t CurrentLevel(TCacheInifile* cache) {
  // An empty user name counts as no account, so a cache without a current login cannot pass for
  // level 2 and the automatic login box starts cleared.
  if (!cache || cache->GetUserName().empty()) return -2;
  return cache->GetCacheState(cache->GetUserName());
}

}  // namespace

TCacheInifile* TSetOptionForm::Cache() const { return SessionCacheIni(Settings_.Session); }

TSetOptionForm::TSetOptionForm(TSetOptionSettings settings, QWidget* parent)
    : QDialog(parent), Settings_(std::move(settings)), Window_(this, kSetOptionFormClass) {
  setWindowTitle(Text("选择"));
  // With a parent, exec() blocks just that window's chain; without one it falls back to
  // application modality.
  if (parent) setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this, Settings_.Skin);
  spDynamicSkinForm1->SetBorderIcons(0);
  QWidget* client = spDynamicSkinForm1->ClientArea();

  PageControl = new QTabWidget(client);
  PageControl->setGeometry(6, 6, kClientWidth - 12, 148);
  // The sheets are created without a parent because addTab hands them to the tab widget, which
  // then owns them.
  RunTabSheet = new QWidget;
  SelectSongTabSheet = new QWidget;
  FirstShowTabSheet = new QWidget;
  PageControl->addTab(RunTabSheet, Text("启动设置"));
  PageControl->addTab(SelectSongTabSheet, Text("歌曲服务器"));
  PageControl->addTab(FirstShowTabSheet, Text("默认显示页"));

  AutoRunCheckBox = new TspSkinCheckRadioBox(RunTabSheet);
  AutoRunCheckBox->setText(Text("在操作系统启动时启动本软件"));
  AutoRunCheckBox->setGeometry(20, 24, 260, 20);
  AutoLoginCheckBox = new TspSkinCheckRadioBox(RunTabSheet);
  AutoLoginCheckBox->setText(Text("自动登录"));
  AutoLoginCheckBox->setGeometry(20, 56, 260, 20);

  AutoCheckBox = new TspSkinCheckRadioBox(SelectSongTabSheet);
  AutoCheckBox->setGeometry(20, 24, 18, 20);
  AutoCheckBox->setChecked(true);
  // The check box next to it is 18 pixels wide and has no text, so the label carries the caption
  // and passes its clicks on to the box through Label1Click.
  Label1 = new TClickLabel(Text("智能选择服务器"), SelectSongTabSheet, [this] { Label1Click(); });
  Label1->setGeometry(40, 24, 200, 20);
  SongServerComboBox = new QComboBox(SelectSongTabSheet);
  SongServerComboBox->setGeometry(20, 60, 250, 22);

  FirstShowPageCheckBox = new QComboBox(FirstShowTabSheet);
  FirstShowPageCheckBox->setGeometry(20, 40, 250, 22);

  OKBitBtn = new TspSkinButton(client);
  OKBitBtn->setText(Text("确　定"));
  OKBitBtn->setGeometry(140, 162, 78, 26);
  OKBitBtn->setDefault(true);
  CloseBitBtn = new TspSkinButton(client);
  CloseBitBtn->setText(Text("取　消"));
  CloseBitBtn->setGeometry(228, 162, 78, 26);
  spDynamicSkinForm1->SetClientSize(kClientWidth, kClientHeight);

  connect(OKBitBtn, &QPushButton::clicked, this, [this] { OKBitBtnClick(); });
  connect(CloseBitBtn, &QPushButton::clicked, this, [this] { CloseBitBtnClick(); });
  // clicked is emitted for the user's clicks but not by setChecked, so code that sets the box must
  // bring the server list's enabled state into line itself.
  connect(AutoCheckBox, &QCheckBox::clicked, this, [this] { GuardEvent([this] { AutoCheckBoxClick(); }); });
  FormCreate();
}

TRegistry TSetOptionForm::Registry() const { return Settings_.Registry ? *Settings_.Registry : TRegistry::Default(); }

void TSetOptionForm::FormCreate() {
  const TRegistry registry = Registry();
  AutoRunCheckBox->setChecked(RunAtLogonProgram(kAutostartEntryName).has_value());
  AutoLoginCheckBox->setChecked(CurrentLevel(Cache()) == 2);

  const std::optional<std::string> autoTest = registry.ReadString(THive::LocalMachine, kYoxaLiveKey, kAutoTestValue);
  // A missing value counts as automatic; a stored value turns the box on when it is exactly "1".
  AutoCheckBox->setChecked(!autoTest || *autoTest == "1");
  SongServerComboBox->setEnabled(!AutoCheckBox->isChecked());

  SongServerComboBox->clear();
  const std::string list = registry.ReadString(THive::LocalMachine, kYoxaLiveKey, kSongServerListValue).value_or("");
  const std::vector<std::string> items = list.empty() ? std::vector<std::string>() : SplitToStrings(list, "|");
  // Name and address in pairs; an unpaired last item is no server.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    // The name is what the user sees, the address is the item's data. For "A|x|B" the loop adds A
    // with address x and stops, since index 3 does not exist.
    SongServerComboBox->addItem(GbkToQString(items[i]), GbkToQString(items[i + 1]));
  }
  if (SongServerComboBox->count() > 0) {
    const std::string current =
        registry.ReadString(THive::LocalMachine, kYoxaLiveKey, kCurSongServerValue).value_or("");
    const int found = SongServerComboBox->findData(GbkToQString(current));
    // The stored address is looked up among the item data; one that has left the list falls back
    // to the first server.
    SongServerComboBox->setCurrentIndex(found >= 0 ? found : 0);
  }

  FirstShowPageCheckBox->clear();
  for (const TPageClass& page : PageClasses()) {
    // A guest is not offered pages that guests may not open, so a stored page of that kind is not
    // found below and the first entry is selected.
    if (SessionUser(Settings_.Session).IsGuest && !page.GuestAllowed) continue;
    FirstShowPageCheckBox->addItem(Text(page.Caption), QString::fromStdString(page.ClassName));
  }
  const std::string first = Cache() ? Cache()->GetFirstPage() : std::string();
  const int firstIndex = FirstShowPageCheckBox->findData(QString::fromStdString(first));
  FirstShowPageCheckBox->setCurrentIndex(firstIndex >= 0 ? firstIndex : 0);

  // Must follow the preselection above: a fallback to the first server then counts as the opening
  // choice, and accepting it unchanged raises no notice.
  ServerAtOpening = SelectedServer();
}

std::string TSetOptionForm::SelectedServer() const {
  // No selection gives an empty string; otherwise the result is the server's address in GBK, the
  // encoding the registry values use here.
  if (SongServerComboBox->currentIndex() < 0) return {};
  return QStringToGbk(SongServerComboBox->currentData().toString());
}

void TSetOptionForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown more than once; page and position are set the first time, so a later
  // show leaves the user's tab and placement alone.
  if (Shown_) return;
  Shown_ = true;
  GuardEvent([this] { FormShow(); });
}

void TSetOptionForm::FormShow() {
  // An index outside the tabs is ignored and the current tab stays.
  if (PageIndex >= 0 && PageIndex < PageControl->count()) PageControl->setCurrentIndex(PageIndex);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred in the area the desktop leaves free. With a free area of 1920 by 1040 at the origin
    // the centre is (959, 519), so a 400 by 300 dialog goes to (759, 369).
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

// The choices are stored one after another, so an exception keeps what was already written and
// skips the rest, including the notice and the speed test.
void TSetOptionForm::SaveChoices() {
  if (AutoRunCheckBox->isChecked()) {
    const std::filesystem::path program =
        Settings_.Program.empty() ? std::filesystem::path(SessionAppPath(Settings_.Session)) / "bin/YoXaLive"
                                  : Settings_.Program;
    SetAutostartEntry(program);
  } else {
    RemoveAutostartEntry();
  }

  if (Cache() && !Cache()->GetUserName().empty()) {
    // Clearing the box touches the account only at level 2; a lower level stays as it is.
    if (AutoLoginCheckBox->isChecked()) {
      Cache()->SetCacheState(2);
    } else if (CurrentLevel(Cache()) == 2) {
      // The password stays remembered; only the automatic login ends.
      Cache()->SetCacheState(1);
    }
  }

  TRegistry registry = Registry();
  const std::string selected = SelectedServer();
  // With an empty server list nothing is selected, and the stored server must not be overwritten
  // by an empty address.
  if (SongServerComboBox->currentIndex() >= 0) {
    registry.WriteString(THive::LocalMachine, kYoxaLiveKey, kCurSongServerValue, selected);
  }
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, kAutoTestValue, AutoCheckBox->isChecked() ? "1" : "0");

  if (Cache() && FirstShowPageCheckBox->currentIndex() >= 0) {
    Cache()->SetFirstPage(FirstShowPageCheckBox->currentData().toString().toStdString());
  }

  // The notice and the speed test belong to the automatic choice; with the box cleared the
  // selected server is stored without either.
  if (AutoCheckBox->isChecked()) {
    if (selected != ServerAtOpening) {
      ShowPageMessageBox(Settings_.Session, Utf8ToGbk(kSongServerNextTimeText), SystemNoticeCaption(),
                         kMessageBoxInformation, TMessageBoxParent(ParentWindow).Widget());
    }
    if (Settings_.RunSpeedTest) Settings_.RunSpeedTest();
  }
}

void TSetOptionForm::OKBitBtnClick() {
  // A store that cannot be written is told; the dialog closes either way, as
  // a close with OK does.
  GuardEvent([this] { SaveChoices(); });
  done(QDialog::Accepted);
}

void TSetOptionForm::CloseBitBtnClick() { done(QDialog::Rejected); }

void TSetOptionForm::AutoCheckBoxClick() { SongServerComboBox->setEnabled(!AutoCheckBox->isChecked()); }

void TSetOptionForm::Label1Click() {
  // setChecked does not emit clicked, so the handler is called by hand to update the server list.
  AutoCheckBox->setChecked(!AutoCheckBox->isChecked());
  AutoCheckBoxClick();
}

std::intptr_t TSetOptionForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_DISABLEFORM) {
    // Closing on this message counts as cancel, so unsaved choices are dropped.
    done(QDialog::Rejected);
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

void ShowOptionsDialog(int pageIndex, HWND parentWindow, TSetOptionSettings settings) {
  TSetOptionForm form(std::move(settings), parentWindow != 0 ? WidgetOfWindow(parentWindow) : nullptr);
  // Both members must be set before exec(), which shows the form and so triggers FormShow.
  form.PageIndex = pageIndex;
  form.ParentWindow = parentWindow;
  form.exec();
}

}  // namespace yoxa
