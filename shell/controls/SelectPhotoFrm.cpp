/*
 * Runs a modal picker that mirrors a named picture set from a server into a local folder and lets
 * the user choose one picture. LoadPictureSet fetches and parses the set's XML list, downloads
 * pictures whose MD5 differs from the local copy and adds a grid row for each one that decodes.
 * SetName, PictureBaseUrl, AppFolder, CurrentUrl and Fetcher are its inputs, so they must be set
 * before it is called. Showing the form only lays it out and refreshes the preview; it does not
 * load the set. Accepting copies the selected row's path and URL into ChosenFile and ChosenUrl.
 */
#include "shell/controls/SelectPhotoFrm.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <QCryptographicHash>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

namespace fs = std::filesystem;

TSelectPhotoForm* SelectPhotoForm = nullptr;

namespace {

constexpr int kFormHeight = 364;
constexpr int kNoPreviewWidth = 270;
constexpr int kPreviewExtraWidth = 267;
constexpr int kGridTextMargin = 4;
constexpr int kGridMargin = 4;

// Changes only the bytes a to z, whatever the locale. It brings the list's hex digests to the
// upper case that FileMd5 returns, so the two compare as plain strings.
std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// libxml2 hands over a UTF-8 buffer that the caller must release, so it is copied before xmlFree.
// A node without content gives an empty string, which makes ParsePictureList drop the whole entry.
std::string ElementText(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string utf8(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return Utf8ToGbk(utf8);
}

}  // namespace

// Reads each child element of the root as one picture and takes its first three child elements by
// position; their tag names are not looked at. Fields holding a.jpg, Sky, 0fab and a fourth value
// give a.jpg, Sky and 0FAB. Throws EFormatError when the document itself is unusable, while an
// incomplete entry is just skipped.
std::vector<TPictureListEntry> ParsePictureList(const std::string& bytes) {
  // The alias table belongs to the whole libxml2 library, so it is filled once per process, before
  // the first parse.
  static std::once_flag alias;
  // The service's texts carry bytes that a strict GB2312 reader rejects.
  std::call_once(alias, [] { xmlAddEncodingAlias("GBK", "GB2312"); });
  // Tested before the size is narrowed to int for xmlReadMemory.
  if (bytes.size() > kMaxPictureListBytes) {
    throw EFormatError("picture list imglist.xml: " + std::to_string(bytes.size()) + " bytes is too large");
  }
  // The deleter frees the tree on every way out, including the throws below. The options forbid
  // network access and keep libxml2 from printing; the error text is fetched with xmlGetLastError
  // instead.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "imglist.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!document) {
    const xmlError* error = xmlGetLastError();
    throw EFormatError(std::string("picture list imglist.xml: ") +
                       (error && error->message ? "line " + std::to_string(error->line) + ": " + error->message
                                                : std::string("not an XML document")));
  }
  xmlNode* root = xmlDocGetRootElement(document.get());
  if (root == nullptr) throw EFormatError("picture list imglist.xml: no root element");
  std::vector<TPictureListEntry> entries;
  for (xmlNode* picture = root->children; picture != nullptr; picture = picture->next) {
    if (picture->type != XML_ELEMENT_NODE) continue;
    std::string texts[3];
    int found = 0;
    for (xmlNode* field = picture->children; field != nullptr && found < 3; field = field->next) {
      if (field->type == XML_ELEMENT_NODE) texts[found++] = ElementText(field);
    }
    // The cap below counts accepted entries only, so skipped ones do not use it up.
    if (found < 3 || texts[0].empty() || texts[1].empty() || texts[2].empty()) continue;
    entries.push_back(TPictureListEntry{texts[0], texts[1], AsciiUpper(texts[2])});
    if (entries.size() >= kMaxPictureSetEntries) break;
  }
  return entries;
}

// Folds every failure into nullopt: an exception, a status outside 200 to 299, or a body over
// maxBytes. Callers therefore need no handler of their own.
std::optional<std::string> FetchPictureSetFile(const std::string& url, std::size_t maxBytes) {
  try {
    THttpClient client;
    client.SetMaxBodyBytes(maxBytes);
    client.SetTotalTimeout(60000);
    const THttpResponse response = client.Get(url);
    if (response.StatusCode < 200 || response.StatusCode >= 300 || response.Body.size() > maxBytes) {
      return std::nullopt;
    }
    return response.Body;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string FileMd5(const std::string& file) {
  const std::optional<std::string> bytes = TryReadWholeFile(file);
  if (!bytes) return {};
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())), QCryptographicHash::Md5);
  return digest.toHex().toUpper().toStdString();
}

// Builds the controls as children of the skin form's client area, so that form has to be created
// first. LayoutClient comes last because it touches nearly all of them.
TSelectPhotoForm::TSelectPhotoForm(QWidget* parent) : QDialog(parent), Window_(this, "TSelectPhotoForm") {
  AppFolder = KitInstallFolder();
  PictureBaseUrl = DefaultPictureUrl;
  Fetcher = FetchPictureSetFile;
  setWindowTitle(QStringLiteral("默认图片集"));
  setWindowModality(Qt::WindowModal);
  QFont arial(QStringLiteral("Arial"));
  arial.setPointSize(9);
  setFont(arial);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(225, 227, 227));
  setPalette(colours);

  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  Label1 = new QLabel(QStringLiteral("请选择一个图片"), client);
  Label1->setFont(SkinFont());
  ViewPanel = new QWidget(client);
  PictureGrid = new TVirtualTree(ViewPanel);
  PictureGrid->SetHeaderVisible(false);
  PictureGrid->SetDefaultNodeHeight(38);
  PictureGrid->SetGridLines(true, true);
  PictureGrid->SetSelectionColour(QColor(64, 122, 206));
  PictureGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PictureGrid->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawRow(painter, cell); };
  // Key events may reach either the tree or its viewport, so eventFilter watches both.
  PictureGrid->viewport()->installEventFilter(this);
  PictureGrid->installEventFilter(this);
  QObject::connect(PictureGrid, &QAbstractItemView::doubleClicked, this, [this] { OkButtonClick(); });
  QObject::connect(PictureGrid, &QAbstractItemView::clicked, this, [this] { ShowSelectedPicture(); });
  PictureGridVScrollBar = new TspSkinScrollBar(Qt::Vertical, ViewPanel, "vscrollbar");
  LinkTreeScrollBar(PictureGrid, PictureGridVScrollBar);

  PicturePanel = new QWidget(client);
  PicturePanel->resize(89, 89);
  PicturePanel->hide();
  BigIconImage = new QLabel(PicturePanel);
  BigIconImage->setScaledContents(true);

  spSkinButton3 = new TspSkinButton(client);
  spSkinButton3->setText(QStringLiteral("确定"));
  spSkinButton3->setProperty("tag", 1);
  spSkinButton3->resize(65, 25);
  spSkinButton4 = new TspSkinButton(client);
  spSkinButton4->setText(QStringLiteral("取消"));
  spSkinButton4->setProperty("tag", 2);
  spSkinButton4->resize(65, 25);
  QObject::connect(spSkinButton3, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  // QDialog turns the close of a visible dialog into reject(), so this button ends with the same
  // result as Escape.
  QObject::connect(spSkinButton4, &QPushButton::clicked, this, [this] { close(); });

  resize(kNoPreviewWidth, kFormHeight);
  LayoutClient();
}

// The global is cleared only if it still points at this form; a pointer to another instance is
// left alone.
TSelectPhotoForm::~TSelectPhotoForm() {
  if (SelectPhotoForm == this) SelectPhotoForm = nullptr;
}

// Places everything but the preview panel, which FormShow positions afterwards. A client area of
// 250 by 320 gives a list panel of 228 by 253, split into a 214 wide grid and the 14 wide bar,
// with the buttons at x 104 and 174, y 287. The max calls keep a tiny client area from giving
// negative sizes.
void TSelectPhotoForm::LayoutClient() {
  const int width = spDynamicSkinForm1->ClientWidth();
  const int height = spDynamicSkinForm1->ClientHeight();
  Label1->move(11, 8);
  Label1->adjustSize();
  ViewPanel->setGeometry(11, 26, std::max(0, width - 22), std::max(0, height - 26 - 41));
  const int barWidth = 14;
  PictureGrid->setGeometry(0, 0, std::max(0, ViewPanel->width() - barWidth), ViewPanel->height());
  PictureGridVScrollBar->setGeometry(ViewPanel->width() - barWidth, 0, barWidth, ViewPanel->height());
  spSkinButton4->move(width - 11 - spSkinButton4->width(), height - 33);
  spSkinButton3->move(spSkinButton4->x() - 5 - spSkinButton3->width(), height - 33);
}

// Returns an empty string when no usable bare name remains; LoadPictureSet then fetches nothing
// and shows an empty grid.
std::string TSelectPhotoForm::SetFolder() const {
  const std::string bare = SafeBareFileName(SetName);
  if (bare.empty()) return {};
  return WithTrailingSlash(AppFolder) + "Data/EditorOption/" + bare + "/";
}

int TSelectPhotoForm::RowCount() const { return PictureGrid->RootNodeCount(); }

const TPictureRow* TSelectPhotoForm::RowOf(int index) const {
  return GetNodeData<TPictureRow>(PictureGrid->NodeAtRow(index));
}

// Can be called again, as it clears the grid first. Rows come only from the fetched list, so when
// that fetch fails the grid stays empty even if pictures are already on disk.
void TSelectPhotoForm::LoadPictureSet() {
  PictureGrid->Clear();
  const std::string folder = SetFolder();
  std::vector<TPictureListEntry> entries;
  if (!folder.empty()) {
    ForceDirectories(WithTrailingSlash(AppFolder) + "Data/EditorOption/");
    ForceDirectories(folder);
    const std::string base = PictureBaseUrl + SetName + "/";
    if (const std::optional<std::string> list = Fetcher(base + "imglist.xml", kMaxPictureListBytes)) {
      try {
        entries = ParsePictureList(*list);
      } catch (const std::exception&) {
        // An unreadable list shows an empty picker.
        entries.clear();
      }
    }
    TVirtualNode* remembered = nullptr;
    for (const TPictureListEntry& entry : entries) {
      // The name comes from the server: only its bare name is used here.
      const std::string name = SafeBareFileName(entry.FileName);
      if (name.empty()) continue;
      const fs::path local = fs::path(folder) / name;
      const std::string url = base + name;
      // A missing or unreadable file hashes to an empty string, which never equals the parser's
      // non-empty digest, so it is downloaded too.
      if (FileMd5(local.string()) != entry.Md5) {
        const std::optional<std::string> bytes = Fetcher(url, kMaxSetPictureBytes);
        if (bytes && bytes->size() <= kMaxSetPictureBytes) {
          try {
            WriteFileAtomically(local, *bytes);
          } catch (const std::exception&) {
            // The old copy, if any, stays whole.
          }
        }
      }
      std::error_code error;
      // When the download failed but an older copy exists, that copy is still shown; only an entry
      // with no local file is dropped. The error_code overload keeps a file system error from
      // throwing.
      if (!fs::is_regular_file(local, error)) continue;
      TPictureRow row{entry.Caption, local.string(), url, NewPicture()};
      try {
        LoadPictureScaled(row.Thumbnail, row.LocalPath, ThumbWidth, ThumbHeight);
      } catch (const std::exception&) {
        continue;  // a picture that cannot be decoded is left out
      }
      if (row.Thumbnail->Empty()) continue;
      // Must be worked out before the row is moved into the tree. If several rows match
      // CurrentUrl, the first is selected.
      const bool current = !CurrentUrl.empty() && row.Url == CurrentUrl;
      TVirtualNode* node = PictureGrid->AddChild(nullptr, std::move(row));
      if (current && remembered == nullptr) remembered = node;
    }
    if (remembered == nullptr && PictureGrid->RootNodeCount() > 0) remembered = PictureGrid->NodeAtRow(0);
    if (remembered != nullptr) {
      PictureGrid->SetSelected(remembered, true);
      PictureGrid->SetFocusedNode(remembered);
      PictureGrid->ScrollIntoView(remembered);
    }
  }
  const int rowHeight = std::max(1, PictureGrid->DefaultNodeHeight());
  // The division drops a partly visible row: a grid 253 high with rows of 38 gives 6, so the bar
  // appears from six rows on. The max above prevents a division by zero.
  PictureGridVScrollBar->setVisible(PictureGrid->RootNodeCount() >= PictureGrid->height() / rowHeight);
  ResetTreeScrollBar(PictureGrid, PictureGridVScrollBar);
  ShowSelectedPicture();
  PictureGrid->viewport()->update();
}

// Layout runs before the base class handles the event, and again at each later show event.
void TSelectPhotoForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TSelectPhotoForm::FormShow() {
  // The player stays usable while the picker is open.
  if (PlayerWindow) PlayerWindow->setEnabled(true);
  // A PreviewSize of 40 or less means no preview pane.
  if (PreviewSize <= 40) {
    resize(kNoPreviewWidth, kFormHeight);
    PicturePanel->hide();
    LayoutClient();
  } else {
    resize(PreviewSize + kPreviewExtraWidth, kFormHeight);
    // Lays the list over the full new width first; the overlap test below then cuts it back. With
    // PreviewSize 200 and a client width of 460 the preview starts at x 249 and the list shrinks
    // to 227, leaving 11 pixels between them.
    LayoutClient();
    PicturePanel->resize(PreviewSize, PreviewSize);
    PicturePanel->move(spDynamicSkinForm1->ClientWidth() - 11 - PreviewSize, ViewPanel->y());
    BigIconImage->setGeometry(0, 0, PreviewSize, PreviewSize);
    PicturePanel->show();
    if (PicturePanel->geometry().intersects(ViewPanel->geometry())) {
      ViewPanel->resize(std::max(0, PicturePanel->x() - 11 - ViewPanel->x()), ViewPanel->height());
      const int barWidth = PictureGridVScrollBar->width();
      PictureGrid->resize(std::max(0, ViewPanel->width() - barWidth), ViewPanel->height());
      PictureGridVScrollBar->move(ViewPanel->width() - barWidth, 0);
    }
  }
  CenterOverMainForm(this);
  ShowSelectedPicture();
}

void TSelectPhotoForm::OkButtonClick() {
  // Double clicks on the grid also arrive here, so the button's disabled state has to be checked
  // by hand.
  if (!spSkinButton3->isEnabled()) return;
  const TPictureRow* row = GetNodeData<TPictureRow>(PictureGrid->GetFirstSelected());
  if (row == nullptr) return;
  // Both results are stored before done() ends the dialog; cancelling leaves them unchanged.
  ChosenFile = row->LocalPath;
  ChosenUrl = row->Url;
  done(QDialog::Accepted);
}

void TSelectPhotoForm::ShowSelectedPicture() {
  // isVisible is false until the form itself is on screen, so the size is tested as well. That
  // lets LoadPictureSet fill the preview before the form is shown.
  if (!PicturePanel->isVisible() && PreviewSize <= 40) return;
  const TPictureRow* row = GetNodeData<TPictureRow>(PictureGrid->GetFirstSelected());
  if (row == nullptr) return;
  try {
    TPictureRef preview = NewPicture();
    LoadPictureFile(preview, row->LocalPath);
    // The label scales its contents, so the picture is stretched to the square preview without
    // keeping its proportions.
    BigIconImage->setPixmap(QPixmap::fromImage(preview->Image));
  } catch (const std::exception&) {
    // A preview that cannot be read is left as it was.
  }
}

void TSelectPhotoForm::DrawRow(QPainter& painter, const TCellPaintInfo& cell) {
  const TPictureRow* row = GetNodeData<TPictureRow>(cell.Node);
  if (row == nullptr) return;
  if (cell.Row % 2 == 1 && !cell.Selected) painter.fillRect(cell.CellRect, QColor(236, 242, 254));
  // The two shifts cancel on the left and add up on the right: a cell spanning x 0 to 213 gives
  // content from 0 to 205.
  QRect content = cell.CellRect.adjusted(kGridTextMargin, 0, -kGridTextMargin, 0).translated(-4, 0);
  if (row->Thumbnail && !row->Thumbnail->Empty()) {
    painter.drawImage(QRect(content.left(), content.top(), ThumbWidth, ThumbHeight), row->Thumbnail->Image);
  }
  QRect text(content.left() + ThumbWidth + 2, content.top() + ThumbHeight / 3, 0, 0);
  text.setRight(content.right());
  text.setBottom(content.bottom() - 7);
  QString caption = GbkToQString(row->Caption);
  // Shortens the caption only in a narrow column, to about three lines' worth of text. In a cell
  // 214 wide the limit is 206: a text width of 60 gives 180, so the caption is cut to 175, while a
  // width of 100 leaves it whole.
  if (3 * text.width() < cell.CellRect.width() - 2 * kGridMargin) {
    caption = painter.fontMetrics().elidedText(caption, Qt::ElideRight, 3 * text.width() - 5);
  }
  painter.setPen(cell.Focused ? Qt::white : Qt::black);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption);
}

// By the time a key is released the arrow keys have already moved the selection, so the preview
// follows it. The event is passed on, not consumed.
bool TSelectPhotoForm::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == PictureGrid || watched == PictureGrid->viewport()) && event->type() == QEvent::KeyRelease) {
    ShowSelectedPicture();
  }
  return QDialog::eventFilter(watched, event);
}

// Switches only the OK button, which also blocks double clicks through the check in OkButtonClick.
// The result is 0 for any message.
std::intptr_t TSelectPhotoForm::HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) {
  if (msg == UM_DISABLEFORM) spSkinButton3->setEnabled(false);
  if (msg == UM_ENABLEFORM) spSkinButton3->setEnabled(true);
  return 0;
}

// Ends with 2 instead of QDialog::Rejected, which is 0; it still differs from Accepted, which is
// 1.
void TSelectPhotoForm::reject() { done(2); }

}  // namespace yoxa
