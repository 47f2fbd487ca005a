/*
 * Alternates the user's details with advertisement pages in one small panel. Advertisements enter
 * a ring of ten; Timer1_ drives RotationTick, which in turn loads the next page behind the user
 * tab and brings the advertisement tab up. SetAdMode is the one place that switches tabs after
 * construction, and it also sets how long the tab stays. Showing the panel starts Timer2_, whose
 * single tick reloads the current advertisement, and DocumentLoaded then shows it at once.
 * OnScreen_ holds the rotation back while the panel is hidden.
 */
#include "shell/pages/CurUserInfoAndVDUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/EventGuard.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/web/W6ViewerFrame.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Cut at a byte count without splitting a double-byte character.
std::string CutGbk(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t at = 0;
  while (at < bytes) {
    // A byte from 0x81 up starts a two-byte character, unless it is the last byte of the text.
    // With a limit of 3 and two such characters, the first takes the cut to 2, the second would
    // reach 4, and so 2 bytes are kept.
    const std::size_t step = (static_cast<unsigned char>(text[at]) >= 0x81 && at + 1 < text.size()) ? 2 : 1;
    if (at + step > bytes) break;
    at += step;
  }
  return text.substr(0, at);
}

}  // namespace

bool TAdvertisementRing::Add(TAdvertisement ad) {
  // Trimmed before the cut, so that blanks around the address do not use up its 255 bytes.
  ad.Url = CutGbk(Trimmed(ad.Url), kMaxUrlBytes);
  if (ad.Url.empty()) return false;
  if (ad.ShowTimeMs < kMinShowTimeMs) ad.ShowTimeMs = kMinShowTimeMs;
  if (Ads_.size() < kCapacity) {
    Ads_.push_back(std::move(ad));
    // While the ring fills, this is the index of the newest entry: 9 after the tenth. The eleventh
    // then goes to (9 + 1) % 10 = 0, the oldest. Entries are replaced but not removed, so an index
    // once valid stays valid.
    WritePos_ = static_cast<int32_t>(Ads_.size()) - 1;
  } else {
    // Ten held: the oldest goes.
    WritePos_ = (WritePos_ + 1) % static_cast<int32_t>(kCapacity);
    Ads_[static_cast<std::size_t>(WritePos_)] = std::move(ad);
  }
  return true;
}

TCurUserInfoAndVDForm::TCurUserInfoAndVDForm(IPageHost& host) : QWidget(nullptr), Host_(host) {
  setWindowFlag(Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("人个信息显示及视频"));
  setFixedSize(kClientWidth, kClientHeight);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("TCurUserInfoAndVDForm { background: white; }"));
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  PageControl = new QStackedWidget(this);
  UserInfoTabSheet = new QWidget(PageControl);
  auto* grid = new QGridLayout(UserInfoTabSheet);
  grid->setContentsMargins(6, 6, 6, 6);
  // Caption and value side by side: five lines fit the panel's 131 pixels.
  auto value = [this](int row, const char* caption, QGridLayout* into) {
    into->addWidget(new QLabel(QString::fromUtf8(caption), UserInfoTabSheet), row, 0);
    auto* label = new QLabel(UserInfoTabSheet);
    label->setStyleSheet(QStringLiteral("color: #3a6ea6;"));
    into->addWidget(label, row, 1);
    return label;
  };
  NickNameLabel = value(0, "昵称:", grid);
  EPLabel = value(1, "经验值/创造力:", grid);
  UserProNoLabel = value(2, "已有节目数目:", grid);
  AllProNoLabel = value(3, "剩余节目数目:", grid);
  SpaceLabel = value(4, "已用/剩余空间:", grid);
  grid->setVerticalSpacing(4);
  grid->setHorizontalSpacing(2);
  grid->setColumnStretch(1, 1);
  // The empty sixth row takes the spare height and keeps the five lines together at the top.
  grid->setRowStretch(5, 1);
  VDTabSheet = new QWidget(PageControl);
  auto* adColumn = new QVBoxLayout(VDTabSheet);
  adColumn->setContentsMargins(0, 0, 0, 0);
  ADBrowser = new TzW6Viewer(VDTabSheet);
  ADBrowser->OpenInNewWindow = true;
  adColumn->addWidget(new TW6ViewerFrame(ADBrowser, TViewerBars::Both, VDTabSheet));
  PageControl->addWidget(UserInfoTabSheet);
  PageControl->addWidget(VDTabSheet);
  column->addWidget(PageControl, 1);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("spSkinPanel2"));
  bottom->setStyleSheet(QStringLiteral("#spSkinPanel2 { background: #5aa85a; }"));
  // Leaves 153 - 22 = 131 pixels for the tabs above.
  bottom->setFixedHeight(22);
  auto* buttons = new QHBoxLayout(bottom);
  buttons->setContentsMargins(2, 1, 2, 1);
  RefreshButton = new QPushButton(QStringLiteral("切换"), bottom);
  RefreshButton->setToolTip(QStringLiteral("切换到其他页面"));
  ShowBuddyInfoButton = new QPushButton(QStringLiteral("修改"), bottom);
  ShowBuddyInfoButton->setToolTip(QStringLiteral("修改个人信息"));
  buttons->addWidget(RefreshButton);
  buttons->addStretch(1);
  buttons->addWidget(ShowBuddyInfoButton);
  column->addWidget(bottom);

  QObject::connect(RefreshButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { RefreshButtonClick(); }); });
  QObject::connect(ShowBuddyInfoButton, &QPushButton::clicked, this, [this] {
    GuardEvent([this] {
      // Looked up at the click, because the handler is filled in after construction; until then
      // the button does nothing.
      if (OnEditSelfInfo) OnEditSelfInfo();
    });
  });
  // One millisecond lets the first advertisement start loading almost at once; SetAdMode then sets
  // the real period.
  Timer1_.setInterval(1);
  Timer2_.setInterval(1);
  Timer2_.setSingleShot(true);
  QObject::connect(&Timer1_, &QTimer::timeout, this, [this] { GuardEvent([this] { RotationTick(); }); });
  QObject::connect(&Timer2_, &QTimer::timeout, this, [this] { GuardEvent([this] { AfterShowTick(); }); });
  // The first document the view completes shows the advertisement tab.
  ADBrowser->OnNavigateComplete2 = [this](TzCustomWebBrowser&, const QString&) { DocumentLoaded(); };
  PageControl->setCurrentWidget(UserInfoTabSheet);
  ClearUserInfo();
}

TCurUserInfoAndVDForm::~TCurUserInfoAndVDForm() = default;

void TCurUserInfoAndVDForm::ShowUserInfo(const TUserInfo& user) {
  NickNameLabel->setText(GbkToQString(user.NickName));
  EPLabel->setText(GbkToQString(user.Experience + "/" + user.Creativity));
}

void TCurUserInfoAndVDForm::ClearUserInfo() {
  for (QLabel* label : {NickNameLabel, EPLabel, UserProNoLabel, AllProNoLabel, SpaceLabel}) label->clear();
}

void TCurUserInfoAndVDForm::AddAdvertisement(const TAdvertisement& ad) {
  if (!Ads_.Add(ad)) return;
  // A running timer is left alone, so a new arrival does not lengthen the current tab's time. Off
  // screen the advertisement just waits in the ring, and showEvent starts the timer.
  if (!Timer1_.isActive() && OnScreen_) Timer1_.start();
}

void TCurUserInfoAndVDForm::SetAdMode(uint8_t mode) {
  // With an empty ring there is no entry to take a show time from, so the mode stays 0 and neither
  // the tab nor the timer is touched.
  if (Ads_.Count() == 0) {
    AdMode_ = 0;
    return;
  }
  AdMode_ = mode;
  if (mode == 0) {
    PageControl->setCurrentWidget(UserInfoTabSheet);
    ShowBuddyInfoButton->show();
    Timer1_.setInterval(kUserTabMs);
  } else {
    PageControl->setCurrentWidget(VDTabSheet);
    ShowBuddyInfoButton->hide();
    // The button can ask for the advertisement tab before the rotation has chosen an entry
    // (AdIndex_ is -1); the first entry's time is used then.
    const int32_t index = AdIndex_ < 0 ? 0 : AdIndex_;
    Timer1_.setInterval(Ads_.At(static_cast<std::size_t>(index)).ShowTimeMs);
  }
  // Starting a running timer restarts it, so the tab just chosen gets its full time, also after a
  // click on the button.
  if (OnScreen_) Timer1_.start();
}

// Needs AdIndex_ to be a valid index; both callers see to that. The view gets the cache's address,
// but the page is stored under its original one, the key by which the next lookup asks for it.
void TCurUserInfoAndVDForm::NavigateAd() {
  const std::string& url = Ads_.At(static_cast<std::size_t>(AdIndex_)).Url;
  const std::string address = Host_.CachedPageUrl(url);
  if (OnAdNavigate) OnAdNavigate(address);
  ADBrowser->Navigate(GbkToQString(address));
  Host_.StorePage(url, nullptr);
}

void TCurUserInfoAndVDForm::RotationTick() {
  // The panel is created without a parent, so there is no container until a page takes it in.
  QWidget* container = parentWidget();
  if (container == nullptr || !container->isVisible() || !OnScreen_ || Ads_.Count() == 0) {
    // Its first tick comes a millisecond after an advertisement arrives: left
    // running while nothing shows it, it would wake the client a thousand
    // times a second. Showing the panel starts it again.
    Timer1_.stop();
    return;
  }
  // With two advertisements: -1 becomes 0, which loads behind the user tab; the next tick shows
  // it; the one after moves to 1 and loads that; later (1 + 1) % 2 leads back to 0.
  if (AdIndex_ == -1 || AdMode_ == 1) {
    // The next one loads in the hidden tab while the user tab shows.
    AdIndex_ = (AdIndex_ + 1) % static_cast<int32_t>(Ads_.Count());
    NavigateAd();
    SetAdMode(0);
  } else {
    SetAdMode(1);
  }
}

void TCurUserInfoAndVDForm::AfterShowTick() {
  Timer2_.stop();
  // Nothing has been chosen yet: the first load is left to RotationTick.
  if (AdIndex_ < 0) return;
  // Set before navigating, so that the completion of this load finds it.
  ShowAdOnLoad_ = true;
  NavigateAd();
  SetAdMode(0);
}

void TCurUserInfoAndVDForm::DocumentLoaded() {
  // Completions are reported for the rotation's ordinary loads too. Without this flag each of them
  // would pull the advertisement tab forward and cut the user tab's ten seconds short.
  if (!ShowAdOnLoad_) return;
  ShowAdOnLoad_ = false;
  if (AdIndex_ >= 0) SetAdMode(1);
}

// Changes the tab but not AdIndex_: after a switch from an advertisement to the user tab, the next
// tick shows the same advertisement again.
void TCurUserInfoAndVDForm::RefreshButtonClick() { SetAdMode(AdMode_ == 0 ? 1 : 0); }

void TCurUserInfoAndVDForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  OnScreen_ = true;
  Timer2_.start();
  if (Ads_.Count() > 0 && !Timer1_.isActive()) Timer1_.start();
}

// Also when the main window is minimised: its children are told so.
void TCurUserInfoAndVDForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  OnScreen_ = false;
  Timer1_.stop();
}

}  // namespace yoxa
