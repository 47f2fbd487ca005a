#pragma once
// The client's rich-text box (chat histories, the system-message window, the
// recommendation address box): the skin pack's rich edit with its own
// decision on what may be pasted or dropped, a background picture blended
// toward white under the text, and link clicks that open web addresses.
#include <QImage>
#include <QMimeData>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/controls/SkinRichEdit.h"

namespace yoxa {

class TzspSkinRichEdit;

// Clipboard formats as the paste and drop decisions name them.
inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_OEMTEXT = 7;
inline constexpr uint32_t CF_UNICODETEXT = 13;
inline constexpr uint32_t CF_HDROP = 15;
inline constexpr uint32_t CF_REGISTERED = 0xC000;  // any format an application registered

// Decides for its rich edit what may be pasted, dropped or inserted as an object.
class TRichEditOleCallback {
 public:
  explicit TRichEditOleCallback(TzspSkinRichEdit* owner) : Owner_(owner) {}
  // Inserting an embedded object: only while AllowInsertOleObject.
  bool QueryInsertObject() const;
  // reallyInsert: the data is about to go in (only plain text does); else the
  // window only asks whether the format is welcome.
  bool QueryAcceptData(const QMimeData* data, uint32_t format, bool reallyInsert) const;
  // The effect of a drop: with dragging set (this control is the source) the
  // effect stays; else Ctrl+Shift proposes a link, Ctrl a copy, anything else
  // a move, taken only when the allowed effects contain it.
  static void GetDragDropEffect(bool dragging, Qt::KeyboardModifiers keys, Qt::DropActions allowed,
                                Qt::DropAction& effect);
  // The format the decisions see for a piece of data.
  static uint32_t ClipboardFormatOf(const QMimeData* data);

 private:
  TzspSkinRichEdit* Owner_;
};

class TzspSkinRichEdit : public TspSkinRichEdit {
 public:
  static constexpr std::size_t kMaxLinkTextBytes = 65535;

  explicit TzspSkinRichEdit(QWidget* parent = nullptr);
  ~TzspSkinRichEdit() override;

  // Switches automatic detection of web addresses and their link
  // notifications. The control's own flag starts off and does not follow the
  // base control's detection, so switching off a fresh control changes nothing.
  void SetAutoUrlDetect(bool on);

  const QImage& Background() const { return Background_; }
  void SetBackground(const QImage& picture);
  // True while a background picture is shown (the text is drawn over it).
  bool BackgroundShown() const { return BackgroundShown_; }
  int32_t BackgroundAlpha() const { return BackgroundAlpha_; }
  // Clamped to 0..255.
  void SetBackgroundAlpha(int32_t alpha);
  // The background stretched to the client area and blended toward white.
  const QImage& BlendedPicture() const { return Blended_; }

  const std::vector<QImage>* SmileyImages = nullptr;  // kept for the forms
  bool AllowDragDropOleObject = false;
  bool AllowInsertOleObject = false;
  bool AutoVerbMenu = true;
  // Replaces the usual key-down event; setting key to 0 swallows the key.
  std::function<void(TzspSkinRichEdit* sender, int& key, Qt::KeyboardModifiers shift)> OnBeforeKeyDown;
  std::function<void(TzspSkinRichEdit* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  // Opens a clicked web address; the system's default program unless a test
  // gives its own. Only http and https addresses are handed to it.
  std::function<bool(std::string_view url)> UrlOpener;

  const TRichEditOleCallback& OleCallback() const { return Callback_; }
  // Inserts a picture as an embedded object when the callback allows it.
  bool InsertPicture(const QImage& picture);
  bool SelectionIsObject() const;
  void Clear();

 protected:
  void LinkNotify(TLinkEvent kind, const TRichEditLink& link, Qt::MouseButton button) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RebuildBlend();
  // A drag entering or moving over the box: the callback's effect for data
  // the box takes, refused otherwise.
  void TakeDrag(QDragMoveEvent* event);
  bool UrlDetect_ = false;
  bool BackgroundShown_ = false;
  QImage Background_;
  QImage Blended_;
  int32_t BackgroundAlpha_ = 128;
  TRichEditOleCallback Callback_;
};

// True for an http:// or https:// address (any letter case); the only links
// the rich edit hands to the opener.
bool IsWebAddress(std::string_view text);

}  // namespace yoxa
