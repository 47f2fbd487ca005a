/*
 * Builds and runs a single conversation window on top of the chat engine. Outgoing text, whether
 * typed, a link reply or a recommendation, becomes a TChatInfo through TypedMessage and goes to
 * the engine's queue; incoming records are turned into log entries and may start the flashing. The
 * window holds a plain pointer to the engine, which becomes null on closing or through
 * DetachEngine, so the handlers test it before use. Closing takes the window off the engine's list
 * and then deletes it. RegisterChatWindows must run before the engine can make these windows
 * through its default makers.
 */
#include "shell/community/chat/ChatFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <chrono>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "shell/community/chat/ChatLog.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/CommendSongFrm.h"
#include "shell/community/chat/LinkPickers.h"
#include "shell/community/chat/SysMsgUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinWindow.h"
#include "shell/controls/zspSkinRichEdit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/IPlayerService.h"
#include "shell/player/PlayerDisplay.h"

namespace yoxa {

namespace {

// For captions handed straight to Qt. Text that travels as std::string is GBK instead and goes
// through GbkToQString or Utf8ToGbk.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Only the first character counts: "0" or "01" is offline. An empty status yields an empty
// substring and so counts as online.
bool IsOffline(const TUserInfo& partner) { return partner.OnlineStatus.substr(0, 1) == "0"; }

// Ignores the aspect ratio, so the picture fills the label exactly; the label needs its final size
// beforehand, which the fixed 48 x 48 of both portraits ensures.
QPixmap Stretched(const QImage& picture, const QLabel* label) {
  return QPixmap::fromImage(picture.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

TChatInfo TypedMessage(const TUserInfo& user, const TUserInfo& partner, int32_t colour, const std::string& text) {
  TChatInfo record;
  record.FromId = user.Id;
  record.FromNick = user.NickName;
  record.ToId = partner.Id;
  record.Text = ComposeChatText(colour, text);
  record.Kind = "1";
  record.LeaveWord = IsOffline(partner) ? 1 : 0;
  return record;
}

// Returns GBK, like the nick it is joined with; mixing in a raw UTF-8 literal would garble the
// line.
std::string ChatLabelText(const TUserInfo& partner) {
  const std::string nick = TrimText(partner.NickName);
  return IsOffline(partner) ? nick + Utf8ToGbk("不在线，你可以给他留言") : Utf8ToGbk("发送给") + nick;
}

TSkinData ChatDialogSkin() {
  TSkinData edition = TSkinData::FromEdition();
  return edition.FindFile(kChatDialogSkinFileName).empty() ? TSkinData() : edition;
}

// The skinned controls receive a pointer to Skin_, not to the local result of ChatDialogSkin, so
// the member has to be filled before the body builds them.
TChatForm::TChatForm(TChat& engine, const TUserInfo& partner)
    : QWidget(nullptr), Engine_(&engine), Partner_(partner), Skin_(ChatDialogSkin()), Window_(this, kChatFormClass) {
  // Once closed, the window is destroyed by Qt, so nobody may keep using a pointer to it after
  // close().
  setAttribute(Qt::WA_DeleteOnClose);
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  resize(kChatFormWidth, kChatFormHeight);
  setMinimumSize(500, 350);
  // The window system's title bar minimises it; a click in the friends list
  // or a link gives it back, under Wayland too.
  FollowTitleBarMinimize(*this);

  // The frame: three pieces above and below the client panel, each the
  // skin's picture (its own height) or the drawn default.
  auto* frame = new QGridLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  const char* const kFramePieces[2][3] = {{"TopLeftpanel", "TopCenterpanel", "TopRightpanel"},
                                          {"BottomLeftpanel", "BottomCenterpanel", "BottomRightpanel"}};
  // Row 0 of the table lands in grid row 0 and row 1 in grid row 2 (row * 2), which leaves grid
  // row 1 free for the client panel across all three columns.
  for (int row = 0; row < 2; ++row) {
    for (int piece = 0; piece < 3; ++piece) {
      auto* panel =
          new TspSkinPanel(this, kFramePieces[row][piece], &Skin_, SkinColours::CaptionTop, SkinColours::CaptionBottom);
      const QImage picture = panel->Picture();
      panel->setFixedHeight(picture.isNull() ? kChatFrameDefaultHeight : picture.height());
      // Only the corner pieces get a fixed width; the middle piece (index 1) stays free to stretch
      // with the window.
      if (piece != 1) panel->setFixedWidth(picture.isNull() ? kChatFrameDefaultHeight : picture.width());
      frame->addWidget(panel, row * 2, piece);
    }
  }
  W6ChatpanelClient = new TspSkinPanel(this, "W6ChatpanelClient", &Skin_);
  frame->addWidget(W6ChatpanelClient, 1, 0, 1, 3);
  frame->setRowStretch(1, 1);
  frame->setColumnStretch(1, 1);

  auto* column = new QVBoxLayout(W6ChatpanelClient);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(4);
  BuddyPicPanel = new TspSkinPanel(W6ChatpanelClient, "BuddyPicPanel", &Skin_);
  auto* top = new QHBoxLayout(BuddyPicPanel);
  top->setContentsMargins(2, 2, 2, 2);
  FriendImage = new QLabel(BuddyPicPanel);
  FriendImage->setObjectName(QStringLiteral("FriendImage"));
  FriendImage->setFixedSize(48, 48);
  FriendImage->setFrameShape(QFrame::Box);
  // A QLabel has no click signal, so the picture and the name below report their mouse events to
  // eventFilter, which opens the partner's profile.
  FriendImage->installEventFilter(this);
  auto* names = new QVBoxLayout();
  BuddyInfoLabel = new QLabel(BuddyPicPanel);
  BuddyInfoLabel->setObjectName(QStringLiteral("BuddyInfoLabel"));
  BuddyInfoLabel->setCursor(Qt::PointingHandCursor);
  BuddyInfoLabel->setStyleSheet(QStringLiteral("color: #1d4f86; font-weight: bold; text-decoration: underline;"));
  BuddyInfoLabel->installEventFilter(this);
  ChatLabel = new QLabel(BuddyPicPanel);
  ChatLabel->setObjectName(QStringLiteral("ChatLabel"));
  names->addWidget(BuddyInfoLabel);
  names->addWidget(ChatLabel);
  top->addWidget(FriendImage);
  top->addLayout(names, 1);
  MyImage = new QLabel(BuddyPicPanel);
  MyImage->setObjectName(QStringLiteral("MyImage"));
  MyImage->setFixedSize(48, 48);
  MyImage->setFrameShape(QFrame::Box);
  top->addWidget(MyImage);
  column->addWidget(BuddyPicPanel);

  spSkinSplitter1 = new QSplitter(Qt::Vertical, W6ChatpanelClient);
  spSkinSplitter1->setObjectName(QStringLiteral("ChatFormSplitter"));
  spSkinSplitter1->setChildrenCollapsible(false);
  spSkinSplitter1->setHandleWidth(5);
  spSkinSplitter1->setStyleSheet(SkinSplitterStyle(Skin_, "ChatFormSplitter"));
  ListMsgMemo = new TzspSkinRichEdit();
  ListMsgMemo->setObjectName(QStringLiteral("ListMsgMemo"));
  ListMsgMemo->setReadOnly(true);
  ListMsgMemo->setStyleSheet(QStringLiteral("background: white;"));
  ListMsgMemo->SetAutoUrlDetect(false);
  ListMsgMemo->SetAutoURLDetect(false);
  // The log opens nothing itself: its links go to the engine.
  ListMsgMemo->UrlOpener = nullptr;
  // The sender passed on is this log control, which lets the engine find the window again by
  // asking OwnsLinkSender. The engine is tested at click time because it may have been detached
  // since construction.
  ListMsgMemo->OnURLClick = [this](TspSkinRichEdit* sender, const std::string& link, Qt::MouseButton button) {
    GuardEvent([&] {
      if (Engine_ != nullptr) Engine_->OnMessageLink(sender, link, static_cast<int32_t>(button));
    });
  };
  MsgListScrollBar = UseSkinScrollBars(*ListMsgMemo, Skin_, "bothhscrollbar");
  QWidget* logFrame = PutInSkinFrame(spSkinSplitter1, ListMsgMemo, Skin_, "richedit");
  logFrame->setMinimumHeight(160);

  SendMsgPanel = new TspSkinPanel(spSkinSplitter1, "ChatFormPanel", &Skin_);
  SendMsgPanel->setMinimumHeight(120);
  auto* panel = new QVBoxLayout(SendMsgPanel);
  panel->setContentsMargins(0, 3, 0, 0);
  panel->setSpacing(3);
  auto* tools = new QHBoxLayout();
  // The skin argument names the skin entry and may differ from the object name: Image2 uses
  // "Abutton", for instance. The caption is UTF-8.
  auto button = [this](const char* name, const char* caption, const char* skin) {
    auto* made = new TspSkinButton(SendMsgPanel, skin, &Skin_);
    made->setObjectName(QString::fromLatin1(name));
    made->setText(Text(caption));
    return made;
  };
  Image2 = button("Image2", "颜色", "Abutton");
  Image2->setToolTip(Text("选择字体颜色"));
  SynchroButton = button("SynchroButton", "同步听歌", "SynchroButton");
  CommendProButton = button("CommendProButton", "推荐节目", "CommendProButton");
  CommendStaButton = button("CommendStaButton", "推荐电台", "CommendStaButton");
  CommendSonButton = button("CommendSonButton", "推荐歌曲", "CommendSonButton");
  for (QWidget* each :
       {static_cast<QWidget*>(Image2), static_cast<QWidget*>(SynchroButton), static_cast<QWidget*>(CommendProButton),
        static_cast<QWidget*>(CommendStaButton), static_cast<QWidget*>(CommendSonButton)}) {
    tools->addWidget(each);
  }
  tools->addStretch(1);
  panel->addLayout(tools);
  SendMsgMemo = new TzspSkinRichEdit();
  SendMsgMemo->setObjectName(QStringLiteral("SendMsgMemo"));
  SendMsgMemo->SetAutoUrlDetect(false);
  SendMsgMemo->SetAutoURLDetect(false);
  SendMsgMemo->setAcceptRichText(false);
  // Setting key to 0 hands the "taken" answer back to the edit control through the reference, so
  // that Enter does not also insert a line break after sending.
  SendMsgMemo->OnKeyDown = [this](TzspSkinRichEdit*, int& key, Qt::KeyboardModifiers modifiers) {
    GuardEvent([&] {
      if (SendMsgMemoKey(key, modifiers)) key = 0;
    });
  };
  MsgSendScrollBar = UseSkinScrollBars(*SendMsgMemo, Skin_, "bothhscrollbar");
  panel->addWidget(PutInSkinFrame(SendMsgPanel, SendMsgMemo, Skin_, "richedit"), 1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  spSkinButton2 = button("spSkinButton2", "清除记录", "Clearbutton");
  ButtonSendMsg = button("ButtonSendMsg", "发送", "Sendbutton");
  bottom->addWidget(spSkinButton2);
  bottom->addWidget(ButtonSendMsg);
  panel->addLayout(bottom);
  // Added in this order, the log is index 0 and the input panel index 1. The stretch factor
  // therefore gives extra height to the log, and 300 and 140 are their starting heights in
  // proportion.
  spSkinSplitter1->addWidget(logFrame);
  spSkinSplitter1->addWidget(SendMsgPanel);
  spSkinSplitter1->setStretchFactor(0, 1);
  spSkinSplitter1->setSizes({300, 140});
  column->addWidget(spSkinSplitter1, 1);

  QObject::connect(ButtonSendMsg, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { ButtonSendMsgClick(); }); });
  QObject::connect(spSkinButton2, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { spSkinButton2Click(); }); });
  QObject::connect(Image2, &QPushButton::clicked, this, [this] { GuardEvent([this] { Image1Click(); }); });
  QObject::connect(SynchroButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { SynchroButtonClick(); }); });
  QObject::connect(CommendProButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { CommendProButtonClick(); }); });
  QObject::connect(CommendStaButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { CommendStaButtonClick(); }); });
  QObject::connect(CommendSonButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { CommendSonButtonClick(); }); });
  // Together with kChatFlashTicks this bounds the flashing: ticks 1 to 20 each raise an alert, and
  // tick 21 stops the timer, about ten seconds after the start.
  FlashTimer.setInterval(500);
  QObject::connect(&FlashTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { FlashTimerTimer(); }); });

  if (User().Picture && !User().Picture->Image.isNull()) SetOwnPicture(User().Picture->Image);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  // Runs last because it writes to ChatLabel, which has to exist by then; it also sets the window
  // title.
  SetPartner(partner);
}

TChatForm::~TChatForm() {
  // Reached with an engine only when the window is destroyed without having been closed;
  // closeEvent has otherwise removed it and cleared the pointer.
  if (Engine_ != nullptr) Engine_->RemoveChatForm(*this);
}

// Refreshes everything that depends on the partner's nick or status except BuddyInfoLabel, which
// has its own setter. A change from online to offline also makes the next typed message a leave
// word, since TypedMessage reads Partner_.
void TChatForm::SetPartner(const TUserInfo& partner) {
  Partner_ = partner;
  setWindowTitle(GbkToQString(Utf8ToGbk("和") + partner.NickName + Utf8ToGbk("聊天")));
  ChatLabel->setText(GbkToQString(ChatLabelText(partner)));
}

const TPageSession& TChatForm::Session() const {
  // Returned by reference, so the fallback has to outlive the call; a static empty session does,
  // and User() can then be used without an engine.
  static const TPageSession kNoSession;
  return Engine_ != nullptr ? Engine_->PageServices().Session : kNoSession;
}

const TUserInfo& TChatForm::User() const { return SessionUser(Session()); }

std::string TChatForm::Now() const {
  return FormatLocalDateTime("yyyy-mm-dd hh:nn:ss", std::chrono::system_clock::now());
}

void TChatForm::AddIncoming(const TReceiveChatInfo& record) {
  // Remembered before the empty-text test, so LastIncoming() also reports records that add nothing
  // to the log.
  LastIncoming_ = record;
  if (record.Text.empty()) return;
  AppendChatLog(*ListMsgMemo, IncomingEntries(record));
  if (isMinimized() || !isActiveWindow()) SetFlashing(3);
}

// Mode 3 starts the flashing, or restarts its count from zero when another message arrives; mode 0
// stops it. Other values are ignored.
void TChatForm::SetFlashing(int32_t mode) {
  if (mode == 3) {
    FlashCount_ = 0;
    FlashTimer.start();
  } else if (mode == 0) {
    FlashTimer.stop();
  }
}

void TChatForm::FlashTimerTimer() {
  ++FlashCount_;
  if (FlashCount_ > kChatFlashTicks) {
    FlashTimer.stop();
    return;
  }
  QApplication::alert(this, 500);
}

// Sends the answer that LinkReplyText derives from the clicked link, in colour 0. An empty answer
// means the link calls for no reply; nothing is added to the log here.
void TChatForm::SendLinkReply(const std::string& linkText) {
  const std::string answer = LinkReplyText(linkText);
  if (answer.empty() || Engine_ == nullptr) return;
  TChatInfo record = TypedMessage(User(), Partner_, 0, answer);
  Engine_->QueueMessage(record);
}

void TChatForm::SetFriendPicture(const QImage& picture) { FriendImage->setPixmap(Stretched(picture, FriendImage)); }

void TChatForm::SetOwnPicture(const QImage& picture) {
  if (!picture.isNull()) MyImage->setPixmap(Stretched(picture, MyImage));
}

void TChatForm::SetBuddyInfoLabel(const std::string& nickName) { BuddyInfoLabel->setText(GbkToQString(nickName)); }

void TChatForm::BringToFront() {
  ShowAgainIfMinimized(*this);
  show();
  raise();
  activateWindow();
}

bool TChatForm::OwnsLinkSender(const QObject* sender) const { return sender == ListMsgMemo; }

void TChatForm::ShowNotSent(const TChatInfo& record) {
  AppendChatLog(*ListMsgMemo, NotSentEntries(record));
  if (isMinimized() || !isActiveWindow()) SetFlashing(3);
}

void TChatForm::LoggedOut() {
  // A logout during a re-login keeps the window and its log open; UM_ENABLEFORM later gives the
  // input back.
  if (!ReloginPending_) close();
}

std::intptr_t TChatForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_DISABLEFORM) {
    ReloginPending_ = true;
    // Disables only the lower panel with the input box and buttons, so the log above can still be
    // read and scrolled.
    SendMsgPanel->setEnabled(false);
    return 0;
  }
  if (msg == UM_ENABLEFORM) {
    ReloginPending_ = false;
    SendMsgPanel->setEnabled(true);
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

void TChatForm::ButtonSendMsgClick() {
  // Qt separates lines with "\n" while messages carry "\r\n", so "a\nb" is sent as "a\r\nb".
  // Trimming serves only to detect blank input; the text itself goes out with its spaces.
  const std::string text = ReplaceAllText(QStringToGbk(SendMsgMemo->toPlainText()), "\n", "\r\n");
  if (TrimText(text).empty() || Engine_ == nullptr) return;
  Engine_->QueueMessage(TypedMessage(User(), Partner_, InputColour_, text));
  // The user's own message is logged right after queueing, without waiting for delivery; a failure
  // is reported later through ShowNotSent.
  AppendChatLog(*ListMsgMemo, OwnMessageEntries(User().NickName, Now(), text, InputColour_));
  SendMsgMemo->clear();
}

bool TChatForm::SendMsgMemoKey(int key, Qt::KeyboardModifiers modifiers) {
  // Called for each key, including those that send nothing, before Enter is examined.
  if (Engine_ != nullptr) Engine_->StartTypingPace();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // Shift+Enter and Ctrl+Enter return false, which leaves them to the edit control as ordinary
  // keys.
  if (!enter || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) return false;
  // Enter sends and empties the box, even when there was nothing to send.
  ButtonSendMsgClick();
  SendMsgMemo->clear();
  return true;
}

// Sets both the format for newly typed characters and the palette's text colour, so the box shows
// the colour the message will be sent in. InputColour_ is the value that goes into the message.
void TChatForm::SetInputColour(int32_t colour) {
  InputColour_ = colour;
  SendMsgMemo->setTextColor(ChatColour(colour));
  QPalette palette = SendMsgMemo->palette();
  palette.setColor(QPalette::Text, ChatColour(colour));
  SendMsgMemo->setPalette(palette);
}

void TChatForm::Image1Click() {
  const QColor chosen = QColorDialog::getColor(ChatColour(InputColour_), this, Text("选择消息颜色"));
  // An invalid colour means the dialog was cancelled, and the old one stays. Red takes the lowest
  // byte: red 255, green 128, blue 0 gives 255 + 32768 = 33023.
  if (chosen.isValid()) SetInputColour(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
}

void TChatForm::spSkinButton2Click() { ListMsgMemo->clear(); }

void TChatForm::OpenPartnerProfile() {
  if (Engine_ == nullptr || !Engine_->PageServices().ShowMiniWeb) {
    LogAbsentPage("ShowMiniWeb");
    return;
  }
  Engine_->PageServices().ShowMiniWeb(
      DetailPageAddress(kDJDetailPage, Partner_.Id, SessionProfileWebHost(Engine_->PageServices().Session)),
      Utf8ToGbk("好友档案"), 0, 0);
}

// Splits a recommendation in two: body is the message text sent to the partner, line is the
// readable form shown in the user's own log. The engine is tested again here, after the picker has
// returned.
void TChatForm::QueueRecommendation(const std::string& body, const std::string& line) {
  if (Engine_ == nullptr) return;
  Engine_->QueueMessage(TypedMessage(User(), Partner_, 0, body));
  AppendChatLog(*ListMsgMemo, RecommendationEntries(Partner_.NickName, Now(), line));
}

void TChatForm::SynchroButtonClick() {
  IPlayerService* player = Engine_ != nullptr ? Engine_->PageServices().Player : nullptr;
  TSongInfo song;
  if (player != nullptr) player->GetCurrentSong(song);
  // Either a running program or a current song with an id is enough to invite the partner; with
  // neither, or without a player, the user gets a notice and no picker opens.
  const bool programPlaying = player != nullptr && !player->CurrentProgram().Id.empty();
  if (!programPlaying && song.Id.empty()) {
    ShowPageMessageBox(Session(), Utf8ToGbk("没有播放节目或歌曲！"), Utf8ToGbk("系统提示信息"), kMessageBoxInformation,
                       this);
    return;
  }
  if (Engine_ == nullptr) return;
  if (const auto picked = PickListenAlong(this, Engine_->PageServices())) {
    const TRecommendationText text = RecommendationTextOf(*picked, Partner_.NickName);
    QueueRecommendation(text.Body, text.Line);
  }
}

void TChatForm::CommendProButtonClick() {
  if (Engine_ == nullptr) return;
  // An empty result from the picker means nothing was chosen, and nothing is sent or logged. The
  // station and song handlers follow the same pattern.
  if (const auto picked = PickProgram(this, Engine_->PageServices())) {
    const TRecommendationText text = RecommendationTextOf(*picked, Partner_.NickName);
    QueueRecommendation(text.Body, text.Line);
  }
}

void TChatForm::CommendStaButtonClick() {
  if (Engine_ == nullptr) return;
  if (const auto picked = PickStation(this, Engine_->PageServices())) {
    const TRecommendationText text = RecommendationTextOf(*picked, Partner_.NickName);
    QueueRecommendation(text.Body, text.Line);
  }
}

void TChatForm::CommendSonButtonClick() {
  if (Engine_ == nullptr) return;
  if (const auto picked = PickSong(this, Engine_->PageServices())) {
    const TRecommendationText text = RecommendationTextOf(*picked, Partner_.NickName);
    QueueRecommendation(text.Body, text.Line);
  }
}

void TChatForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  SendMsgMemo->setFocus();
}

void TChatForm::closeEvent(QCloseEvent* event) {
  if (Engine_ != nullptr) Engine_->RemoveChatForm(*this);
  // Cleared after the removal so that the destructor, which follows because of WA_DeleteOnClose,
  // does not remove the window a second time.
  Engine_ = nullptr;
  QWidget::closeEvent(event);
}

void TChatForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt sends this event both when the window gains and when it loses activation; the
  // isActiveWindow test keeps the flashing going in the second case.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) SetFlashing(0);
}

bool TChatForm::eventFilter(QObject* watched, QEvent* event) {
  // The picture needs a double click, the underlined name a single one, like a link. Other events
  // of these labels pass on to the base class.
  const bool open = (watched == FriendImage && event->type() == QEvent::MouseButtonDblClick) ||
                    (watched == BuddyInfoLabel && event->type() == QEvent::MouseButtonRelease);
  if (open) {
    GuardEvent([this] { OpenPartnerProfile(); });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Installs the factories that let the engine work with IChatWindow and ISysMsgWindow without
// knowing the concrete forms. The chat form is created without a parent and deletes itself on
// closing, so the pointer handed back must not be deleted by whoever receives it while the window
// is open.
void RegisterChatWindows() {
  DefaultChatWindowMaker = [](TChat& engine, const TUserInfo& partner, bool minimised) -> IChatWindow* {
    auto* form = new TChatForm(engine, partner);
    if (minimised) {
      // A window that opens on a message must not take the keys from the
      // window the user types in; where the desktop does not minimise it (no
      // window manager) it still comes up above the other windows.
      form->setAttribute(Qt::WA_ShowWithoutActivating);
      MinimizeWindow(*form);
      form->raise();
      // Started explicitly, since the window was just created for a message the user has not seen;
      // activating it ends the flashing through changeEvent.
      form->SetFlashing(3);
    } else {
      form->show();
    }
    return form;
  };
  DefaultSysMsgWindowMaker = [](TChat& engine) -> ISysMsgWindow* { return MakeSysMsgForm(engine); };
}

}  // namespace yoxa
