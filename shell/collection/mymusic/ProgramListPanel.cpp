/*
 * Puts program records into numbered slots and copies a chosen slot's record into the header.
 * PlaceProgram stores the record in its slot; SelectSlot and the two detail popups later read it
 * back from there, so they depend on what was placed last. Labels and callbacks are plain members
 * that the page sets from outside, which is why nearly every use tests them for null first.
 * Strings are held in GBK and converted to QString only when they reach a label.
 */
#include "shell/collection/mymusic/ProgramListPanel.h"

#include <QPixmap>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayerDisplay.h"

namespace yoxa {

inline namespace mymusic {
void DrawPictureInto(QLabel* label, const TPictureRef& picture) {
  if (label == nullptr) return;
  // Setting an empty pixmap removes the picture drawn earlier, so a reused label doesn't keep
  // showing the previous program.
  if (!picture || picture->Empty()) {
    label->setPixmap(QPixmap());
    return;
  }
  label->setPixmap(
      QPixmap::fromImage(picture->Image.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TProgramItem::DrawPicture(const TPictureRef& defaultPicture) {
  DrawPictureInto(Image, Program.Picture && !Program.Picture->Empty() ? Program.Picture : defaultPicture);
}

TProgramListPanel::TProgramListPanel() {
  for (int32_t i = 0; i < kSlotCount; ++i) Items[static_cast<size_t>(i)] = std::make_unique<TProgramItem>(i + 1);
}

TProgramItem* TProgramListPanel::SlotOf(int32_t order) const {
  // Orders count from 1 and the array from 0: order 1 gives index 0, order 8 gives index 7, while
  // 0 or 9 gives null.
  if (order < 1 || order > kSlotCount) return nullptr;
  return Items[static_cast<size_t>(order - 1)].get();
}

void TProgramListPanel::PlaceProgram(const TProgramInfo& program) {
  TProgramItem* slot = SlotOf(program.Order);
  if (slot == nullptr) return;
  // The record must be stored before DrawPicture runs, because that method reads the slot's own
  // Program.
  slot->Program = program;
  slot->DrawPicture(DefaultPicture);
  // The empty string matters: it removes the hint left by an earlier program when the slot is
  // reused.
  if (slot->Image) slot->Image->setToolTip(program.ListKind == 1 ? GbkToQString(Utf8ToGbk("双击播放节目")) : QString());
  if (slot->NameLabel) {
    slot->NameLabel->setText(GbkToQString(TruncateText(program.Name, 20, true)));
    slot->NameLabel->setToolTip(GbkToQString(program.Name));
  }
  if (slot->DJLabel) {
    slot->DJLabel->setText(GbkToQString("DJ:" + TruncateText(program.DJName, 20, true)));
    slot->DJLabel->setToolTip(GbkToQString("DJ:" + program.DJName));
  }
  slot->HasProgram = true;
  slot->SlotVisible = true;
  for (QLabel* control : {slot->Image, slot->NameLabel, slot->DJLabel}) {
    if (control) control->setVisible(true);
  }
}

void TProgramListPanel::ClearSlots() {
  for (const auto& slot : Items) {
    for (QLabel* control : {slot->Image, slot->NameLabel, slot->DJLabel}) {
      if (control) control->setVisible(false);
    }
    slot->SlotVisible = false;
    if (slot->HasProgram) {
      slot->Program = TProgramInfo();
      slot->HasProgram = false;
    }
  }
}

void TProgramListPanel::ShowCurrentProgram(const TProgramInfo& program) {
  // Choosing the program already in the header changes nothing. Records without an id get past
  // this test, so an empty record can still reset the header.
  if (!program.Id.empty() && program.Id == CurrentProgram.Id) return;
  CurrentProgram = program;
  // Unlike a slot, a program that has an id but no picture leaves the header image blank; the
  // default is drawn only for a record without an id.
  DrawPictureInto(HeaderImage, program.Id.empty() ? DefaultPicture : TPictureRef(program.Picture));
  if (TimeSlotLabel) TimeSlotLabel->setText(GbkToQString(TimeSlotText(program.Order)));
  if (HeaderNameLabel) {
    HeaderNameLabel->setText(GbkToQString(TruncateText(program.Name, 20, true)));
    HeaderNameLabel->setToolTip(GbkToQString(program.Name));
  }
  if (HeaderDescriptionLabel) {
    HeaderDescriptionLabel->setText(GbkToQString(TruncateText(program.Description, 24, true)));
    HeaderDescriptionLabel->setToolTip(GbkToQString(program.Description));
  }
}

void TProgramListPanel::SelectSlot(int32_t order) {
  if (TProgramItem* slot = SlotOf(order)) ShowCurrentProgram(slot->Program);
}

void TProgramListPanel::ShowSlotProgramDetail(int32_t order) {
  TProgramItem* slot = SlotOf(order);
  if (slot == nullptr || !ShowMiniWeb) return;
  const std::string url = DetailPageAddress(kProgramDetailPage, slot->Program.Id, SessionProfileWebHost(Session));
  // A result of 1 from the popup is what triggers the add; for other results, or with no callback
  // set, nothing more happens.
  if (ShowMiniWeb(url, Utf8ToGbk("节目详细信息"), 3, 2) == 1 && AddToFavorites) AddToFavorites(slot->Program);
}

void TProgramListPanel::ShowSlotDjProfile(int32_t order) {
  TProgramItem* slot = SlotOf(order);
  if (slot == nullptr || !ShowMiniWeb) return;
  const std::string url = DetailPageAddress(kDJDetailPage, slot->Program.DJId, SessionProfileWebHost(Session));
  if (ShowMiniWeb(url, Utf8ToGbk("DJ档案"), 1, 0) == 1 && AddBuddy) AddBuddy(slot->Program.DJId);
}

}  // namespace mymusic
}  // namespace yoxa
