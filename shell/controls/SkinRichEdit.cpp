/*
 * Marks web addresses in a rich-text box as links while the text changes, and turns mouse presses
 * and releases on links into click events. Each document change reaches DetectUrls, which clears
 * its own earlier marks in the touched blocks and sets them afresh; Detecting_ keeps the format
 * changes made here from starting another pass. The mouse handlers ask LinkAt for the link under
 * the pointer and hand it to LinkNotify, which pairs a press with a release through PressedLink_
 * and PressedButton_.
 */
#include "shell/controls/SkinRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

namespace {

// Char-format property marking a link that detection made (and may undo).
constexpr int kDetectedLinkProperty = QTextFormat::UserProperty + 1;

// An address starts with one of the prefixes and runs to the next white space, angle bracket,
// quotation mark or listed Chinese punctuation mark. A prefix with nothing after it does not
// match. The pattern is built once, on first use.
const QRegularExpression& UrlPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"((?:https?://|ftp://|mailto:|www\.)[^\s<>"'，。！？、“”（）]+)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

}  // namespace

TspSkinRichEdit::TspSkinRichEdit(QWidget* parent) : QTextEdit(parent) {
  setFont(SkinFont());
  // Without tracking, moves arrive only while a button is held, and the cursor would not change
  // over a link.
  viewport()->setMouseTracking(true);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int from, int removed, int added) { DetectUrls(from, removed, added); });
}

TspSkinRichEdit::~TspSkinRichEdit() = default;

void TspSkinRichEdit::SetAutoURLDetect(bool on) {
  if (on == AutoURLDetect_) return;
  AutoURLDetect_ = on;
  // Runs over the whole document in both directions: switched on it marks what is there, switched
  // off it only clears the marks that detection set.
  DetectUrls(0, 0, document()->characterCount());
}

// Does not set kDetectedLinkProperty, so on text that detection has not marked, a later pass does
// not clear the link. An empty target makes the selected text the target.
void TspSkinRichEdit::SetLinkFormat(int start, int end, const QString& target) {
  QTextCursor cursor(document());
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(target.isEmpty() ? cursor.selectedText() : target);
  link.setFontUnderline(true);
  link.setForeground(QColor(0, 0, 238));
  const bool wasDetecting = Detecting_;
  Detecting_ = true;
  cursor.mergeCharFormat(link);
  // The earlier value is put back rather than false, so a call made during a detection pass does
  // not end that pass's protection.
  Detecting_ = wasDetecting;
}

// Works on whole blocks, because one typed or deleted character can lengthen, shorten or split an
// address that began before it. The removed count is not needed: after a deletion, the block at
// from is still scanned.
void TspSkinRichEdit::DetectUrls(int from, int, int charsAdded) {
  if (Detecting_) return;
  Detecting_ = true;
  QTextDocument* doc = document();
  QTextBlock block = doc->findBlock(from);
  const QTextBlock last = doc->findBlock(from + charsAdded);
  while (block.isValid()) {
    // Undo earlier detection in the block, then mark what is an address now.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().boolProperty(kDetectedLinkProperty)) {
        QTextCursor cursor(doc);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        // Merging overwrites just the properties named here, so bold type or a font size in the
        // text survives.
        QTextCharFormat plain;
        plain.setAnchor(false);
        plain.setAnchorHref(QString());
        plain.setFontUnderline(false);
        plain.setForeground(palette().text());
        plain.setProperty(kDetectedLinkProperty, false);
        cursor.mergeCharFormat(plain);
      }
    }
    if (AutoURLDetect_) {
      const QString text = block.text();
      for (auto match = UrlPattern().globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QTextCursor cursor(doc);
        // Match offsets count from the start of the block: in a block at position 100, a match
        // from 4 to 14 covers 104 to 114 in the document.
        cursor.setPosition(block.position() + static_cast<int>(found.capturedStart()));
        cursor.setPosition(block.position() + static_cast<int>(found.capturedEnd()), QTextCursor::KeepAnchor);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(found.captured());
        link.setFontUnderline(true);
        link.setForeground(QColor(0, 0, 238));
        link.setProperty(kDetectedLinkProperty, true);
        cursor.mergeCharFormat(link);
      }
    }
    // If the changed range reaches past the text, last may not be a valid block; the walk then
    // ends after the final block.
    if (block == last) break;
    block = block.next();
  }
  Detecting_ = false;
}

std::optional<TRichEditLink> TspSkinRichEdit::LinkAt(const QPoint& viewportPoint) const {
  // The layout works in document coordinates, so the scroll offsets are added to the viewport
  // point.
  const QPoint documentPoint = viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const int position = document()->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
  if (position < 0) return std::nullopt;
  const QTextBlock block = document()->findBlock(position);
  std::vector<QTextFragment> fragments;
  for (auto it = block.begin(); !it.atEnd(); ++it) fragments.push_back(it.fragment());
  // The fragment count stands for no hit.
  std::size_t hit = fragments.size();
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (fragments[i].contains(position)) hit = i;
  }
  if (hit == fragments.size() || !fragments[hit].charFormat().isAnchor()) return std::nullopt;
  // The fragments of one link share its target; a link may span several.
  const QString href = fragments[hit].charFormat().anchorHref();
  // A change of format, such as one bold word, splits a link into fragments, so the link is
  // extended both ways from the hit. Fragments at 10 to 15 and 15 to 20 with one target give a
  // link from 10 to 20. Touching links with the same target count as one.
  auto sameLink = [&](std::size_t i) {
    return fragments[i].charFormat().isAnchor() && fragments[i].charFormat().anchorHref() == href;
  };
  std::size_t first = hit;
  while (first > 0 && sameLink(first - 1)) --first;
  std::size_t last = hit;
  while (last + 1 < fragments.size() && sameLink(last + 1)) ++last;
  TRichEditLink link{fragments[first].position(), fragments[last].position() + fragments[last].length(), QString()};
  for (std::size_t i = first; i <= last; ++i) link.Text += fragments[i].text();
  return link;
}

// An override has to call this one, or no click is reported. Links are matched by start position,
// so press and release may fall on different parts of the same link.
void TspSkinRichEdit::LinkNotify(TLinkEvent kind, const TRichEditLink& link, Qt::MouseButton button) {
  if (kind == TLinkEvent::Press) {
    PressedLink_ = link;
    PressedButton_ = button;
    return;
  }
  if (PressedLink_ && PressedLink_->Start == link.Start && PressedButton_ == button && OnURLClick) {
    GuardEvent([&] { OnURLClick(this, QStringToGbk(link.Text), button); });
  }
  PressedLink_.reset();
}

void TspSkinRichEdit::mousePressEvent(QMouseEvent* event) {
  if (const std::optional<TRichEditLink> link = LinkAt(event->position().toPoint())) {
    LinkNotify(TLinkEvent::Press, *link, event->button());
  } else {
    // A press beside any link drops a press still waiting for its release.
    PressedLink_.reset();
  }
  QTextEdit::mousePressEvent(event);
}

void TspSkinRichEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (const std::optional<TRichEditLink> link = LinkAt(event->position().toPoint())) {
    LinkNotify(TLinkEvent::Release, *link, event->button());
  }
  // Also covers a release away from any link, so a press that was dragged off cannot pair with a
  // later release.
  PressedLink_.reset();
  QTextEdit::mouseReleaseEvent(event);
}

void TspSkinRichEdit::mouseMoveEvent(QMouseEvent* event) {
  viewport()->setCursor(LinkAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
  QTextEdit::mouseMoveEvent(event);
}

}  // namespace yoxa
