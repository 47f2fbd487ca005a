#pragma once
// The frame of a web view inside the client's windows: the view with the
// skin's scroll bars beside it (the vertical one at the right, the
// horizontal one along the bottom), which the view keeps in step with its
// page. A bar shows only while the page is taller or wider than the view.
#include <QWidget>

#include <string>

namespace yoxa {

class TzW6CustomBrowser;
class TSkinData;
class TspSkinScrollBar;

enum class TViewerBars { Vertical, Both };

class TW6ViewerFrame final : public QWidget {
 public:
  // Takes the view into the frame; the frame owns the bars. skin: null for
  // the dialogs' skin.
  TW6ViewerFrame(TzW6CustomBrowser* viewer, TViewerBars bars, QWidget* parent = nullptr,
                 const TSkinData* skin = nullptr);

  TzW6CustomBrowser* Viewer() const { return Viewer_; }
  // Null when the frame has no such bar.
  TspSkinScrollBar* VScrollBar() const { return VScrollBar_; }
  TspSkinScrollBar* HScrollBar() const { return HScrollBar_; }

 private:
  TzW6CustomBrowser* Viewer_;
  TspSkinScrollBar* VScrollBar_ = nullptr;
  TspSkinScrollBar* HScrollBar_ = nullptr;
};

}  // namespace yoxa
