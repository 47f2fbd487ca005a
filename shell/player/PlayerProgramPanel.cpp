/*
 * Draws the program list and fills the program panel, and carries out the clicks on both. The list
 * box knows nothing of programs: it asks for count, text and highlight through callbacks that the
 * panel sets in its constructor, and hands back the entry index and x of a click. The panel reads
 * the window's program list and current program by reference, so after either changes the window
 * has to call a Show method or RefreshList for the screen to follow. Play and stop requests go
 * back to the window through the actions, pages and messages through the context.
 */
#include "shell/player/PlayerProgramPanel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/stores/UserLists.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/player/PlayerContext.h"
#include "shell/player/PlayerControls.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/player/PlayerUnit.h"

namespace yoxa {

// ---- The program list box ----

TProgramListBox::TProgramListBox(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt reports mouse moves only while a button is held, and the cursor would not
  // change on hover.
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

void TProgramListBox::paintEvent(QPaintEvent*) {
  GuardEvent([&] {
    QPainter painter(this);
    painter.setFont(SkinFont(12));
    // Each callback may be unset; without Count the box paints no entries.
    const int count = Count ? Count() : 0;
    for (int i = 0; i < count; ++i) {
      const QRect entry(0, i * kItemHeight, width(), kItemHeight);
      if (IsCurrent && IsCurrent(i)) painter.fillRect(entry, QColor(220, 236, 220));
      painter.setPen(Qt::black);
      painter.drawText(entry.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       GbkToQString(EntryText ? EntryText(i) : std::string()));
    }
  });
}

void TProgramListBox::mouseMoveEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  const int index = static_cast<int>(event->position().y()) / kItemHeight;
  const bool onEntry = Count && index < Count();
  // The same zones as in ClickEntry: below 30 is play or stop, above 35 the detail page, and the
  // strip from 30 to 35 does nothing, so it keeps the arrow.
  setCursor(onEntry && (x < 30 || (x > 35 && x < width())) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TProgramListBox::mouseReleaseEvent(QMouseEvent* event) {
  GuardEvent([&] {
    // Entries are 20 pixels high, so y = 45 falls on index 2. A release below the last entry is
    // dropped by the count check.
    const int index = static_cast<int>(event->position().y()) / kItemHeight;
    if (event->button() == Qt::LeftButton && Count && index < Count() && OnEntryClick) {
      OnEntryClick(index, static_cast<int>(event->position().x()));
    }
  });
}

// ---- The panel ----

namespace {

// A missing or empty picture gives a null pixmap, which leaves the label blank. Other pictures are
// stretched to 88 x 88 without keeping their proportions.
QPixmap ProgramPixmap(const TPictureRef& picture) {
  if (!picture || picture->Empty()) return {};
  return QPixmap::fromImage(picture->Image.scaled({88, 88}, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

// The list, the current program and the context are kept as references and must outlive the panel.
// The callbacks set on the list box capture this, so the box must not use them after the panel is
// gone.
TPlayerProgramPanel::TPlayerProgramPanel(const TPlayerControls& controls, const TProgramInfoList& programs,
                                         const TProgramInfo& currentProgram, const TPlayerContext& context,
                                         TProgramPanelActions actions)
    : Controls_(controls),
      Programs_(programs),
      Current_(currentProgram),
      Context_(context),
      Actions_(std::move(actions)) {
  TProgramListBox& list = *Controls_.ProgramList;
  list.Count = [this] { return static_cast<int>(Programs_.size()); };
  list.EntryText = [this](int index) {
    const auto& program = Programs_[static_cast<size_t>(index)];
    // The stop text needs both: the entry is the current program and something plays or buffers.
    // ClickEntry tests the same pair, so the text matches what the click does.
    return ProgramEntryText(*program, program->Id == Current_.Id && Actions_.PlayingOrBuffering());
  };
  list.IsCurrent = [this](int index) {
    // The empty check keeps an entry without an id from being highlighted while no program is
    // current.
    return !Current_.Id.empty() && Programs_[static_cast<size_t>(index)]->Id == Current_.Id;
  };
  list.OnEntryClick = [this](int index, int x) { ClickEntry(index, x); };
  ShowNoProgram();
}

void TPlayerProgramPanel::ShowProgram(const TProgramInfo& program) {
  ShowProgramPicture(program.Picture ? TPictureRef(program.Picture) : DefaultProgramBitmap);
  Controls_.ProgramLabel->setText(GbkToQString(TruncateText(program.Name, 14, true)));
  Controls_.DJNameLabel->setText(GbkToQString(TruncateText(program.DJName, 14, true)));
  Controls_.PopularityLabel->setText(GbkToQString(program.ListenCount));
  // The caption is hidden along with an empty count, so it never stands alone.
  Controls_.PopularityCaption->setVisible(!program.ListenCount.empty());
  RefreshList();
}

void TPlayerProgramPanel::ShowNoProgram() {
  ShowProgramPicture(DefaultProgramBitmap);
  Controls_.ProgramLabel->clear();
  Controls_.DJNameLabel->clear();
  Controls_.PopularityLabel->clear();
  Controls_.PopularityCaption->hide();
  RefreshList();
}

void TPlayerProgramPanel::ShowProgramPicture(const TPictureRef& picture) {
  Controls_.ProgramImage->setPixmap(ProgramPixmap(picture));
}

void TPlayerProgramPanel::RefreshList() {
  // The box is made tall enough for its entries: three programs need 60 pixels. The update is
  // needed even when the count is unchanged, as play state and current program alter the texts and
  // the highlight.
  Controls_.ProgramList->setMinimumHeight(static_cast<int>(Programs_.size()) * TProgramListBox::kItemHeight);
  Controls_.ProgramList->update();
}

void TPlayerProgramPanel::ClickEntry(int index, int x) {
  // The index is checked here too, because the window also passes clicks in directly, without the
  // list box's own check.
  if (index < 0 || index >= static_cast<int>(Programs_.size())) return;
  // A copy, so the id handed to the actions stays valid whatever they do to the program list.
  const TProgramInfo program = *Programs_[static_cast<size_t>(index)];
  if (x < 30) {
    if (program.Id == Current_.Id && Actions_.PlayingOrBuffering()) {
      Actions_.Stop();
    } else {
      Actions_.PlayProgram(program.Id);
    }
  } else if (x > 35) {
    Context_.ShowDetailPage(DetailPageAddress(kProgramDetailPage, program.Id, Context_.ProfileHost()), "节目详细信息",
                            0, 2);
  }
}

void TPlayerProgramPanel::ClickFavorite() {
  if (Current_.Id.empty()) {
    Context_.ShowMessage("当前没有播放节目！");
    return;
  }
  std::string message;
  // A handler in the settings takes the place of the built-in store. Both report through message,
  // which is GBK and is converted before it is shown; an empty one shows nothing.
  if (Context_.Settings().AddToFavorites) {
    Context_.Settings().AddToFavorites(Current_, message);
  } else {
    AddProgramToFavorites(Current_, message);
  }
  if (!message.empty()) Context_.ShowMessage(GbkToUtf8(message));
}

void TPlayerProgramPanel::ClickComments() {
  if (Current_.Id.empty()) return;
  const std::string address =
      ProgramCommentAddress(BuiltinSettings().UpdateHostUrl, Current_, Context_.User().NickName);
  if (Context_.Settings().OpenInBrowser) {
    Context_.Settings().OpenInBrowser(address);
  } else {
    OpenUrlInBrowser(address, 0);
  }
}

void TPlayerProgramPanel::ClickImage() {
  IPlayerHost* host = Context_.Host();
  if (Current_.Id.empty() || !host) return;
  const int32_t result = host->ShowMiniWeb(DetailPageAddress(kProgramDetailPage, Current_.Id, Context_.ProfileHost()),
                                           Utf8ToGbk("节目详细信息"), 3, 2);
  // A result of 1 from the page is treated as a click on the favourite button.
  if (result == 1) ClickFavorite();
}

void TPlayerProgramPanel::ClickName() {
  if (Current_.Id.empty()) return;
  Context_.ShowDetailPage(DetailPageAddress(kProgramDetailPage, Current_.Id, Context_.ProfileHost()), "节目详细信息", 0,
                          2);
}

void TPlayerProgramPanel::ClickDJName() {
  IPlayerHost* host = Context_.Host();
  if (Current_.Id.empty() || !host) return;
  // The id is copied before the page opens, so AddBuddy gets the DJ whose page was shown even if
  // the current program changes during the call. The host is not asked for anything more once the
  // client is closing.
  const std::string djId = Current_.DJId;
  const int32_t result =
      host->ShowMiniWeb(DetailPageAddress(kDJDetailPage, djId, Context_.ProfileHost()), Utf8ToGbk("用户档案"), 1, 0);
  if (result == 1 && !AppClosing) host->AddBuddy(djId);
}

}  // namespace yoxa
