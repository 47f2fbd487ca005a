/*
 * Shows a small modal window and polls the download progress from a timer until it reads 100
 * percent. A tick that finds less starts the update fetcher again, so a fetcher that has ended
 * gets another run. The global pointer is set during construction and cleared on destruction, and
 * ShowUpdateWait reads it to keep a second dialog from opening.
 */
#include "shell/login/WaitSplashForm.h"

#include <QLabel>
#include <QMovie>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/WindowCommands.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/login/VersionCheck.h"

namespace yoxa {

TWaitSplashForm* WaitSplashForm = nullptr;

namespace {
constexpr int kClientWidth = 251;
constexpr int kClientHeight = 66;
constexpr int kCornerArc = 14;
}  // namespace

TWaitSplashForm::TWaitSplashForm(TWaitSplashSettings settings)
    : QDialog(nullptr), Settings_(std::move(settings)), Window_(this, kWaitSplashWindowClass) {
  setWindowTitle(QString::fromUtf8("下载更新等待中"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFont(SkinFont());
  setFixedSize(kClientWidth, kClientHeight);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, SkinColours::WaitHintBack);
  setPalette(colours);
  setAutoFillBackground(true);

  Image1 = new QLabel(this);
  Image1->setScaledContents(true);
  Image1->setGeometry(0, 0, kClientWidth, kClientHeight);
  MsgLabel = new QLabel(this);
  MsgLabel->setGeometry(52, 26, 195, 16);
  MsgLabel->setFont(SkinFont(12, true));
  MsgLabel->setTextFormat(Qt::PlainText);
  QPalette text = MsgLabel->palette();
  text.setColor(QPalette::WindowText, SkinColours::WaitHintText);
  MsgLabel->setPalette(text);
  JvGIFAnimator2 = new QLabel(this);
  JvGIFAnimator2->setGeometry(12, 16, 33, 33);
  JvGIFAnimator2->setScaledContents(true);

  Timer1 = new QTimer(this);
  Timer1->setInterval(Settings_.PollMs);
  connect(Timer1, &QTimer::timeout, this, [this] { GuardEvent([this] { Timer1Timer(); }); });
  Timer1->start();
  WaitSplashForm = this;
  // The first tick comes a whole interval later (30 seconds by default), so the fetcher is started
  // here at once.
  StartFetcher();
}

TWaitSplashForm::~TWaitSplashForm() {
  // The comparison keeps a dialog from clearing a pointer that names another one.
  if (WaitSplashForm == this) WaitSplashForm = nullptr;
}

void TWaitSplashForm::StartFetcher() {
  if (Settings_.StartUpdateFetcher) {
    Settings_.StartUpdateFetcher();
  } else {
    StartUpdateFetcherIn(Settings_.AppPath);
  }
}

void TWaitSplashForm::showEvent(QShowEvent* event) {
  // Pictures that are missing leave the plain colours.
  const std::string app = Settings_.AppPath.empty() ? std::string() : WithTrailingSlash(Settings_.AppPath.string());
  TSkinData skin(app.empty() ? std::string() : SkinFolder(app, EditionConfig.ApKind));
  const QImage background = skin.Picture("WaitHint.jpg");
  Image1->setPixmap(background.isNull() ? QPixmap() : QPixmap::fromImage(background));
  // A dialog can be shown more than once; an animation that is already running is kept.
  if (Animation_ == nullptr) Animation_ = StartLabelAnimation(JvGIFAnimator2, skin.FindFile("gif/gif-9.gif"));
  // Dividing by 2.0 keeps the result floating: 14 gives 7.0.
  SetRoundedWindowMask(this, kCornerArc / 2.0);
  QDialog::showEvent(event);
}

void TWaitSplashForm::Timer1Timer() {
  std::string version;
  // Starting from 0 makes a reading that leaves the value untouched count as unfinished. 99 starts
  // the fetcher again, 100 closes.
  int32_t percent = 0;
  ReadClientDownProgress(Settings_.AppPath, version, percent);
  if (percent == 100) {
    Timer1->stop();
    accept();
    return;
  }
  StartFetcher();
}

void ShowUpdateWait(const std::string& text) { ShowUpdateWait(text, {}); }

void ShowUpdateWait(const std::string& text, TWaitSplashSettings settings) {
  // While a dialog is open the call returns at once, and its text is not shown.
  if (WaitSplashForm != nullptr) return;
  TWaitSplashForm form(std::move(settings));
  form.MsgLabel->setText(GbkToQString(text));
  form.exec();
}

}  // namespace yoxa
