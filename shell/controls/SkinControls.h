#pragma once
// The skinned controls of the forms: buttons, edits, check boxes and scroll
// bars. Each draws the skin element it is given where the skin folder has a
// picture of that name, and the default look otherwise.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <string>

#include "shell/controls/SkinData.h"

namespace yoxa {

class TspSkinButton : public QPushButton {
 public:
  explicit TspSkinButton(QWidget* parent = nullptr, std::string skinElement = "Abutton",
                         const TSkinData* skin = nullptr);
  const std::string& SkinDataName() const { return SkinElement_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string SkinElement_;
  const TSkinData* Skin_;
};

class TspSkinEdit : public QLineEdit {
 public:
  explicit TspSkinEdit(QWidget* parent = nullptr);
};

class TspSkinCheckRadioBox : public QCheckBox {
 public:
  explicit TspSkinCheckRadioBox(QWidget* parent = nullptr);
};

// A skinned scroll bar standing beside a tree or grid whose own bars are off.
class TspSkinScrollBar : public QScrollBar {
 public:
  // The skin's picture of the element (when present) is stretched over the track.
  explicit TspSkinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr,
                            std::string skinElement = "vscrollbar", const TSkinData* skin = nullptr);
  const std::string& SkinDataName() const { return SkinElement_; }

 private:
  std::string SkinElement_;
};

// A skinned gauge (a progress bar showing its percentage): the skin's picture
// of the element stretched over the track and that of element + "_bar" over
// the part done, the default look (a framed white track, the selection
// colour's gradient) where the folder has none.
class TspSkinGauge : public QProgressBar {
 public:
  explicit TspSkinGauge(QWidget* parent = nullptr, std::string skinElement = "gauge", const TSkinData* skin = nullptr);
  const std::string& SkinDataName() const { return SkinElement_; }
  // The percentage shown, 0 to 100 ("37%").
  int Percent() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string SkinElement_;
  const TSkinData* Skin_;
};

}  // namespace yoxa
