#pragma once
// The player window's two volume bars, the main panel's and the mini panel's:
// either sets the client's master volume, and the other follows it.
#include <QMetaObject>

class QSlider;
class QWidget;

namespace yoxa {

// The volume bars' range, the master volume's.
inline constexpr int kVolumeBarMaximum = 65535;

// A volume bar that many pixels wide.
QSlider* NewVolumeBar(QWidget* parent, int width);

class TPlayerVolumeBars final {
 public:
  // The bars show the master volume as the output has it.
  TPlayerVolumeBars(QSlider& bar, QSlider& miniBar);
  ~TPlayerVolumeBars();
  TPlayerVolumeBars(const TPlayerVolumeBars&) = delete;
  TPlayerVolumeBars& operator=(const TPlayerVolumeBars&) = delete;

  // Sets the volume from a bar; the other bar follows.
  void SetFromBar(int value, bool fromMiniBar);
  int Value(bool mini) const;

 private:
  QSlider& Bar_;
  QSlider& MiniBar_;
  QMetaObject::Connection BarMoved_;
  QMetaObject::Connection MiniBarMoved_;
  bool SettingVolume_ = false;
};

}  // namespace yoxa
