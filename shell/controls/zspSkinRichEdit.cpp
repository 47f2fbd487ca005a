/*
 * Extends a rich edit with control over what may be pasted or dropped, pictures inserted by code,
 * web links that open on a click, and a lightened picture behind the text. Paste and drop pass
 * through canInsertFromMimeData and insertFromMimeData, which both put the question to Callback_;
 * what gets in is inserted as plain text. Background_ keeps the picture as given, while Blended_
 * is the copy stretched to the viewport and mixed with white, which paintEvent draws before the
 * base class draws the text.
 */
#include "shell/controls/zspSkinRichEdit.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <algorithm>

#include "platform/Process.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

namespace {
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}
// Dropped files also answer hasText (their addresses): only real text counts.
bool OffersPlainText(const QMimeData* data) { return data != nullptr && data->hasFormat(QStringLiteral("text/plain")); }

}  // namespace

bool IsWebAddress(std::string_view text) {
  return StartsWithIgnoringCase(text, "http://") || StartsWithIgnoringCase(text, "https://");
}

bool TRichEditOleCallback::QueryInsertObject() const { return Owner_->AllowInsertOleObject; }

// Answers two questions: with reallyInsert false, whether data of this format is welcome, which a
// selected picture refuses; with it true, only whether there is plain text to insert, whatever the
// format.
bool TRichEditOleCallback::QueryAcceptData(const QMimeData* data, uint32_t format, bool reallyInsert) const {
  if (reallyInsert) {
    return OffersPlainText(data);
  }
  if (Owner_->SelectionIsObject()) {
    return false;
  }
  if (format == 0 || format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT) {
    return true;
  }
  return Owner_->AllowDragDropOleObject;
}

// Without modifier keys the proposal is a move. The effect keeps the caller's value for a drag
// from the control itself, or when the source does not allow the proposal, such as Ctrl over a
// source that only moves.
void TRichEditOleCallback::GetDragDropEffect(bool dragging, Qt::KeyboardModifiers keys, Qt::DropActions allowed,
                                             Qt::DropAction& effect) {
  if (dragging) return;
  Qt::DropAction proposal = Qt::MoveAction;
  if ((keys & Qt::ControlModifier) && (keys & Qt::ShiftModifier)) {
    proposal = Qt::LinkAction;
  } else if (keys & Qt::ControlModifier) {
    proposal = Qt::CopyAction;
  }
  if (allowed & proposal) effect = proposal;
}

uint32_t TRichEditOleCallback::ClipboardFormatOf(const QMimeData* data) {
  if (data == nullptr) return 0;
  // Text is tested first, so data carrying both text and an image counts as text.
  if (OffersPlainText(data)) return CF_UNICODETEXT;
  if (data->hasImage()) return CF_BITMAP;
  if (data->hasUrls()) return CF_HDROP;
  return CF_REGISTERED;
}

TzspSkinRichEdit::TzspSkinRichEdit(QWidget* parent) : TspSkinRichEdit(parent), Callback_(this) {
  UrlOpener = [](std::string_view url) { return OpenWithDefaultProgram(url); };
  setAcceptDrops(true);
}

TzspSkinRichEdit::~TzspSkinRichEdit() = default;

void TzspSkinRichEdit::SetAutoUrlDetect(bool on) {
  if (on == UrlDetect_) return;
  UrlDetect_ = on;
  // A different function from this one: its name has URL in capitals, so this is no recursion.
  SetAutoURLDetect(on);
}

void TzspSkinRichEdit::SetBackground(const QImage& picture) {
  Background_ = picture;
  BackgroundShown_ = !picture.isNull();
  // The viewport must not fill itself with the base colour, or it would cover the picture that
  // paintEvent draws first.
  viewport()->setAutoFillBackground(!BackgroundShown_);
  QPalette colours = viewport()->palette();
  colours.setBrush(QPalette::Base, BackgroundShown_ ? QBrush(Qt::transparent) : palette().base());
  viewport()->setPalette(colours);
  RebuildBlend();
  viewport()->update();
}

void TzspSkinRichEdit::SetBackgroundAlpha(int32_t alpha) {
  // Clamped before the comparison, so 300 changes nothing when 255 is already set.
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == BackgroundAlpha_) return;
  BackgroundAlpha_ = alpha;
  RebuildBlend();
  viewport()->update();
}

void TzspSkinRichEdit::RebuildBlend() {
  Blended_ = QImage();
  if (Background_.isNull() || viewport()->size().isEmpty()) return;
  // RGB32 holds each pixel as one QRgb, which the row pointers below rely on.
  const QImage stretched = Background_.scaled(viewport()->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);
  Blended_ = QImage(viewport()->size(), QImage::Format_RGB32);
  const int alpha = BackgroundAlpha_;
  // Each component goes from white toward the picture by alpha / 256.
  auto blend = [alpha](int picture) { return 255 + (picture - 255) * alpha / 256; };
  for (int y = 0; y < Blended_.height(); ++y) {
    const auto* source = reinterpret_cast<const QRgb*>(stretched.constScanLine(y));
    auto* target = reinterpret_cast<QRgb*>(Blended_.scanLine(y));
    for (int x = 0; x < Blended_.width(); ++x) {
      target[x] = qRgb(blend(qRed(source[x])), blend(qGreen(source[x])), blend(qBlue(source[x])));
    }
  }
}

bool TzspSkinRichEdit::InsertPicture(const QImage& picture) {
  if (picture.isNull() || !Callback_.QueryInsertObject()) return false;
  // Shared by all these controls, so no two pictures get the same resource name; the document
  // finds the image by that name.
  static int objectCount = 0;
  const QString name = QStringLiteral("object:%1").arg(++objectCount);
  document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
  QTextImageFormat format;
  format.setName(name);
  textCursor().insertImage(format);
  return true;
}

bool TzspSkinRichEdit::SelectionIsObject() const {
  const QTextCursor cursor = textCursor();
  // An inserted picture takes up exactly one character of the document.
  if (cursor.selectionEnd() - cursor.selectionStart() != 1) return false;
  QTextCursor probe(document());
  // charFormat describes the character before the cursor, so the probe stands at the selection's
  // end, whichever end the user's cursor is on.
  probe.setPosition(cursor.selectionEnd());
  return probe.charFormat().isImageFormat();
}

void TzspSkinRichEdit::Clear() { clear(); }

void TzspSkinRichEdit::LinkNotify(TLinkEvent kind, const TRichEditLink& link, Qt::MouseButton button) {
  if (kind == TLinkEvent::Press && button == Qt::LeftButton) {
    std::string text = QStringToGbk(link.Text);
    // Cut before the address test, so the text tested is the text opened.
    if (text.size() > kMaxLinkTextBytes) text.resize(kMaxLinkTextBytes);
    // Only web addresses are opened, and never through a shell: link text
    // may come from a peer.
    if (IsWebAddress(text) && UrlOpener) {
      UrlOpener(GbkToUtf8(text));
    }
  }
  TspSkinRichEdit::LinkNotify(kind, link, button);
}

bool TzspSkinRichEdit::canInsertFromMimeData(const QMimeData* source) const {
  return Callback_.QueryAcceptData(source, TRichEditOleCallback::ClipboardFormatOf(source), false);
}

void TzspSkinRichEdit::insertFromMimeData(const QMimeData* source) {
  // This also stops a null source, which offers no plain text, before it is used below.
  if (!Callback_.QueryAcceptData(source, TRichEditOleCallback::ClipboardFormatOf(source), true)) return;
  // Plain text only: pasted markup could carry pictures or remote resources.
  textCursor().insertText(source->text());
}

void TzspSkinRichEdit::TakeDrag(QDragMoveEvent* event) {
  if (!canInsertFromMimeData(event->mimeData())) {
    event->ignore();
    return;
  }
  Qt::DropAction effect = event->dropAction();
  TRichEditOleCallback::GetDragDropEffect(event->source() == this, event->modifiers(), event->possibleActions(),
                                          effect);
  event->setDropAction(effect);
  // Plain accept() keeps the action just set; acceptProposedAction() would put the proposed one
  // back.
  event->accept();
}

void TzspSkinRichEdit::dragEnterEvent(QDragEnterEvent* event) {
  TspSkinRichEdit::dragEnterEvent(event);
  // Runs after the base class, so its verdict on the drag is the one that stands.
  TakeDrag(event);
}

void TzspSkinRichEdit::dragMoveEvent(QDragMoveEvent* event) {
  TspSkinRichEdit::dragMoveEvent(event);
  TakeDrag(event);
}

void TzspSkinRichEdit::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  const bool handled = GuardEvent([&] {
    // OnBeforeKeyDown takes the place of OnKeyDown when both are set.
    if (OnBeforeKeyDown) {
      OnBeforeKeyDown(this, key, event->modifiers());
    } else if (OnKeyDown) {
      OnKeyDown(this, key, event->modifiers());
    }
  });
  if (!handled) key = 0;
  // A key of 0 swallows the press: the event is accepted and the base class never sees it.
  if (key == 0) {
    event->accept();
    return;
  }
  TspSkinRichEdit::keyPressEvent(event);
}

void TzspSkinRichEdit::paintEvent(QPaintEvent* event) {
  if (BackgroundShown_) {
    if (Blended_.size() != viewport()->size()) RebuildBlend();
    // The painter lives only in this block, as it must end before the base class starts its own on
    // the same viewport.
    QPainter painter(viewport());
    if (Blended_.isNull()) {
      painter.fillRect(event->rect(), palette().base());
    } else {
      painter.drawImage(event->rect(), Blended_, event->rect());
    }
  }
  TspSkinRichEdit::paintEvent(event);
}

void TzspSkinRichEdit::resizeEvent(QResizeEvent* event) {
  TspSkinRichEdit::resizeEvent(event);
  if (BackgroundShown_ && Blended_.size() != viewport()->size()) RebuildBlend();
}

}  // namespace yoxa
