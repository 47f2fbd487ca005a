/*
 * Builds the recommendation dialog and runs its actions: copying the text, sending it by MSN,
 * keeping a list of mail addresses and mailing to them. Addresses_ is the list that counts, and
 * the grid is only a view that is refilled from it after a change. The grid reports a removal
 * through OnRemove, and the dialog then edits Addresses_ and fills the grid again. Mailing first
 * checks the recipients and the sender's address, then hands over to the derived dialog's SendMail
 * under the wait popup. Strings kept or passed on are mostly GBK, so text is converted on its way
 * into and out of the Qt controls.
 */
#include "shell/community/chat/RecommendDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "shell/community/chat/ChatLog.h"
#include "shell/community/chat/LinkPickers.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/controls/zspSkinRichEdit.h"
#include "shell/msn/MSNMsgUnit.h"

namespace yoxa {

namespace {
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Colours of the list (Windows colour values, 0x00BBGGRR).
constexpr int32_t kRemoveLinkColour = 10907194;
// Both row colours are greys with three equal bytes, 0xF6F6F6 and 0xFAFAFA, so they read the same
// in either byte order.
constexpr int32_t kOddAddressRowColour = 16185078;
constexpr int32_t kEvenAddressRowColour = 16448250;
constexpr int kAddressRowHeight = 20;
}  // namespace

// The column count has to be set before the header texts and widths, which address the columns by
// index. The two dialogs differ in the three values passed in here, not in the way the grid works.
TAddressGrid::TAddressGrid(QWidget* parent, int removeWidth, int ellipsisRoom, bool alternating)
    : TVirtualTree(parent), EllipsisRoom_(ellipsisRoom), Alternating_(alternating) {
  setObjectName(QStringLiteral("EmailVirtualDrawTree"));
  Model()->SetColumnCount(3);
  Model()->SetHeaderText(0, Text("姓名"));
  Model()->SetHeaderText(1, Text("电子邮件"));
  Model()->SetHeaderText(2, QString());
  header()->resizeSection(0, 80);
  header()->resizeSection(1, 270);
  header()->resizeSection(kRemoveColumn, removeWidth);
  // Without a loaded skin picture the header keeps its plain look.
  if (GrayLineBitmap && !GrayLineBitmap->Image.isNull()) Header()->SetPicture(GrayLineBitmap->Image);
  // Several rows can be selected, and one removal then takes them all.
  SetMultiSelect(true);
  SetDefaultNodeHeight(kAddressRowHeight);
  // Without tracking, Qt reports mouse moves only while a button is held, and mouseMoveEvent could
  // not switch the pointer during plain hovering.
  viewport()->setMouseTracking(true);
  // The double click's hint, in the client's hint window, over the name and
  // the address only.
  AttachGridHint(this, [this](const QPoint& at) {
    const QString text = HintAt(at);
    return text.isEmpty() ? THintBox{} : THintBox{text, QSize(125, 15)};
  });
  OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawAddressCell(painter, cell); };
  // Ten rows in sight under the header; the skin's bar, hidden until an
  // eleventh row leaves the list's sight.
  setMinimumHeight(header()->sizeHint().height() + kRowsInSight * kAddressRowHeight + 2 * frameWidth());
  AttachSkinScrollBar(this, TSkinBarRule{.ByShownRows = false, .HideWhenUnneeded = true})
      ->setObjectName(QStringLiteral("EmailVScrollBar"));
}

// Rebuilds all rows, which also drops the selection and the old nodes, so no TVirtualNode pointer
// may be kept across a call. Since nameless entries are skipped, a grid row number is not an index
// into the list: with the second of three entries nameless, grid row 1 is list entry 2.
void TAddressGrid::Fill(const std::vector<TMailAddress>& rows) {
  Clear();
  for (const TMailAddress& row : rows) {
    if (!row.Name.empty()) AddChild(nullptr, row);
  }
  ResetSkinScrollBar(this);
}

const TMailAddress* TAddressGrid::RowAt(int row) const { return GetNodeData<TMailAddress>(NodeAtRow(row)); }

// Both the click and the hand pointer use this test, so the pointer shows the hand exactly where a
// click removes. The space below the last row has no valid index and gives false.
bool TAddressGrid::IsRemovePoint(const QPoint& viewportPoint) const {
  const QModelIndex index = indexAt(viewportPoint);
  return index.isValid() && index.column() == kRemoveColumn &&
         GetNodeData<TMailAddress>(GetNodeAt(viewportPoint)) != nullptr;
}

// An empty string becomes an empty THintBox in the constructor's callback, which stands for no
// hint.
QString TAddressGrid::HintAt(const QPoint& viewportPoint) const {
  const QModelIndex index = indexAt(viewportPoint);
  if (!index.isValid() || index.column() == kRemoveColumn ||
      GetNodeData<TMailAddress>(GetNodeAt(viewportPoint)) == nullptr)
    return {};
  return Text("双击移除不要的好友！");
}

// Draws one cell completely: background, then font and pen, then the shortened text. Selection
// takes precedence over the alternating colours, and a plain unselected row gets no background
// here.
void TAddressGrid::DrawAddressCell(QPainter& painter, const TCellPaintInfo& cell) {
  const TMailAddress* row = GetNodeData<TMailAddress>(cell.Node);
  if (cell.Selected) {
    painter.fillRect(cell.CellRect, SelectionColour());
  } else if (Alternating_) {
    // Rows count from 0, so the first row takes the even colour and the second the odd one.
    painter.fillRect(cell.CellRect, ChatColour(cell.Row % 2 == 1 ? kOddAddressRowColour : kEvenAddressRowColour));
  }
  if (row == nullptr) return;
  QFont font = painter.font();
  font.setPointSize(9);
  // Set for every column, true or false, so that an underline cannot carry over from a font the
  // painter already had.
  font.setUnderline(cell.Column == kRemoveColumn);
  painter.setFont(font);
  QColor pen = cell.Column == kRemoveColumn ? ChatColour(kRemoveLinkColour) : QColor(Qt::black);
  if (cell.Selected) pen = Qt::white;
  painter.setPen(pen);
  QString text = cell.Column == 0   ? GbkToQString(row->Name)
                 : cell.Column == 1 ? GbkToQString(row->Address)
                                    : Text("移除");
  const QRect box = cell.CellRect.adjusted(2, 3, -2, 0);
  // With a column 80 wide and an EllipsisRoom_ of 20, a text wider than 60 pixels is shortened to
  // fit 60. Both values in use, 5 and 20, exceed the 4 pixels the box loses at its sides, so a
  // shortened text still fits on one line. The max below keeps the width from going negative when
  // a column is narrower than the room left free.
  const int room = cell.CellRect.width() - EllipsisRoom_;
  if (painter.fontMetrics().horizontalAdvance(text) > room)
    text = painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, room));
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

void TAddressGrid::mouseReleaseEvent(QMouseEvent* event) {
  // The base class must finish with the event first, because OnRemove refills the grid and deletes
  // the rows the event was about.
  TVirtualTree::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !IsRemovePoint(event->position().toPoint()) || !OnRemove) return;
  GuardEvent([this] { OnRemove(); });
}

void TAddressGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  TVirtualTree::mouseDoubleClickEvent(event);
  // There is no test of the position: the selection decides what goes. With nothing selected,
  // RemoveSelectedAddresses finds no address and the list stays as it was.
  if (event->button() == Qt::LeftButton && OnRemove) GuardEvent([this] { OnRemove(); });
}

void TAddressGrid::mouseMoveEvent(QMouseEvent* event) {
  viewport()->setCursor(IsRemovePoint(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  TVirtualTree::mouseMoveEvent(event);
}

// Builds the controls from top to bottom inside the skin form's client area, then connects them.
// withBlessingLine chooses between the two layouts; when it is false, Label4 stays null and must
// be checked before use.
TRecommendDialog::TRecommendDialog(const TPageServices& services, QWidget* parent, bool withBlessingLine, int height)
    : QDialog(parent), Services_(services) {
  UseDialogLook(*this);
  // Modal over the window that opened it: the skin's frame with its close
  // button only.
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu);
  spDynamicSkinForm1->SetClientSize(457, height);
  // Taken after SetClientSize, so the size frozen here is the one that belongs to the requested
  // client area.
  setFixedSize(size());
  QWidget* client = spDynamicSkinForm1->ClientArea();
  auto* column = new QVBoxLayout(client);
  // Closely set, so the address list keeps ten rows in sight.
  column->setContentsMargins(10, 7, 10, 7);
  column->setSpacing(4);
  UrlSkinEdit = new TzspSkinRichEdit(client);
  UrlSkinEdit->setObjectName(QStringLiteral("UrlSkinEdit"));
  // Pasted text loses its formatting, which fits the reading side: Recommendation takes only the
  // plain text.
  UrlSkinEdit->setAcceptRichText(false);
  UrlSkinEdit->SetAutoUrlDetect(false);
  UrlSkinEdit->SetAutoURLDetect(false);
  UrlSkinEdit->setFixedHeight(60);
  column->addWidget(UrlSkinEdit);
  if (withBlessingLine) {
    Label4 = new QLabel(Text("在上面编辑框里你也可以添加你的祝福语！"), client);
    column->addWidget(Label4);
  }
  auto* share = new QHBoxLayout();
  CopySkinButton = new QPushButton(Text("复制到剪贴板"), client);
  CopySkinButton->setToolTip(Text("粘贴到MSN、QQ等发送给你的好友！"));
  SendMSNButton = new QPushButton(Text("发送给MSN好友"), client);
  SendMSNButton->setToolTip(Text("直接发送给MSN好友"));
  share->addWidget(CopySkinButton);
  share->addWidget(SendMSNButton);
  share->addStretch(1);
  column->addLayout(share);
  column->addWidget(new QLabel(Text("或者通过邮件推荐给以下好友："), client));
  // The mail dialog's list has the narrower "移除" column, rows in two
  // colours and columns that share out its width.
  EmailVirtualDrawTree =
      new TAddressGrid(client, withBlessingLine ? 45 : 55, withBlessingLine ? 5 : 20, withBlessingLine);
  if (withBlessingLine) AttachColumnAutoFit(EmailVirtualDrawTree);
  // The bar was created by the grid's constructor; this is only a second pointer to it for the
  // dialog.
  EmailVScrollBar = SkinScrollBarOf(EmailVirtualDrawTree);
  column->addWidget(EmailVirtualDrawTree, 1);
  auto* grid = new QGridLayout();
  grid->setVerticalSpacing(4);
  grid->addWidget(new QLabel(Text("新增的好友姓名："), client), 0, 0);
  NameSkinEdit = new QLineEdit(client);
  grid->addWidget(NameSkinEdit, 0, 1);
  grid->addWidget(new QLabel(Text("好友的电子邮件："), client), 1, 0);
  EmailSkinEdit = new QLineEdit(client);
  grid->addWidget(EmailSkinEdit, 1, 1);
  AddSkinButton = new QPushButton(Text("添加"), client);
  grid->addWidget(AddSkinButton, 1, 2);
  JoinSkinButton = new QPushButton(Text("OutLook导入"), client);
  spSkinButton1 = new QPushButton(Text("OutLook Express导入"), client);
  auto* imports = new QHBoxLayout();
  imports->addWidget(JoinSkinButton);
  imports->addWidget(spSkinButton1);
  imports->addStretch(1);
  grid->addLayout(imports, 2, 0, 1, 3);
  grid->addWidget(new QLabel(Text("自己的电子邮件："), client), 3, 0);
  MyEmailEdit = new QLineEdit(client);
  MyEmailEdit->setToolTip(Text("请正确填写信息!以便好友能够直接回复到你指定的邮箱!"));
  grid->addWidget(MyEmailEdit, 3, 1);
  column->addLayout(grid);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  DirSendSkinButton = new QPushButton(Text("发送邮件"), client);
  QuitSkinButton = new QPushButton(Text("关闭"), client);
  bottom->addWidget(DirSendSkinButton);
  bottom->addWidget(QuitSkinButton);
  column->addLayout(bottom);
  for (QPushButton* button : {AddSkinButton, DirSendSkinButton, QuitSkinButton, CopySkinButton, SendMSNButton,
                              JoinSkinButton, spSkinButton1}) {
    // Buttons in a QDialog are auto-default, so Enter in an edit line would click one of them.
    // Enter in EmailSkinEdit is meant to add the address, through the returnPressed connection
    // below.
    button->setAutoDefault(false);
  }

  // The handler is captured by value because the lambda outlives this constructor. With this as
  // the context object, the connection ends together with the dialog.
  auto on = [this](QPushButton* button, void (TRecommendDialog::*handler)()) {
    QObject::connect(button, &QPushButton::clicked, this, [this, handler] { GuardEvent([&] { (this->*handler)(); }); });
  };
  on(AddSkinButton, &TRecommendDialog::AddSkinButtonClick);
  on(DirSendSkinButton, &TRecommendDialog::DirSendSkinButtonClick);
  on(CopySkinButton, &TRecommendDialog::CopySkinButtonClick);
  on(SendMSNButton, &TRecommendDialog::SendMSNButtonClick);
  on(JoinSkinButton, &TRecommendDialog::JoinSkinButtonClick);
  on(spSkinButton1, &TRecommendDialog::spSkinButton1Click);
  QObject::connect(QuitSkinButton, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(EmailSkinEdit, &QLineEdit::returnPressed, this,
                   [this] { GuardEvent([this] { AddSkinButtonClick(); }); });
  // The grid knows nothing of Addresses_; it only tells that a removal is wanted.
  EmailVirtualDrawTree->OnRemove = [this] { RemoveSelectedAddresses(); };
}

// Callers use a carriage return as the line end and the edit box a line feed. "a\rb" is shown as
// "a\nb", and Recommendation turns it back into "a\rb", so a text can be compared with the one
// that was set.
void TRecommendDialog::SetRecommendation(const std::string& text) {
  UrlSkinEdit->setPlainText(GbkToQString(ReplaceAllText(text, "\r", "\n")));
}

std::string TRecommendDialog::Recommendation() const {
  return ReplaceAllText(QStringToGbk(UrlSkinEdit->toPlainText()), "\n", "\r");
}

void TRecommendDialog::Say(const char* utf8) { SayGbk(Utf8ToGbk(utf8)); }

// Takes GBK, as the address messages come; Say is the way in for the UTF-8 literals of the source.
void TRecommendDialog::SayGbk(const std::string& text) {
  ShowPageMessageBox(Services_.Session, text, Utf8ToGbk("系统提示信息"), kMessageBoxInformation, this);
}

void TRecommendDialog::ShowAddresses() { EmailVirtualDrawTree->Fill(Addresses_); }

// Leaves the typed fields alone when the entry is refused, so the user can correct it, and clears
// them when it is added or already in the list.
void TRecommendDialog::AddSkinButtonClick() {
  const std::string name = QStringToGbk(NameSkinEdit->text());
  const std::string address = QStringToGbk(EmailSkinEdit->text());
  const TAddAddressResult result = AddMailAddress(Addresses_, name, address);
  if (result == TAddAddressResult::Full) {
    // One warning, and the list stays as it is.
    if (!FullWarned_) SayGbk(AddAddressMessage(result));
    // Stays set for the life of the dialog: further tries on a full list return without a message.
    FullWarned_ = true;
    return;
  }
  if (result != TAddAddressResult::Added) SayGbk(AddAddressMessage(result));
  if (result == TAddAddressResult::Incomplete) {
    NameSkinEdit->setFocus();
    return;
  }
  if (result == TAddAddressResult::NotAnAddress) {
    EmailSkinEdit->setFocus();
    return;
  }
  // A full list, an incomplete entry and a malformed address have returned by now, so clearing
  // loses nothing the user still has to correct.
  NameSkinEdit->clear();
  EmailSkinEdit->clear();
  ShowAddresses();
  if (result == TAddAddressResult::Duplicate) {
    NameSkinEdit->setFocus();
    return;
  }
  EmailVirtualDrawTree->setFocus();
  // Row indexes start at 0, so with three rows the last is 2. The check keeps an empty grid,
  // possible because Fill skips nameless entries, from asking for row -1.
  if (EmailVirtualDrawTree->RootNodeCount() > 0) {
    TVirtualNode* last = EmailVirtualDrawTree->NodeAtRow(EmailVirtualDrawTree->RootNodeCount() - 1);
    EmailVirtualDrawTree->SetFocusedNode(last);
    EmailVirtualDrawTree->SetSelected(last, true);
  }
}

// Matches by address, not by row number, because grid rows and list entries can be out of step.
// Each entry with a selected address goes, including one the grid does not show. The addresses are
// copied out first, since ShowAddresses discards the selected nodes.
void TRecommendDialog::RemoveSelectedAddresses() {
  std::vector<std::string> removed;
  for (TVirtualNode* node : EmailVirtualDrawTree->SelectedNodes()) {
    if (const TMailAddress* row = GetNodeData<TMailAddress>(node)) removed.push_back(row->Address);
  }
  std::erase_if(Addresses_, [&](const TMailAddress& row) {
    return std::find(removed.begin(), removed.end(), row.Address) != removed.end();
  });
  ShowAddresses();
}

// Checks run before the popup appears, and each failed one puts the focus where the user has to
// type. On any failure the dialog stays open with its address list unchanged, so sending can be
// tried again.
void TRecommendDialog::DirSendSkinButtonClick() {
  if (Addresses_.empty()) {
    Say("没有邮件地址，请输入！");
    NameSkinEdit->setFocus();
    return;
  }
  // An "@" anywhere is the whole test of the sender's address; an empty field fails it too.
  if (!MyEmailEdit->text().contains(QLatin1Char('@'))) {
    Say("请正确填写的自己邮件地址信息！以便好友回复！");
    MyEmailEdit->clear();
    MyEmailEdit->setFocus();
    return;
  }
  const TMailRecipients recipients = MailRecipients(Addresses_);
  ShowWaitHint(Utf8ToGbk("请等待..."), false);
  bool sent = false;
  try {
    sent = SendMail(recipients);
  } catch (...) {
    // The popup is closed before the exception travels on, as the normal path below is then
    // skipped.
    CloseWaitHint();
    throw;
  }
  CloseWaitHint();
  if (!sent) {
    Say("发送失败，请检查网络状态！");
    return;
  }
  // Follows whatever SendMail itself has shown, so a successful sending may bring two messages.
  SayGbk(recipients.SentMessage);
}

void TRecommendDialog::CopySkinButtonClick() {
  if (UrlSkinEdit->toPlainText().isEmpty()) return;
  // Selecting everything shows the user what was copied. The clipboard takes the box's own text,
  // with line feeds, and not Recommendation's carriage returns.
  UrlSkinEdit->selectAll();
  QApplication::clipboard()->setText(UrlSkinEdit->toPlainText());
  UrlSkinEdit->setFocus();
  Say("复制成功！请通过粘贴到QQ或MSN等推荐给你的好友！");
}

void TRecommendDialog::SendMSNButtonClick() {
  // Goes through Recommendation, so this text has carriage returns as line ends and passes through
  // GBK before it becomes UTF-16.
  const std::u16string text = GbkToUtf16(Recommendation());
  if (SendToMsn) {
    SendToMsn(text);
  } else {
    SendMsnTextToContacts(text, "", "");
  }
}

// Only a message follows, worded by the derived dialog; no address is imported.
void TRecommendDialog::JoinSkinButtonClick() { OutlookMissing(); }

// The address book of Outlook Express has no counterpart on this desktop: the
// user is told so instead of a button that does nothing.
void TRecommendDialog::spSkinButton1Click() { Say(kAddressBookMissingText); }

}  // namespace yoxa
