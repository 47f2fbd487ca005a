/*
 * Turns chat records into display lines and shows them one at a time in a window that slides in
 * and out on timers. MakeSysMsgForm starts the window below the screen; AddMessage queues records
 * and shows the first, and the next button moves Index_ on through the queue. Clicks on links are
 * handed to the engine. The engine can detach or be cleared on close, so each use of Engine_
 * checks it for null. closeEvent guards unread messages and ends the tie with the engine, and the
 * destructor does the same for a window that goes without an accepted close.
 */
#include "shell/community/chat/SysMsgUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "shell/community/chat/ChatFrm.h"
#include "shell/community/chat/ChatText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/zspSkinRichEdit.h"

namespace yoxa {

TSysMsgForm* SysMsgForm = nullptr;

namespace {

// Pixels per timer tick, at 10 ms a tick: the window's 204 pixels alone take 51 steps in, about
// half a second, and 102 steps out.
constexpr int kSlideInStep = 4;
constexpr int kSlideOutStep = 2;

TChatLogEntry Line(std::string text, int32_t colour = 0) {
  return LogEntry(TChatLogEntry::Line, std::move(text), colour);
}

// Makes the whole line one link. Ranges are byte offsets into the GBK text, with the end one past
// the last byte.
TChatLogEntry LinkLine(std::string text) {
  TChatLogEntry entry = Line(std::move(text));
  entry.LinkRanges.push_back({0, entry.Text.size()});
  return entry;
}

// nick + "在" + time + what, with the nick in red.
TChatLogEntry Header(const TReceiveChatInfo& record, const char* what) {
  TChatLogEntry entry = Line(record.FromNick + Utf8ToGbk("在") + record.Time + Utf8ToGbk(what));
  // The nick opens the line, so its bytes run from 0 to its size; text put in front of it would
  // shift the red part.
  entry.PartBegin = 0;
  entry.PartEnd = record.FromNick.size();
  entry.PartColour = kRedColour;
  return entry;
}

}  // namespace

// The result depends on the record alone, so building it again after AnswerState has changed gives
// the lines for the new state. A kind that is not recognised gives an empty log.
TChatLog SysMsgEntries(const TReceiveChatInfo& record) {
  TChatLog entries;
  const std::optional<int32_t> kind = ChatKindOf(record.Kind);
  if (!kind) return entries;
  const std::string& nick = record.FromNick;
  const std::string profile = Utf8ToGbk("查看<") + nick + Utf8ToGbk(">的信息");
  auto system = [&] { entries.push_back(Line(Utf8ToGbk("系统消息：(") + record.Time + ")")); };
  // The notice's own text, whose web addresses open in the browser.
  auto noticeText = [&] {
    TChatLogEntry text = Line(record.Text);
    text.WebLinks = true;
    entries.push_back(text);
  };
  switch (*kind) {
    case kChatKindMessage: {
      entries.push_back(Line(nick + Utf8ToGbk("在") + record.Time + Utf8ToGbk("给你的留言：")));
      const TChatLog body = ChatBodyEntries(record.Text);
      entries.insert(entries.end(), body.begin(), body.end());
      break;
    }
    case kChatKindAgreed:
      entries.push_back(Header(record, "同意加你为好友："));
      entries.push_back(LinkLine(Utf8ToGbk("发送消息")));
      entries.push_back(LinkLine(profile));
      break;
    case kChatKindRefused:
      entries.push_back(Header(record, "拒绝加你为好友："));
      // State 0 offers the link to apply again and state 3 says that this was done; other states
      // show just the header and the profile link.
      if (record.AnswerState == 0) entries.push_back(LinkLine(Utf8ToGbk("再次申请")));
      if (record.AnswerState == 3)
        entries.push_back(Line(Utf8ToGbk("你已经重新给") + nick + Utf8ToGbk("发送消息"), kRedColour));
      entries.push_back(LinkLine(profile));
      break;
    case kChatKindPaymentDone:
    case kChatKindPaymentFailed:
    case kChatKindSystemNotice:
      system();
      noticeText();
      break;
    case kChatKindRequestToFemale:
    case kChatKindRequestToMale:
      entries.push_back(Header(record, "申请加你为好友："));
      entries.push_back(Line(record.Text));
      // State 0 offers the two action words, 1 and 2 report the answer already given, and another
      // value adds no line between the request and the profile link.
      if (record.AnswerState == 0) {
        // Five characters of two GBK bytes make 10 bytes, so the links cover bytes 0 to 4 and 6 to
        // 10 and the word between them stays plain. A change of wording has to keep these offsets
        // right.
        TChatLogEntry answer = Line(Utf8ToGbk("同意或拒绝"));
        // "同意" and "拒绝": the first two and the last two characters.
        answer.LinkRanges = {{0, 4}, {answer.Text.size() - 4, answer.Text.size()}};
        entries.push_back(answer);
      } else if (record.AnswerState == 1) {
        entries.push_back(Line(Utf8ToGbk("你已经同意把") + nick + Utf8ToGbk("的请求"), kRedColour));
      } else if (record.AnswerState == 2) {
        entries.push_back(Line(Utf8ToGbk("你拒绝了") + nick + Utf8ToGbk("的请求"), kRedColour));
      }
      entries.push_back(LinkLine(profile));
      break;
    case kChatKindNewSongs:
    case kChatKindEnterClient:
      system();
      noticeText();
      entries.push_back(LinkLine(Utf8ToGbk(*kind == kChatKindNewSongs ? "查看最新歌曲信息" : "进入韦墨音乐")));
      break;
    default:
      break;
  }
  return entries;
}

TSysMsgForm::TSysMsgForm(TChat* engine)
    : QWidget(nullptr), Engine_(engine), Skin_(ChatDialogSkin()), Window_(this, kSysMsgFormClass) {
  // An accepted close deletes the window, so it has to be created with new and no pointer to it
  // may be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QString::fromUtf8("YoXa系统消息"));
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  resize(kSysMsgWidth, kSysMsgHeight);
  setMinimumHeight(180);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  SysMsgRichEdit = new TzspSkinRichEdit(this);
  SysMsgRichEdit->setObjectName(QStringLiteral("SysMsgRichEdit"));
  SysMsgRichEdit->setReadOnly(true);
  SysMsgRichEdit->SetAutoUrlDetect(false);
  SysMsgRichEdit->SetAutoURLDetect(false);
  // Its links open nothing themselves: the engine acts on them.
  SysMsgRichEdit->UrlOpener = nullptr;
  // Engine_ is read at the time of the click, not captured, so a click after DetachEngine does
  // nothing.
  SysMsgRichEdit->OnURLClick = [this](TspSkinRichEdit* sender, const std::string& link, Qt::MouseButton button) {
    GuardEvent([&] {
      if (Engine_ != nullptr) Engine_->OnMessageLink(sender, link, static_cast<int32_t>(button));
    });
  };
  SysMsgRichEditScrollBar = UseSkinScrollBars(*SysMsgRichEdit, Skin_, "bothhscrollbar");
  column->addWidget(PutInSkinFrame(this, SysMsgRichEdit, Skin_, "richedit"), 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  NextTipBitBtn = new TspSkinButton(this, "Abutton", &Skin_);
  NextTipBitBtn->setText(QString::fromUtf8("下一条"));
  NextTipBitBtn->setObjectName(QStringLiteral("NextTipBitBtn"));
  // Stays off until AddMessage brings a message beyond the one on show.
  NextTipBitBtn->setEnabled(false);
  CloseBitBtn = new TspSkinButton(this, "Abutton", &Skin_);
  CloseBitBtn->setText(QString::fromUtf8("关　闭"));
  CloseBitBtn->setObjectName(QStringLiteral("CloseBitBtn"));
  buttons->addWidget(NextTipBitBtn);
  buttons->addWidget(CloseBitBtn);
  column->addLayout(buttons);
  QObject::connect(NextTipBitBtn, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { NextTipBitBtnClick(); }); });
  QObject::connect(CloseBitBtn, &QPushButton::clicked, this, [this] { close(); });
  FlashTimer.setInterval(500);
  SysTmrTimer.setInterval(10);
  CloseTimer.setInterval(10);
  QObject::connect(&FlashTimer, &QTimer::timeout, this, [this] {
    GuardEvent([this] {
      // Ticks 1 to 20 ask for attention and tick 21 stops the timer, so at 500 ms the flashing
      // ends after about ten seconds unless SetFlashing starts the count again.
      if (++FlashCount_ > 20) {
        FlashTimer.stop();
      } else {
        QApplication::alert(this, 500);
      }
    });
  });
  QObject::connect(&SysTmrTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { SysTmrTimerTimer(); }); });
  QObject::connect(&CloseTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { CloseTimerTimer(); }); });
  SysMsgForm = this;
}

TSysMsgForm::~TSysMsgForm() {
  // Deletion after a close is deferred, so a newer window may already be registered here; only
  // this window's own entry is cleared.
  if (SysMsgForm == this) SysMsgForm = nullptr;
  // After an accepted close Engine_ is null, so the engine is not told a second time.
  if (Engine_ != nullptr) Engine_->SysMsgWindowClosed(*this);
}

// The full height, task bar included: a window whose top is here is wholly out of sight. 768
// stands in when there is no screen.
int TSysMsgForm::ScreenHeight() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().height() : 768;
}

// The corner the window slides up into: the screen less the task bar and the
// panels the window manager keeps free.
QRect TSysMsgForm::WorkArea() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// QRect::right() is the last pixel inside, hence the + 1: a work area 1920 wide from 0 has right()
// 1919, and a frame of 330 goes to x = 1590.
void TSysMsgForm::PlaceBelowScreen() { move(WorkArea().right() + 1 - frameGeometry().width(), ScreenHeight()); }

void TSysMsgForm::SysTmrTimerTimer() {
  // The window manager's frame is known only once the window is shown, so the
  // corner is taken again at every step.
  const QRect work = WorkArea();
  const int left = work.right() + 1 - frameGeometry().width();
  const int top = work.bottom() + 1 - frameGeometry().height();
  // Arrived: the timer stops, and the left edge is put right once more in case the frame's width
  // has changed since the last step.
  if (y() <= top) {
    SysTmrTimer.stop();
    if (x() != left) move(left, y());
    return;
  }
  // The limit keeps the last step from overshooting: with top at 700 and y at 702 the window lands
  // on 700, not 698, and the next tick stops the timer.
  move(left, std::max(top, y() - kSlideInStep));
  // Above whatever was raised since (the player window comes forward at every
  // play request), also where no window manager keeps it on top.
  raise();
}

// Starts the slide out. The slide in is stopped first, or the two timers would pull the window in
// opposite directions.
void TSysMsgForm::FormClick() {
  SysTmrTimer.stop();
  CloseTimer.start();
}

void TSysMsgForm::CloseTimerTimer() {
  move(x(), y() + kSlideOutStep);
  if (y() < ScreenHeight()) return;
  // Stopped before close(), which may put a question to the user; a tick during that question
  // would otherwise call close() again.
  CloseTimer.stop();
  SysTmrTimer.start();
  // A refused close slides the window up again.
  close();
}

// Queues the record without disturbing the message being read; only the very first one, while
// Index_ is still -1, is shown at once.
void TSysMsgForm::AddMessage(const TReceiveChatInfo& record) {
  Messages_.Add(record);
  raise();
  // Enabled before ShowMessageAt, which turns it off again when the message shown is the last one.
  NextTipBitBtn->setEnabled(true);
  if (Index_ == -1) ShowMessageAt(0);
  if (isMinimized() || !isActiveWindow()) SetFlashing(3);
}

// Null until a message has been shown. The record stays owned by Messages_, so the caller must not
// delete it.
TReceiveChatInfo* TSysMsgForm::CurrentMessage() {
  if (Index_ < 0 || Index_ >= static_cast<int32_t>(Messages_.size())) return nullptr;
  return Messages_[static_cast<size_t>(Index_)].get();
}

// An index outside the queue is ignored and leaves the display as it is, which lets
// NextTipBitBtnClick pass Index_ + 1 unchecked.
void TSysMsgForm::ShowMessageAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Messages_.size())) return;
  if (index == static_cast<int32_t>(Messages_.size()) - 1) NextTipBitBtn->setEnabled(false);
  Index_ = index;
  SysMsgRichEdit->clear();
  AppendChatLog(*SysMsgRichEdit, SysMsgEntries(*Messages_[static_cast<size_t>(index)]));
  SysMsgRichEdit->moveCursor(QTextCursor::End);
}

bool TSysMsgForm::OwnsLinkSender(const QObject* sender) const { return sender == SysMsgRichEdit; }

std::intptr_t TSysMsgForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_DISABLEFORM) {
    // Takes the ordinary way through closeEvent, so unread messages still bring up the question.
    close();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

// Mode 3 starts the flashing with a fresh count and mode 0 stops it; other modes change nothing.
void TSysMsgForm::SetFlashing(int32_t mode) {
  if (mode == 3) {
    FlashCount_ = 0;
    FlashTimer.start();
  } else if (mode == 0) {
    FlashTimer.stop();
  }
}

bool TSysMsgForm::Ask(const char* utf8Question) {
  // The engine's session asks; once the engine is gone the kit's box does.
  const TPageSession session = Engine_ != nullptr ? Engine_->PageServices().Session : TPageSession();
  return ShowPageMessageBox(session, Utf8ToGbk(utf8Question), Utf8ToGbk("系统提示信息"), kMessageBoxYesNoQuestion,
                            this) == kMessageBoxResultYes;
}

void TSysMsgForm::NextTipBitBtnClick() {
  if (const TReceiveChatInfo* current = CurrentMessage()) {
    const std::optional<int32_t> kind = ChatKindOf(current->Kind);
    // An empty optional equals no kind, so an unrecognised record is simply not a request.
    const bool request = kind == kChatKindRequestToFemale || kind == kChatKindRequestToMale;
    // Yes means the user wants to answer, so the request stays on show; No moves on and leaves it
    // unanswered.
    if (request && current->AnswerState == 0 && Ask("你没有回复这条信息，回复吗？")) return;
  }
  ShowMessageAt(Index_ + 1);
}

void TSysMsgForm::Discard() {
  // Set before close(), because closeEvent reads it to skip the question about unread messages.
  Discarding_ = true;
  close();
}

void TSysMsgForm::closeEvent(QCloseEvent* event) {
  // The cast to signed matters for an empty queue: -1 < -1 is false and the window closes unasked,
  // while an unsigned size less one would wrap. With three messages and Index_ at 1, one is
  // unread.
  const bool unread = !Discarding_ && Index_ < static_cast<int32_t>(Messages_.size()) - 1;
  if (unread && !Ask("还有消息没有阅读，确认退出吗？")) {
    event->ignore();
    return;
  }
  if (Engine_ != nullptr) Engine_->SysMsgWindowClosed(*this);
  // Cleared after the engine has been told, so that the destructor does not report the same close
  // again.
  Engine_ = nullptr;
  if (SysMsgForm == this) SysMsgForm = nullptr;
  event->accept();
}

void TSysMsgForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The flashing has done its work once the user brings the window to the front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) SetFlashing(0);
}

void TSysMsgForm::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  GuardEvent([this] { FormClick(); });
}

// The caller gets a plain pointer to a window that deletes itself on close. It is placed before
// show() so that it does not first appear elsewhere on the screen.
ISysMsgWindow* MakeSysMsgForm(TChat& engine) {
  auto* form = new TSysMsgForm(&engine);
  form->PlaceBelowScreen();
  form->SysTmrTimer.start();
  form->SetFlashing(3);
  form->show();
  form->raise();
  return form;
}

}  // namespace yoxa
