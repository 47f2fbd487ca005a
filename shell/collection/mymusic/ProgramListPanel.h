#pragma once
// The station view's eight program slots (A to H) and its header: each slot
// shows a program's picture, name and DJ; the header shows the program chosen
// last. Plain classes over the page's controls; UI thread only.
#include <QLabel>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/PublicUnit.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

inline namespace mymusic {
// One program slot.
class TProgramItem {
 public:
  explicit TProgramItem(int32_t order) : Order(order) {}
  // Draws the program's picture (the default one without) over the image.
  void DrawPicture(const TPictureRef& defaultPicture);

  TProgramInfo Program;
  const int32_t Order;  // 1 to 8
  bool HasProgram = false;
  bool SlotVisible = false;
  QLabel* Image = nullptr;
  QLabel* NameLabel = nullptr;
  QLabel* DJLabel = nullptr;
};

class TProgramListPanel {
 public:
  static constexpr int32_t kSlotCount = 8;

  TProgramListPanel();

  TProgramItem* SlotOf(int32_t order) const;
  // Into the slot of the record's Order (none of the eight: nothing).
  void PlaceProgram(const TProgramInfo& program);
  // Every slot hidden and emptied.
  void ClearSlots();
  // The header shows the record (an empty one: the default picture).
  void ShowCurrentProgram(const TProgramInfo& program);
  void SelectSlot(int32_t order);
  // The program's page in the detail popup; its add button adds it to the
  // favourites and tells the user.
  void ShowSlotProgramDetail(int32_t order);
  // The DJ's page in the detail popup; its add button adds the DJ as a buddy.
  void ShowSlotDjProfile(int32_t order);

  std::array<std::unique_ptr<TProgramItem>, kSlotCount> Items;
  TProgramInfo CurrentProgram;
  QLabel* HeaderImage = nullptr;
  QLabel* HeaderNameLabel = nullptr;
  QLabel* HeaderDescriptionLabel = nullptr;
  QLabel* TimeSlotLabel = nullptr;  // none on the my-music page
  TPictureRef DefaultPicture = NewPicture();

  // What the slots call outside (the page fills them); the session gives
  // the host of the detail pages.
  TPageSession Session;
  std::function<int(const std::string& url, const std::string& caption, int32_t buttonKind, int32_t sizeKind)>
      ShowMiniWeb;
  std::function<void(const TProgramInfo& program)> AddToFavorites;
  std::function<void(const std::string& djId)> AddBuddy;
};

// The picture drawn stretched over the label (an empty picture leaves it blank).
void DrawPictureInto(QLabel* label, const TPictureRef& picture);

}  // namespace mymusic
}  // namespace yoxa
