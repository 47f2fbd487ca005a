#pragma once
// The small routines that pages of every subsystem share: loading and scaling
// pictures, drawing with a transparent colour, the shared placeholder pictures,
// text routines on GBK bytes, address routines, the choice of the song server,
// waiting on the UI thread and opening pages in the system's browser.
// What needs a widget (tree backgrounds, scroll bars, the small browser window,
// the focused grid row of the mobile-music search) lives in the UI kit.
#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "service/Picture.h"

class QPainter;

namespace yoxa {

// A rectangle as the client's layout code gives it: Right and Bottom lie just
// outside the area.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
};

// ---- Pictures ----------------------------------------------------------------

// Picture files come from the skin, the service and other users; these bound
// what one may cost to read.
inline constexpr std::size_t kMaxPictureFileBytes = 32u * 1024u * 1024u;
inline constexpr int kPictureAllocationLimitMegabytes = 256;
inline constexpr int kMaxPictureSide = 8192;

// Decodes picture bytes. isGif: read as a GIF (its first frame), and as a JPEG
// when that fails; otherwise by content (JPEG, BMP, PNG, GIF, ...). Throws
// EFormatError naming `what` when no reader can read them or the picture is too large.
QImage DecodePicture(const std::string& bytes, bool isGif, const std::string& what);
// Loads a picture file at its own size (GIF by the extension ".GIF" in any
// case). Nothing happens when bitmap is null or the file does not exist; a file
// that cannot be read as a picture raises EFormatError (too big: EFormatError,
// unreadable: EFileError).
void LoadPictureFile(const TPictureRef& bitmap, const std::string& file);
// The same, stretched into bitmap at width x height. Safe on worker threads with
// a bitmap no other thread touches.
void LoadPictureScaled(const TPictureRef& bitmap, const std::string& file, int width, int height);
// TreeBackBitmap's loader: a JPEG file as a picture; empty when the file is missing.
TPictureRef LoadTreeBackPicture(const std::string& file);

// Draws bitmap at (x, y) leaving out every pixel of the transparent colour; the
// other pixels are copied as they are.
void DrawTransparent(QPainter& canvas, int x, int y, const QColor& transparentColour, const TPicture& bitmap);
void DrawTransparent(QImage& canvas, int x, int y, const QColor& transparentColour, const TPicture& bitmap);

// The edition's skin folder: AppPath "Etc/" + ApKind + "/Skin/" (found in any
// letter case, with a trailing '/').
std::string SkinFolder(const std::string& appPath, const std::string& apKind);
// An entry of folder whose name equals name in any ASCII letter case (the
// edition's skin packs mix "skin" and "Skin"); the exact name wins, then the
// first in byte order. Nothing when the folder has no such entry.
std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& folder, const std::string& name);
// Creates and loads the seven shared pictures from the skin folder (file names
// looked up in any letter case). A missing ".bmp" raises EFileError; a missing
// ".jpg" leaves an empty picture.
void LoadSharedBitmaps(const std::string& appPath, const std::string& apKind);
// From AppPath and EditionConfig.ApKind.
void LoadSharedBitmaps();
void FreeSharedBitmaps();

// True when left < x < right and top < y < bottom (borders excluded).
bool PointInsideRect(int32_t x, int32_t y, const TRect& rect);

// ---- Text (GBK bytes; no routine splits or matches inside a double-byte
// character) ----------------------------------------------------------------

// The text without the control characters and blanks (bytes up to ' ') at
// both ends, as the client's trimming of typed texts does.
std::string TrimText(std::string_view text);
// Number of CR LF pairs.
int32_t CountLineBreaks(std::string_view text);
// Apostrophe, double quote and backslash become the full-width "＇", "＂", "＼".
std::string ToFullWidthQuotes(std::string_view text);
// Empty for an empty text or maxBytes <= 0; the text itself when it fits;
// otherwise the first maxBytes bytes, one less when the cut would fall inside a
// double-byte character, followed by "..." when addEllipsis.
std::string TruncateText(std::string_view text, int32_t maxBytes, bool addEllipsis);
// The parts between delimiters in order; the text after the last delimiter is
// always a part (an empty text gives one empty part).
std::vector<std::string> SplitToStrings(std::string_view text, std::string_view delimiter);
// Replaces every occurrence; the search goes on behind each inserted replacement.
std::string ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement);
// The GBK text without its lead bytes that no trail byte follows.
std::string WithoutUnpairedLeadBytes(std::string_view gbk);
// A chat text with "<song>": appends the text before it, the text up to the
// next "</song>" (empty when there is none) and the text after that; nothing
// without "<song>". The list is not cleared.
void SplitSongLink(std::string_view chatText, std::vector<std::string>& parts);
// "mm:ss", with "hh:" in front when there are hours (3,725 gives "01:02:05").
std::string FormatSeconds(int32_t seconds);
// A local time in the client's layouts: "yyyy" year, "mm" month, "dd" day,
// "hh" hour, "nn" minute, "ss" second, "zzz" milliseconds, every other
// character as it is ("yyyymmddhhnnsszzz", "yyyy-mm-dd hh:nn:ss:zzz").
std::string FormatLocalDateTime(std::string_view layout, std::chrono::system_clock::time_point time);
// "6:00 - 9:00" for slot 1 ... "3:00 - 6:00" for slot 8; empty otherwise.
std::string TimeSlotText(int32_t slot);

// ---- Addresses, files and codes ---------------------------------------------

// The part after the last '/'; empty when there is none.
std::string UrlFileName(std::string_view address);
// The address without its last '/' and what follows; empty when there is no '/'.
std::string UrlFolder(std::string_view address);
// A local file name for what an address points at: prefix + the address's part
// after its last '/' (the whole address when it has none), reduced to a safe
// bare name of at most kMaxAddressFileNameBytes, with a short hash of the whole
// address before its extension, so two different addresses never share a
// file. The extension (after the last '.') is kept for the readers that go by it.
inline constexpr std::size_t kMaxAddressFileNameBytes = 100;
std::string AddressFileName(std::string_view prefix, std::string_view address);
// True for names ending in ".MP3" or ".OGG" in any letter case.
bool IsPlayableFile(std::string_view name);
// 1 for a number from 5 to 13 (station list kind), 2 for 51 to 59 (station
// genre), 0 for any other number; EConvertError for a text that is not a number.
uint8_t StationKindClass(std::string_view code);
// The client's temporary folder, with a trailing '/': a private folder (0700)
// made once per process, so no other user can plant or read its work files.
std::string GetTempFolder();
// Empty when noServer; else the registry value "CurSongServer" when not empty;
// else the second item of "SongServerList" when it has more than one
// '|'-separated item; else the first of DefaultSongServers.
std::string GetSongServerUrl(bool noServer, const TRegistry& registry);
std::string GetSongServerUrl(bool noServer);

// Waits that long; on the UI thread pending messages are served meanwhile.
void WaitWithMessages(int32_t milliseconds);

// ---- Browser -----------------------------------------------------------------

// Opens the address in the system's default browser and returns at once; errors
// are dropped. Mode 1 (show once loaded) opens it the same way: an outside
// browser cannot be held hidden, nor placed or sized.
void OpenUrlInBrowser(const std::string& address, int32_t mode);
// The area of the primary screen beside the panels and task bars; 0,0-1024,768
// without a GUI application.
TRect GetAreaBesideTaskbar();
// Percent-encoding of a query value: letters, digits and ! ' ( ) * - . _ ~
// stay; every other byte becomes "%XX" (upper-case hex), the blank "%20",
// never "+". Byte by byte, so GBK bytes pass as they are.
std::string URLEncode(std::string_view text);
// The application host (a setting) joined to a path with exactly one "/".
std::string ApplicationHostAddress(std::string_view path);
// The mobile-music search page for a song name (GBK): the application host +
// "/searchsms.php?searchtype=" + searchType + "&keyword=" + base64 of the name's
// GBK bytes, percent-encoded so that "+", "/" and "=" reach the page as they
// are + "&type=1".
std::string MobileMusicSearchUrl(std::string_view songNameGbk, int32_t searchType);
// The download search page for a song: the application host +
// "/searchmp3.php?word=" + the GBK bytes of name, one blank and singer,
// percent-encoded (no UTF-8 step: the page reads the GBK bytes).
std::string DownloadSearchUrl(std::string_view songNameGbk, std::string_view singerGbk);

// The hardware address of the machine's adapter with that index (non-loopback
// adapters sorted by name) as 12 upper-case hex digits; empty when there is no
// such adapter. netFolder is /sys/class/net unless a test gives its own.
std::string GetMacAddress(int32_t index, const std::filesystem::path& netFolder);
std::string GetMacAddress(int32_t index);

}  // namespace yoxa
