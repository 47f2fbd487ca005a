#pragma once
// The skinned controls of the forms: buttons, edits, check boxes and scroll
// bars. Each draws the skin element it is given where the skin folder has a
// picture of that name, and the default look otherwise.
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <optional>
#include <string>

#include "shell/controls/SkinData.h"
#include "shell/controls/SkinWindow.h"

namespace yoxa {

class TspSkinButton : public QPushButton {
 public:
  explicit TspSkinButton(QWidget* parent = nullptr, std::string skinElement = "Abutton",
                         const TSkinData* skin = nullptr);
  const std::string& SkinDataName() const { return SkinElement_; }
  // A glyph drawn as a shape in place of the caption (the window buttons'
  // "_"), so it looks the same whatever the locale's font.
  void SetGlyph(std::optional<TButtonGlyph> glyph);
  std::optional<TButtonGlyph> Glyph() const { return Glyph_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string SkinElement_;
  const TSkinData* Skin_;
  std::optional<TButtonGlyph> Glyph_;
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

// A skinned panel: the skin's picture of the element stretched over it, the
// default look's vertical gradient (top to bottom colour) where the folder
// has none. Its children lie over the picture.
class TspSkinPanel : public QWidget {
 public:
  TspSkinPanel(QWidget* parent, std::string skinElement, const TSkinData* skin = nullptr,
               const QColor& top = SkinColours::Dialog, const QColor& bottom = SkinColours::Dialog);
  const std::string& SkinDataName() const { return SkinElement_; }
  // The skin's picture of the element; null where the folder has none.
  QImage Picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string SkinElement_;
  const TSkinData* Skin_;
  QColor Top_;
  QColor Bottom_;
};

// The skin's bars in a scroll area (a rich edit, a list) in place of the
// platform's: "vscrollbar" and the horizontal element, each shown only while
// there is something to scroll. The vertical bar is returned.
QScrollBar* UseSkinScrollBars(QAbstractScrollArea& area, const TSkinData& skin,
                              const std::string& horizontalElement = "hscrollbar");
// The widget inside a one-pixel frame that is the skin's picture of the
// element (a drawn line of the frame colour without one); the frame is returned.
QWidget* PutInSkinFrame(QWidget* parent, QWidget* inner, const TSkinData& skin, const std::string& element);
// A splitter's handle as the skin's picture of the element stretched, or the
// default look's frame colour.
QString SkinSplitterStyle(const TSkinData& skin, const std::string& element);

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
  // The text shown before the percentage ("正在加载  37%"); empty: none.
  void SetProgressText(const QString& text);
  const QString& ProgressText() const { return ProgressText_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string SkinElement_;
  const TSkinData* Skin_;
  QString ProgressText_;
};

}  // namespace yoxa
