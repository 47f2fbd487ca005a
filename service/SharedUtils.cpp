/*
 * Reads, scales and draws pictures, searches and rewrites GBK text, builds addresses and file
 * names, and looks up the song server, the screen area and the network adapters. Pictures take one
 * path: LoadPictureFile checks the file size, then DecodePicture and ReadPicture turn the bytes
 * into an image or throw. Searching, splitting and truncating text all step through CharLength,
 * which keeps double-byte characters whole. The state kept between calls is the set of seven
 * global pictures, filled by LoadSharedBitmaps and dropped by FreeSharedBitmaps, and a temporary
 * folder made on first use. Loaders report bad input by exceptions, while the adapter lookup
 * returns an empty text and the song server lookup without a registry argument falls back to a
 * built-in address.
 */
#include "service/SharedUtils.h"

#include <ctime>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/BuiltinSettings.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// Changes only 'a' to 'z', whatever the locale; bytes from 0x80 up pass through unchanged.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool AsciiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && AsciiSameText(text.substr(text.size() - suffix.size()), suffix);
}

// Length of the character that starts at i: 2 for a lead byte with a trail
// byte after it. An unpaired lead byte (other users' names end in one where a
// client cut them) is one byte alone, so it never swallows the '<' of a link
// tag or the first byte of the character after it.
std::size_t CharLength(std::string_view text, std::size_t i) {
  // Needs i < text.size(), since text[i] is read before any length test; only the byte after it is
  // bounds-checked here.
  return (IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
          IsGbkTrailByte(static_cast<unsigned char>(text[i + 1])))
             ? 2
             : 1;
}

// The first occurrence of search at or after from (a character boundary) that
// starts on a character boundary, so a trail byte that looks like '|' or '\\'
// never matches.
std::size_t FindAtCharBoundary(std::string_view text, std::string_view search, std::size_t from) {
  // An empty search would match at from itself, and the loops in SplitToStrings and ReplaceAllText
  // would then never move forward. With npos they see no match and keep the text whole.
  if (search.empty()) {
    return std::string_view::npos;
  }
  // The bound is written as a sum because text.size() - search.size() would wrap around when the
  // search is longer than the text.
  for (std::size_t i = from; i + search.size() <= text.size(); i += CharLength(text, i)) {
    if (text.compare(i, search.size(), search) == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Fails in two ways: a declared size above kMaxPictureSide throws, while bytes the reader cannot
// decode give a null image and set errorText, so that DecodePicture can try another format.
// errorText is left alone on success.
QImage ReadPicture(const std::string& bytes, const char* format, const std::string& what, QString& errorText) {
  // fromRawData does not copy, so bytes has to outlive data, buffer and reader; all three are
  // locals and end before the caller's string does.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format != nullptr ? QByteArray(format) : QByteArray());
  // This is a static setting of QImageReader, so it holds for every reader in the process, not
  // just this one. A picture of 8192 x 8192 pixels at 4 bytes each needs 268,435,456 bytes, which
  // is exactly 256 MiB.
  reader.setAllocationLimit(kPictureAllocationLimitMegabytes);
  // size() comes from the picture's header, before any pixels are decoded, so an oversized picture
  // is refused before memory is spent on it. A format that cannot tell its size gives an invalid
  // one, and then only the allocation limit applies.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) {
    throw EFormatError(what + ": picture of " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                       " pixels is too large");
  }
  QImage image;
  if (!reader.read(&image)) {
    errorText = reader.errorString();
    return {};
  }
  return image;
}

// High half first, always two digits: 0x0A gives "0A".
std::string HexByte(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Kernel files end in a line feed; with the end stripped, "772\n" can be compared with "772" and
// the number parsers below can insist on using up the whole text. Nullopt from the read is passed
// on.
std::optional<std::string> ReadSmallTextFile(const fs::path& file) {
  std::optional<std::string> text = TryReadWholeFile(file);
  if (text) {
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) {
      text->pop_back();
    }
  }
  return text;
}

// The interface flags as the kernel shows them ("0x1003"); 0 when unreadable.
unsigned ParseFlags(std::string_view text) {
  // std::from_chars does not accept a "0x" prefix even in base 16: it would read the 0 and stop at
  // the x, and the test for a full parse would then give 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return (error == std::errc() && end == text.data() + text.size()) ? value : 0;
}

// The six bytes of "aa:bb:cc:dd:ee:ff"; nullopt for any other form.
std::optional<std::string> ParseHardwareAddress(std::string_view text) {
  std::string bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + std::min(text.size(), i + 2), value, 16);
    // Both characters of a pair must be hex digits. For "a:bb" the parse stops at the colon, one
    // short of the expected end, and the address is rejected.
    if (error != std::errc() || end != text.data() + std::min(text.size(), i + 2)) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(value));
    i += 2;
    if (i < text.size()) {
      if (text[i] != ':') {
        return std::nullopt;
      }
      ++i;
    }
  }
  // The loop takes any number of pairs, and an empty text passes it with none; this count is what
  // rules out longer hardware addresses, such as the 20 bytes of some adapters.
  if (bytes.size() != 6) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<fs::path> FindIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (fs::exists(folder / name, error)) {
    return folder / name;
  }
  std::optional<std::string> best;
  // The error_code forms do not throw for the folder: one that is missing or cannot be opened ends
  // the loop at once and the result is nullopt. If a later step fails, the best entry found so far
  // still counts.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept to make the choice repeatable:
    // asked for "Skin" with "SKIN" and "skin" present, "SKIN" wins because 'K' sorts before 'k'.
    if (AsciiSameText(entry, name) && (!best || entry < *best)) {
      best = entry;
    }
  }
  if (!best) {
    return std::nullopt;
  }
  return folder / *best;
}

// ---- Pictures ----------------------------------------------------------------

QImage DecodePicture(const std::string& bytes, bool isGif, const std::string& what) {
  QString errorText;
  QImage image;
  if (isGif) {
    image = ReadPicture(bytes, "gif", what, errorText);
    // The second attempt overwrites errorText, so when both fail the exception carries the JPEG
    // reader's message.
    if (image.isNull()) {
      image = ReadPicture(bytes, "jpeg", what, errorText);
    }
  } else {
    image = ReadPicture(bytes, nullptr, what, errorText);
  }
  if (image.isNull()) {
    throw EFormatError(what + ": not a readable picture (" + errorText.toStdString() + ")");
  }
  // Whatever the file's own pixel layout, callers get this one format.
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void LoadPictureFile(const TPictureRef& bitmap, const std::string& file) {
  std::error_code error;
  if (!bitmap || !fs::is_regular_file(file, error)) {
    return;
  }
  // The size is tested before the read, so that a huge file is never brought into memory. If the
  // size cannot be had, the read goes ahead and reports its own failure.
  const std::uintmax_t size = fs::file_size(file, error);
  if (!error && size > kMaxPictureFileBytes) {
    throw EFormatError("picture file " + file + ": " + std::to_string(size) + " bytes is too large");
  }
  const std::string bytes = ReadWholeFile(file);
  // The image is assigned only after decoding succeeded; when anything above or in DecodePicture
  // throws, bitmap keeps its former picture.
  bitmap->Image = DecodePicture(bytes, EndsWithIgnoringCase(file, ".gif"), "picture file " + file);
}

void LoadPictureScaled(const TPictureRef& bitmap, const std::string& file, int width, int height) {
  std::error_code error;
  // LoadPictureFile makes the same test but returns silently, which would leave loaded empty and
  // let the code below wipe the image in bitmap. Testing here keeps bitmap unchanged when the file
  // is missing.
  if (!bitmap || !fs::is_regular_file(file, error)) {
    return;
  }
  // Loading goes into a separate picture, so bitmap changes only in the last step and a file that
  // throws leaves it alone.
  auto loaded = NewPicture();
  LoadPictureFile(loaded, file);
  // A size with no area empties the picture instead of scaling it. This comes after the load, so
  // an unreadable file still throws even for width 0.
  if (width <= 0 || height <= 0) {
    bitmap->Image = QImage();
    return;
  }
  bitmap->Image = loaded->Image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TPictureRef LoadTreeBackPicture(const std::string& file) {
  TPictureRef picture = NewPicture();
  LoadPictureFile(picture, file);
  return picture;
}

void DrawTransparent(QPainter& canvas, int x, int y, const QColor& transparentColour, const TPicture& bitmap) {
  if (bitmap.Empty()) {
    return;
  }
  // The bitmap's pixels are opaque; those of the key colour become fully
  // transparent, the others are drawn as they are.
  QImage source = bitmap.Image.convertToFormat(QImage::Format_ARGB32);
  // The alpha byte is masked off here and in the loop, so the comparison looks at red, green and
  // blue only.
  const QRgb key = transparentColour.rgb() & 0x00FFFFFFu;
  for (int row = 0; row < source.height(); ++row) {
    // scanLine detaches source from any pixel data it shares, so the key colour is cleared in a
    // private copy and bitmap stays as it was.
    auto* line = reinterpret_cast<QRgb*>(source.scanLine(row));
    for (int column = 0; column < source.width(); ++column) {
      // With the key FF00FF, a pixel FFFF00FF becomes 0 and is invisible, while 00123456 becomes
      // FF123456 and is drawn fully opaque.
      line[column] = (line[column] & 0x00FFFFFFu) == key ? 0u : (line[column] | 0xFF000000u);
    }
  }
  // save and restore keep the caller's own composition mode from being changed by this drawing.
  canvas.save();
  canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  canvas.drawImage(x, y, source);
  canvas.restore();
}

// Opens its own painter for the one call, so no other painter may be active on canvas at that
// time; Qt allows a single painter per image.
void DrawTransparent(QImage& canvas, int x, int y, const QColor& transparentColour, const TPicture& bitmap) {
  QPainter painter(&canvas);
  DrawTransparent(painter, x, y, transparentColour, bitmap);
}

// appPath must already end in '/', because "Etc/" is appended directly. Without a skin folder the
// result is still the path it would have: the ".jpg" lookups in it then give empty pictures and
// the ".bmp" lookups raise EFileError.
std::string SkinFolder(const std::string& appPath, const std::string& apKind) {
  const fs::path edition = appPath + "Etc/" + apKind;
  const std::optional<fs::path> skin = FindIgnoringCase(edition, "Skin");
  return WithTrailingSlash(skin ? skin->string() : (edition / "Skin").string());
}

void LoadSharedBitmaps(const std::string& appPath, const std::string& apKind) {
  const std::string skin = SkinFolder(appPath, apKind);
  // Only a missing file is tolerated; one that exists but cannot be decoded still throws through
  // LoadPictureFile.
  auto optionalPicture = [&](const std::string& name) {
    TPictureRef picture = NewPicture();
    if (const std::optional<fs::path> file = FindIgnoringCase(skin, name)) {
      LoadPictureFile(picture, file->string());
    }
    return picture;
  };
  // The check for a missing file has to stand here, because LoadPictureFile returns without an
  // error for one and the picture would just stay empty.
  auto requiredBitmap = [&](const std::string& name) {
    const std::optional<fs::path> file = FindIgnoringCase(skin, name);
    if (!file) {
      throw EFileError("shared picture " + skin + name + ": file not found");
    }
    TPictureRef picture = NewPicture();
    LoadPictureFile(picture, file->string());
    return picture;
  };
  // All seven are loaded before any global changes, so a failure leaves the
  // pictures as they were.
  TPictureRef station = optionalPicture("DefaultStationIcon.jpg");
  TPictureRef program = optionalPicture("DefaultDJShowBigIcon.jpg");
  TPictureRef song = optionalPicture("DefaultAlbumeshowIcon.jpg");
  TPictureRef buddy = optionalPicture("DefaultBuddyIcon.jpg");
  TPictureRef grayLine = requiredBitmap("GrayLine.bmp");
  TPictureRef playButton = requiredBitmap("PlayButton.bmp");
  const std::optional<fs::path> treeBackFile = FindIgnoringCase(skin, "TreeBack.jpg");
  TPictureRef treeBack = treeBackFile ? LoadTreeBackPicture(treeBackFile->string()) : NewPicture();

  // From here on there are only moves. No lock guards the globals, so no other thread may be using
  // them meanwhile.
  DefaultStationBitmap = std::move(station);
  DefaultProgramBitmap = std::move(program);
  DefaultSongBitmap = std::move(song);
  DefaultBuddyBitmap = std::move(buddy);
  GrayLineBitmap = std::move(grayLine);
  PlayButtonBitmap = std::move(playButton);
  TreeBackBitmap = std::move(treeBack);
}

void LoadSharedBitmaps() { LoadSharedBitmaps(AppPath, EditionConfig.ApKind); }

// Leaves the globals null, which differs from a load with missing ".jpg" files, where they hold
// pictures without an image. LoadSharedBitmaps can fill them again.
void FreeSharedBitmaps() {
  DefaultStationBitmap.reset();
  DefaultProgramBitmap.reset();
  DefaultSongBitmap.reset();
  DefaultBuddyBitmap.reset();
  GrayLineBitmap.reset();
  PlayButtonBitmap.reset();
  TreeBackBitmap.reset();
}

// All four borders are outside: with Left 0 and Right 10, x from 1 to 9 is inside. A rectangle
// less than two units wide or high contains no point.
bool PointInsideRect(int32_t x, int32_t y, const TRect& rect) {
  return rect.Left < x && x < rect.Right && rect.Top < y && y < rect.Bottom;
}

// ---- Text --------------------------------------------------------------------

int32_t CountLineBreaks(std::string_view text) {
  int32_t count = 0;
  // i + 1 < size also covers the empty text, for which size() - 1 would wrap to a huge number.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      ++count;
      // Steps over the line feed of the pair just counted; "\r\n\r\n" gives 2, and a lone CR or LF
      // gives 0.
      ++i;
    }
  }
  return count;
}

// Each replaced byte becomes two, so the result can be up to twice as long as the text; a byte
// limit has to be applied after this call, not before it.
std::string ToFullWidthQuotes(std::string_view text) {
  // GBK of "＇", "＂" and "＼".
  static constexpr std::string_view kApostrophe = "\xA3\xA7";
  static constexpr std::string_view kQuote = "\xA3\xA2";
  static constexpr std::string_view kBackslash = "\xA3\xDC";
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharLength(text, i);
    if (length == 2) {
      result.append(text.substr(i, 2));  // a trail byte 0x5C is part of its character
    } else if (text[i] == '\'') {
      result.append(kApostrophe);
    } else if (text[i] == '"') {
      result.append(kQuote);
    } else if (text[i] == '\\') {
      result.append(kBackslash);
    } else {
      result.push_back(text[i]);
    }
    i += length;
  }
  return result;
}

// The ellipsis comes on top of maxBytes, so a shortened text can be up to maxBytes + 3 bytes long.
std::string TruncateText(std::string_view text, int32_t maxBytes, bool addEllipsis) {
  if (text.empty() || maxBytes <= 0) {
    return {};
  }
  const auto max = static_cast<std::size_t>(maxBytes);
  if (text.size() <= max) {
    return std::string(text);
  }
  // Whole characters only: when byte number max starts a double-byte character
  // the cut falls one byte earlier.
  std::size_t cut = 0;
  // With three double-byte characters (6 bytes) and max 5, cut goes 0, 2, 4 and stops because 4 +
  // 2 exceeds 5; 4 bytes remain, 7 with the ellipsis. cut stays below max, and max below
  // text.size(), so CharLength always gets a valid index.
  while (cut < max && cut + CharLength(text, cut) <= max) {
    cut += CharLength(text, cut);
  }
  std::string result(text.substr(0, cut));
  if (addEllipsis) {
    result += "...";
  }
  return result;
}

// Empty parts are kept, so positions stay meaningful: "a||b" split at "|" gives "a", "" and "b",
// and "a|" gives "a" and "". An empty delimiter gives the whole text as one part.
std::vector<std::string> SplitToStrings(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = FindAtCharBoundary(text, delimiter, start); at != std::string_view::npos;
       at = FindAtCharBoundary(text, delimiter, start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

// Builds a new string and searches only the original text, so a replacement that contains the
// search, such as "a" by "aa", cannot loop. An empty search returns the text unchanged.
std::string ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = FindAtCharBoundary(text, search, start); at != std::string_view::npos;
       at = FindAtCharBoundary(text, search, start)) {
    result.append(text.substr(start, at - start));
    result.append(replacement);
    start = at + search.size();
  }
  result.append(text.substr(start));
  return result;
}

std::string TrimText(std::string_view text) {
  // The casts to unsigned char below matter: where char is signed, GBK bytes from 0x80 up are
  // negative, would count as <= ' ' and would be trimmed away.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string WithoutUnpairedLeadBytes(std::string_view gbk) {
  std::string result;
  result.reserve(gbk.size());
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t length = CharLength(gbk, i);
    // A byte is dropped only when it is a lead byte standing alone: 'a', 0xB0, '<' becomes "a<",
    // because '<' is no trail byte.
    if (length == 2 || !IsGbkLeadByte(static_cast<unsigned char>(gbk[i]))) result.append(gbk.substr(i, length));
    i += length;
  }
  return result;
}

// Appends either three parts or none, so a caller can tell from the list's growth whether there
// was a link. "hi<song>A</song>!" adds "hi", "A" and "!"; a second "<song>" stays as plain text in
// the last part.
void SplitSongLink(std::string_view chatText, std::vector<std::string>& parts) {
  static constexpr std::string_view kOpen = "<song>";
  static constexpr std::string_view kClose = "</song>";
  const std::size_t open = FindAtCharBoundary(chatText, kOpen, 0);
  if (open == std::string_view::npos) {
    return;
  }
  const std::size_t inner = open + kOpen.size();
  // The search starts behind the opening tag, so a "</song>" earlier in the text is not taken for
  // its end.
  const std::size_t close = FindAtCharBoundary(chatText, kClose, inner);
  // A lead byte left alone before the tag would pair with whatever is shown
  // after the text.
  parts.push_back(WithoutUnpairedLeadBytes(chatText.substr(0, open)));
  if (close == std::string_view::npos) {
    // With no closing tag the middle part is empty and the rest goes into the third, which keeps
    // the count at three.
    parts.emplace_back();
    parts.emplace_back(chatText.substr(inner));
  } else {
    parts.emplace_back(chatText.substr(inner, close - inner));
    parts.emplace_back(chatText.substr(close + kClose.size()));
  }
}

std::string FormatSeconds(int32_t seconds) {
  // Negative durations show as "00:00".
  const int32_t total = std::max<int32_t>(seconds, 0);
  const int32_t hours = total / 3600;
  const int32_t minutes = total % 3600 / 60;
  const int32_t rest = total % 60;
  // The longest output is that of the largest int32_t, "596523:14:07", so 32 bytes are ample;
  // hours above 99 simply take more digits.
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                  static_cast<int>(rest));
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minutes), static_cast<int>(rest));
  }
  return text;
}

std::string FormatLocalDateTime(std::string_view layout, std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm local{};
  // localtime_r fills the caller's struct, whereas localtime shares a static one between threads.
  localtime_r(&seconds, &local);
  const auto digits = [](int value, int width) {
    std::string text = std::to_string(value);
    // Pads with zeros but never cuts: 7 at width 2 gives "07", and a value with more digits than
    // the code keeps them all.
    return text.size() < static_cast<size_t>(width) ? std::string(width - text.size(), '0') + text : text;
  };
  // The layout's codes in the order they are tried, each with its value; a
  // code is as long as the digits it stands for.
  const std::pair<std::string_view, int> fields[] = {
      {"yyyy", local.tm_year + 1900}, {"zzz", static_cast<int>(millis < 0 ? millis + 1000 : millis)},
      {"mm", local.tm_mon + 1},       {"dd", local.tm_mday},
      {"hh", local.tm_hour},          {"nn", local.tm_min},
      {"ss", local.tm_sec},
  };
  std::string out;
  for (size_t i = 0; i < layout.size();) {
    const std::string_view rest = layout.substr(i);
    // Codes are recognised anywhere in the layout, even inside words, so literal text must not
    // contain them. In "hh:nn" the first match takes two characters, the colon matches nothing and
    // is copied, then "nn" is filled in.
    const auto* field = std::find_if(std::begin(fields), std::end(fields),
                                     [&](const auto& each) { return rest.starts_with(each.first); });
    if (field == std::end(fields)) {
      out += layout[i++];
    } else {
      out += digits(field->second, static_cast<int>(field->first.size()));
      i += field->first.size();
    }
  }
  return out;
}

std::string TimeSlotText(int32_t slot) {
  if (slot < 1 || slot > 8) {
    return {};
  }
  // Three-hour slots from 6:00; midnight is written 0.
  const int start = (6 + 3 * (slot - 1)) % 24;
  // The remainder wraps both ends past midnight: slot 6 gives "21:00 - 0:00", and slot 7 starts at
  // (6 + 18) % 24 = 0 and gives "0:00 - 3:00".
  const int end = (start + 3) % 24;
  return std::to_string(start) + ":00 - " + std::to_string(end) + ":00";
}

// ---- Addresses, files and codes ---------------------------------------------

std::string UrlFileName(std::string_view address) {
  // Only the last '/' counts, so a query stays attached: "a/b.mp3?x=1" gives "b.mp3?x=1". An
  // address ending in '/' gives an empty name.
  const std::size_t slash = address.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(address.substr(slash + 1));
}

std::string AddressFileName(std::string_view prefix, std::string_view address) {
  const std::size_t slash = address.rfind('/');
  const std::string_view tail = slash == std::string_view::npos ? address : address.substr(slash + 1);
  std::string name = SafeBareFileName(prefix) + SafeBareFileName(tail);
  std::string extension;
  // An ending counts as an extension only up to 8 bytes with its dot; ".mp3" is split off, a
  // longer one stays part of the name. dot > 0 keeps a name that starts with its only dot from
  // becoming all extension.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 8) {
    extension = name.substr(dot);
    name.resize(dot);
  }
  // FNV-1a over the whole address.
  uint64_t hash = 1469598103934665603ull;
  for (const char c : address) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Masking to 48 bits makes the number fit 12 hex digits, and zero padding makes it fill them, so
  // with the '~' this piece is always 13 bytes long.
  char hashText[24];
  std::snprintf(hashText, sizeof hashText, "~%012llx", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFull));
  // With the longest extension room is 100 - 8 - 13 = 79, so the subtraction cannot wrap. Only the
  // name is shortened; hash and extension survive whole, and the result stays within the limit.
  const std::size_t room = kMaxAddressFileNameBytes - extension.size() - std::strlen(hashText);
  if (name.size() > room) name = TruncateText(name, static_cast<int32_t>(room), false);
  return name + hashText + extension;
}

std::string UrlFolder(std::string_view address) {
  const std::size_t slash = address.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(address.substr(0, slash));
}

bool IsPlayableFile(std::string_view name) {
  return EndsWithIgnoringCase(name, ".MP3") || EndsWithIgnoringCase(name, ".OGG");
}

uint8_t StationKindClass(std::string_view code) {
  int32_t value = 0;
  std::string_view digits = code;
  // std::from_chars accepts a minus sign but no plus, so one leading plus is removed first: "+7"
  // counts as 7 and gives 1.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be a number that fits int32_t; "7a", "7 " and an overflowing value all
  // throw, as does a lone "+".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw EConvertError("station kind code '" + std::string(code) + "' is not a valid integer value");
  }
  if (value >= 5 && value <= 13) {
    return 1;
  }
  if (value >= 51 && value <= 59) {
    return 2;
  }
  return 0;
}

// The initialiser of a local static runs under the language's own guard: threads arriving together
// wait for the first one and all get the same folder.
std::string GetTempFolder() {
  // Made once per process; a failure is reported again on the next call.
  static const std::string folder = WithTrailingSlash(MakePrivateTempFolder("yoxalive-").string());
  return folder;
}

std::string GetSongServerUrl(bool noServer, const TRegistry& registry) {
  if (noServer) {
    return {};
  }
  const std::optional<std::string> current = registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer");
  if (current && !current->empty()) {
    return *current;
  }
  if (const std::optional<std::string> list =
          registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "SongServerList")) {
    // The list alternates a server's name and its address.
    const std::vector<std::string> items = SplitToStrings(*list, "|");
    // For "A|addr1|B|addr2" item 1 is "addr1", the first server's address. A list with a name
    // only, or with an empty address, falls through to the built-in servers.
    if (items.size() > 1 && !items[1].empty()) {
      return items[1];
    }
  }
  const std::vector<std::string>& defaults = DefaultSongServers();
  return defaults.empty() ? std::string() : defaults.front();
}

// Tests noServer before touching the registry. Exceptions from the registry end in the first
// built-in server here, while the overload that takes a registry lets them reach its caller.
std::string GetSongServerUrl(bool noServer) {
  if (noServer) {
    return {};
  }
  try {
    return GetSongServerUrl(noServer, TRegistry::Default());
  } catch (const std::exception&) {
    const std::vector<std::string>& defaults = DefaultSongServers();
    return defaults.empty() ? std::string() : defaults.front();
  }
}

void WaitWithMessages(int32_t milliseconds) { SleepWithMessages(milliseconds); }

// ---- Browser -----------------------------------------------------------------

void OpenUrlInBrowser(const std::string& address, int32_t mode) {
  static_cast<void>(mode);
  try {
    OpenWithDefaultProgram(address);
  } catch (...) {
    // Opening a page is a convenience; a failure changes nothing in the client.
  }
}

TRect GetAreaBesideTaskbar() {
  // primaryScreen needs a QGuiApplication; the cast gives null both when no application object
  // exists and when it is a plain QCoreApplication, and the fixed area is used then.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // The far edges are computed as sums because QRect::right() is x + width - 1, while TRect's
      // Right lies just outside: a width of 1920 from x 0 gives 1920, not 1919.
      return {area.x(), area.y(), area.x() + area.width(), area.y() + area.height()};
    }
  }
  return {0, 0, 1024, 768};
}

namespace {
// Compares explicit ranges instead of asking isalnum, so the locale has no say and bytes from 0x80
// up are always encoded.
bool IsUrlKeptByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~':
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string URLEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (char ch : text) {
    // Without the cast a GBK byte could be negative and c >> 4 would index before kHex; as
    // unsigned, 0xB0 gives "%B0".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUrlKeptByte(c)) {
      result.push_back(ch);
    } else {
      result.push_back('%');
      result.push_back(kHex[c >> 4]);
      result.push_back(kHex[c & 0x0F]);
    }
  }
  return result;
}

// Slashes are trimmed only where the two pieces meet; those inside the path stay. An empty path
// gives the host with one '/' at its end.
std::string ApplicationHostAddress(std::string_view path) {
  std::string host = BuiltinSettings().ApplicationHostUrl;
  while (!host.empty() && host.back() == '/') host.pop_back();
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return host + "/" + std::string(path);
}

std::string MobileMusicSearchUrl(std::string_view songNameGbk, int32_t searchType) {
  // The base64 is made from the GBK bytes without conversion. A name "a" becomes "YQ==", which the
  // encoding below turns into "YQ%3D%3D".
  const QByteArray keyword = QByteArray(songNameGbk.data(), static_cast<qsizetype>(songNameGbk.size())).toBase64();
  // Unescaped, the page would read the base64 "+" as a blank.
  return ApplicationHostAddress("searchsms.php?searchtype=" + std::to_string(searchType) +
                                "&keyword=" + URLEncode(keyword.toStdString()) + "&type=1");
}

std::string DownloadSearchUrl(std::string_view songNameGbk, std::string_view singerGbk) {
  // "&", "#", "+" or "%" in a name must not cut or change the query.
  std::string word(songNameGbk);
  // The blank is always added and is encoded as "%20", so an empty singer leaves the name followed
  // by "%20".
  word += ' ';
  word += singerGbk;
  return ApplicationHostAddress("searchmp3.php?word=" + URLEncode(word));
}

std::string GetMacAddress(int32_t index, const fs::path& netFolder) {
  if (index < 0) {
    return {};
  }
  try {
    constexpr int kLoopbackType = 772;                          // ARPHRD_LOOPBACK
    constexpr unsigned kLoopbackFlag = 0x8;                     // IFF_LOOPBACK
    std::vector<std::pair<std::string, std::string>> adapters;  // (name, six bytes)
    std::error_code error;
    for (fs::directory_iterator it(netFolder, error), end; !error && it != end; it.increment(error)) {
      const fs::path adapter = it->path();
      // Loopback is recognised by type or by flags, either being enough. An adapter whose type and
      // flags cannot be read is not skipped here and still has to show a valid address.
      if (const auto type = ReadSmallTextFile(adapter / "type"); type && *type == std::to_string(kLoopbackType)) {
        continue;
      }
      if (const auto flags = ReadSmallTextFile(adapter / "flags"); flags && (ParseFlags(*flags) & kLoopbackFlag) != 0) {
        continue;
      }
      const auto text = ReadSmallTextFile(adapter / "address");
      if (!text) {
        continue;
      }
      // Adapters without a six-byte address never enter the list, so they do not use up an index.
      if (const auto bytes = ParseHardwareAddress(*text)) {
        adapters.emplace_back(adapter.filename().string(), *bytes);
      }
    }
    // Directory order is unspecified; sorting makes an index mean the same adapter as long as the
    // set of names is unchanged. The order is by bytes, so "eth10" comes before "eth2".
    std::sort(adapters.begin(), adapters.end());
    if (static_cast<std::size_t>(index) >= adapters.size()) {
      return {};
    }
    std::string result;
    for (char byte : adapters[static_cast<std::size_t>(index)].second) {
      result += HexByte(static_cast<unsigned char>(byte));
    }
    return result;
  } catch (...) {
    // Any exception on the way ends as an empty text, the same answer as for an index with no
    // adapter.
    return {};
  }
}

std::string GetMacAddress(int32_t index) { return GetMacAddress(index, "/sys/class/net"); }

}  // namespace yoxa
