#pragma once
// The program panel as the player window shows it: the current program's
// picture, name, DJ and popularity, the program list (the play or stop zone in
// front of each entry, its detail page behind), and what the program's
// favourite, comment and detail buttons do.
#include <QWidget>
#include <functional>
#include <string>

#include "service/PublicUnit.h"

namespace yoxa {

class TPlayerContext;
class TPlayerControls;

// The owner-drawn program list: one entry a program, the play zone in front.
class TProgramListBox final : public QWidget {
 public:
  explicit TProgramListBox(QWidget* parent = nullptr);
  static constexpr int kItemHeight = 20;

  std::function<int()> Count;
  std::function<std::string(int index)> EntryText;  // GBK
  std::function<bool(int index)> IsCurrent;
  std::function<void(int index, int x)> OnEntryClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// What the panel asks of the window's play requests.
struct TProgramPanelActions {
  std::function<void(const std::string& programId)> PlayProgram;
  std::function<void()> Stop;
  std::function<bool()> PlayingOrBuffering;
};

class TPlayerProgramPanel final {
 public:
  // The window's program list and current program, read as they change.
  TPlayerProgramPanel(const TPlayerControls& controls, const TProgramInfoList& programs,
                      const TProgramInfo& currentProgram, const TPlayerContext& context, TProgramPanelActions actions);

  // The picture, name, DJ and popularity of the program (none: emptied).
  void ShowProgram(const TProgramInfo& program);
  void ShowNoProgram();
  void ShowProgramPicture(const TPictureRef& picture);
  void RefreshList();

  void ClickEntry(int index, int x);
  void ClickFavorite();
  void ClickComments();
  void ClickImage();
  void ClickName();
  void ClickDJName();

 private:
  const TPlayerControls& Controls_;
  const TProgramInfoList& Programs_;
  const TProgramInfo& Current_;
  const TPlayerContext& Context_;
  TProgramPanelActions Actions_;
};

}  // namespace yoxa
