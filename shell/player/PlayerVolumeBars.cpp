#include "shell/player/PlayerVolumeBars.h"

#include <QProxyStyle>
#include <QSlider>
#include <algorithm>

#include "audio/output/VolumeChangeUnit.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

namespace {

// The volume bars go where the track is clicked and move a twentieth of the
// range a wheel notch: with the toolkit's own steps (1 and 10 of 65535) a
// click on the track or the wheel changes nothing a user hears.
class TVolumeBarStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QSlider* NewVolumeBar(QWidget* parent, int width) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setToolTip(QString::fromUtf8("调整音量"));
  bar->setRange(0, kVolumeBarMaximum);
  // The wheel moves three single steps a notch, never more than a page.
  bar->setSingleStep(kVolumeBarMaximum / 60);
  bar->setPageStep(kVolumeBarMaximum / 10);
  bar->setFixedWidth(width);
  auto* style = new TVolumeBarStyle;
  style->setParent(bar);
  bar->setStyle(style);
  return bar;
}

TPlayerVolumeBars::TPlayerVolumeBars(QSlider& bar, QSlider& miniBar) : Bar_(bar), MiniBar_(miniBar) {
  BarMoved_ = QObject::connect(&Bar_, &QSlider::valueChanged, &Bar_,
                               [this](int value) { GuardEvent([&] { SetFromBar(value, false); }); });
  MiniBarMoved_ = QObject::connect(&MiniBar_, &QSlider::valueChanged, &MiniBar_,
                                   [this](int value) { GuardEvent([&] { SetFromBar(value, true); }); });
  const int volume = static_cast<int>(std::min<uint32_t>(InitMasterVolume(), kVolumeBarMaximum));
  SettingVolume_ = true;
  Bar_.setValue(volume);
  MiniBar_.setValue(volume);
  SettingVolume_ = false;
}

TPlayerVolumeBars::~TPlayerVolumeBars() {
  // The bars outlive this when the window's members go before its children.
  QObject::disconnect(BarMoved_);
  QObject::disconnect(MiniBarMoved_);
}

void TPlayerVolumeBars::SetFromBar(int value, bool fromMiniBar) {
  if (SettingVolume_) return;
  SetMasterVolume(static_cast<uint32_t>(value));
  SettingVolume_ = true;
  (fromMiniBar ? Bar_ : MiniBar_).setValue(value);
  SettingVolume_ = false;
}

int TPlayerVolumeBars::Value(bool mini) const { return (mini ? MiniBar_ : Bar_).value(); }

}  // namespace yoxa
