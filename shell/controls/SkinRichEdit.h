#pragma once
// The skin pack's rich edit: a rich-text box with the skin's look, automatic
// detection of web addresses (on by default, as on the rich-edit windows it
// stands for) and a link-click event for detected addresses and
// link-formatted text alike.
#include <QTextEdit>
#include <functional>
#include <optional>
#include <string>

namespace yoxa {

struct TRichEditLink {
  int Start = 0;  // document positions
  int End = 0;
  QString Text;  // the link's visible text
};

class TspSkinRichEdit : public QTextEdit {
 public:
  explicit TspSkinRichEdit(QWidget* parent = nullptr);
  ~TspSkinRichEdit() override;

  bool AutoURLDetect() const { return AutoURLDetect_; }
  void SetAutoURLDetect(bool on);
  // Marks a range as a link (the windows that write their own links).
  void SetLinkFormat(int start, int end, const QString& target = {});
  // The link at a point of the viewport, if any.
  std::optional<TRichEditLink> LinkAt(const QPoint& viewportPoint) const;

  // A press and a release of the same button on the same link (GBK text).
  std::function<void(TspSkinRichEdit* sender, const std::string& linkText, Qt::MouseButton button)> OnURLClick;

 protected:
  enum class TLinkEvent { Press, Release };
  // Link notifications, before the click is worked out.
  virtual void LinkNotify(TLinkEvent kind, const TRichEditLink& link, Qt::MouseButton button);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void DetectUrls(int from, int charsRemoved, int charsAdded);
  bool AutoURLDetect_ = true;
  bool Detecting_ = false;
  std::optional<TRichEditLink> PressedLink_;
  Qt::MouseButton PressedButton_ = Qt::NoButton;
};

}  // namespace yoxa
