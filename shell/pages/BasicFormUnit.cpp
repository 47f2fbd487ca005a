/*
 * Builds the common frame of the content pages and ties a page to the login routines and the
 * history. A page takes its place among the login hooks through SitInLoginHook and gives it up
 * when it is destroyed. History steps carry the page's own address as their first value: PageStep
 * puts it there, RecordPageStep files the step in the host's queue, and StepPage reads the page
 * back. The standalone host at the end shows the page and keeps the breadcrumbs it is given.
 */
#include "shell/pages/BasicFormUnit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace yoxa {

namespace {

constexpr int kMargin = 5;
constexpr int kLeftSpan = 4;

// The style selects by object name, so the colour stays on this panel and does not spread to the
// widgets inside it.
QFrame* Panel(QWidget* parent, const char* name, const char* colour) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setAutoFillBackground(true);
  panel->setStyleSheet(
      QStringLiteral("QFrame#%1 { background: %2; }").arg(QString::fromLatin1(name), QString::fromLatin1(colour)));
  return panel;
}

}  // namespace

// Hands the login routines' calls to the page's own hooks.
class TBasicForm::TLoginHookBridge final : public ILoginPage {
 public:
  explicit TLoginHookBridge(TBasicForm& page) : Page_(page) {}
  void LoggedIn() override { Page_.LoggedIn(); }
  void LoggedOut() override { Page_.LoggedOut(); }

 private:
  TBasicForm& Page_;
};

TBasicForm::TBasicForm(IPageHost& host, const QString& caption, QWidget* parent) : QWidget(parent), Host_(host) {
  setWindowTitle(caption);
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  resize(kDesignWidth, kDesignHeight);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("TBasicForm { background: white; }"));

  // At the design size of 688 x 485 the margins leave 678 x 475. MainPanel gets 678 - 189 - 5 =
  // 484 pixels of width, LeftMainPanel 475 - 147 - 4 = 324 of height; these two alone stretch when
  // the page grows.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  row->setSpacing(0);
  LeftPanel = Panel(this, "LeftPanel", "#eef3f8");
  LeftPanel->setFixedWidth(kLeftWidth);
  auto* column = new QVBoxLayout(LeftPanel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kLeftSpan);
  LeftMainPanel = Panel(LeftPanel, "LeftMainPanel", "#f4f7fb");
  LeftMainPanel->setFrameShape(QFrame::StyledPanel);
  VDContainer = Panel(LeftPanel, "VDContainer", "white");
  VDContainer->setFixedHeight(kContainerHeight);
  column->addWidget(LeftMainPanel, 1);
  column->addWidget(VDContainer);
  SpanMarginPanel = Panel(this, "SpanMarginPanel", "white");
  SpanMarginPanel->setFixedWidth(kMargin);
  MainPanel = Panel(this, "MainPanel", "#f4f7fb");
  row->addWidget(LeftPanel);
  row->addWidget(SpanMarginPanel);
  row->addWidget(MainPanel, 1);
}

TBasicForm::~TBasicForm() {
  // Before anything of the page is gone, no login may reach it any more.
  LoginSeat_.reset();
}

namespace {
// The seat of a page's hooks in each place, in the order of ELoginPagePlace.
using TLoginPageSeatMaker = std::unique_ptr<TLoginPartSeat> (*)(TPageDirectory*, ILoginPage&);
// Indexed by the place without a range check: a new place needs its entry here, at the same
// position.
constexpr TLoginPageSeatMaker kLoginPageSeats[] = {
    SeatLoginPart<TMusicLibLoginPart, ILoginPage>, SeatLoginPart<TUploadLoginPart, ILoginPage>,
    SeatLoginPart<TProgramEditLoginPart, ILoginPage>, SeatLoginPart<TMyMusicLoginPart, ILoginPage>};
}  // namespace

void TBasicForm::SitInLoginHook(TPageDirectory* pages, ELoginPagePlace place) {
  // The old seat goes first, since it may still refer to the bridge that the next line replaces.
  LoginSeat_.reset();
  LoginBridge_ = std::make_unique<TLoginHookBridge>(*this);
  LoginSeat_ = kLoginPageSeats[place](pages, *LoginBridge_);
}

// No bridge is made here: the seat gets the page's own interface, so self has to live as long as
// the seat.
void TBasicForm::SitInLoginHook(TPageDirectory* pages, IFriendsPage& self) {
  LoginSeat_.reset();
  LoginSeat_ = SeatLoginPart<TFriendsLoginPart>(pages, self);
}

void TBasicForm::GoToStep(const TStepValues&, uint8_t) {}

void TBasicForm::SetPanelSizes(int width, int height) {
  LeftPanel->setFixedWidth(width);
  VDContainer->setFixedHeight(height);
}

// The address comes first and the data after it: PageStep({1}) gives {page, 1}, so a page's
// GoToStep finds its own data from values[1] on. The step does not own the page.
std::unique_ptr<TOperationStep> TBasicForm::PageStep(const TStepValues& data) {
  auto step = std::make_unique<TOperationStep>();
  step->Kind = kPageStep;
  step->Values.push_back(QVariant::fromValue(reinterpret_cast<qintptr>(this)));
  step->Values.insert(step->Values.end(), data.begin(), data.end());
  return step;
}

void TBasicForm::RecordPageStep(const TStepValues& data) {
  TOperationItem* item = Host_.History().NewItem();
  // Without an item from the queue the step is dropped silently.
  if (item == nullptr) return;
  std::unique_ptr<TOperationStep> step = PageStep(data);
  item->Kind = step->Kind;
  item->Values = std::move(step->Values);
}

// Undoes PageStep's cast. The result is usable only while that page lives; a step without values
// gives null.
TBasicForm* StepPage(const TStepValues& values) {
  if (values.empty()) return nullptr;
  return reinterpret_cast<TBasicForm*>(values.front().value<qintptr>());
}

void TStandalonePageHost::BringForward(TBasicForm& page) {
  ++BroughtForward;
  page.show();
}

void TStandalonePageHost::SetGuideBar(const std::vector<std::string>& captions,
                                      std::vector<std::unique_ptr<TOperationStep>> steps) {
  GuideBar = captions;
  GuideSteps = std::move(steps);
}

}  // namespace yoxa
