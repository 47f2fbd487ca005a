#pragma once
// The small browser window of the client: a page (the song page of a song-list
// file) shown at the top left corner of the screen in a window of its own,
// without tool bar, sized after the work area beside the task bar.
#include <QWidget>

#include <string>

namespace yoxa {

class TzW6Viewer;

class TSmallIEWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit TSmallIEWindow(QWidget* parent = nullptr);
  TzW6Viewer& Viewer() { return *Viewer_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TzW6Viewer* Viewer_ = nullptr;
};

// Opens the address in a new small window at left 1, top 1, 230/1024 of the
// width and 350/768 of the height of GetAreaBesideTaskbar. Any thread; the
// window is made on the UI thread. Errors are dropped.
void OpenUrlInSmallIE(const std::string& address);

}  // namespace yoxa
