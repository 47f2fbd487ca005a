// The shared text, address, picture and choice routines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/SongListButtons.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

using test::G;

using test::TTempFolder;

// ---- Text --------------------------------------------------------------------

TEST(FormatSeconds, WritesMinutesAndSecondsWithHoursWhenThereAreAny) {
  // Hours appear from 3600 on: 3725 is 1 hour, 2 minutes and 5 seconds, "01:02:05". A negative
  // length is shown as zero.
  const std::vector<std::pair<int32_t, const char*>> cases = {
      {0, "00:00"},       {59, "00:59"},      {60, "01:00"},       {3599, "59:59"},
      {3600, "01:00:00"}, {3725, "01:02:05"}, {36000, "10:00:00"}, {-5, "00:00"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(FormatSeconds(seconds), text) << seconds;
  }
}

// One cut: MaxBytes counts bytes of GBK text, where a Chinese character takes two.
struct TTruncateCase {
  std::string Text;
  int32_t MaxBytes;
  bool Ellipsis;
  std::string Expected;
};

TEST(TruncateText, CutsWholeCharactersOnly) {
  // The limit applies to the text kept and not to the dots, so "abcdef" cut to 3 becomes the six
  // bytes "abc...". 中文 has 4 bytes; a limit of 3 would split the second character, so only 中
  // stays. Dots appear only when something was cut, and a limit of zero or less gives an empty
  // text without dots.
  const std::vector<TTruncateCase> cases = {
      {G("中文"), 3, true, G("中") + "..."},
      {G("中文"), 4, true, G("中文")},
      {G("中文"), 2, false, G("中")},
      {G("中文"), 1, false, ""},
      {"a" + G("中"), 2, false, "a"},
      // The trail byte of 中 (0xD0) looks like a lead byte; it is not one here.
      {G("中") + "ab", 2, true, G("中") + "..."},
      {G("中") + "ab", 3, false, G("中") + "a"},
      {"abcdef", 3, true, "abc..."},
      {"abcdef", 3, false, "abc"},
      {"abc", 3, true, "abc"},
      {"", 5, true, ""},
      {"abc", 0, true, ""},
      {"abc", -1, false, ""},
  };
  for (const TTruncateCase& c : cases) {
    EXPECT_EQ(TruncateText(c.Text, c.MaxBytes, c.Ellipsis), c.Expected) << GbkToUtf8(c.Text) << " to " << c.MaxBytes;
  }
}

// The parts expected for one text. Empty parts count, so the number of parts is one more than the
// number of delimiters found.
struct TSplitCase {
  std::string Text;
  std::string Delimiter;
  std::vector<std::string> Parts;
};

TEST(SplitToStrings, GivesEveryPartBetweenDelimiters) {
  const std::string trailPipe = "\x81\x7C";  // a GBK character whose trail byte is '|'
  // An empty text still gives one empty part, and a delimiter at either end gives an empty part
  // there. In the trailPipe row only the second '|' splits, because the first is the second half
  // of a character.
  const std::vector<TSplitCase> cases = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {""}},
      {"a,", ",", {"a", ""}},
      {",a", ",", {"", "a"}},
      {"name|http://a/", "|", {"name", "http://a/"}},
      {trailPipe + "|x", "|", {trailPipe, "x"}},
      {"a" + G("，") + "b", G("，"), {"a", "b"}},
  };
  for (const TSplitCase& c : cases) {
    EXPECT_EQ(SplitToStrings(c.Text, c.Delimiter), c.Parts) << c.Text;
  }
}

struct TReplaceCase {
  std::string Text;
  std::string Search;
  std::string Replacement;
  std::string Expected;
};

TEST(ReplaceAllText, ReplacesEveryOccurrenceOnce) {
  const std::string trailBackslash = "\x95\x5C";  // a GBK character whose trail byte is '\'
  // Inserted text is not searched again; otherwise "a" to "aa" in "banana" would never end. An
  // empty search text leaves the input as it is, and a backslash byte that is the second half of a
  // character is not a match.
  const std::vector<TReplaceCase> cases = {
      {"banana", "a", "aa", "baanaanaa"},
      {"aaa", "a", "", ""},
      {"abc", "x", "y", "abc"},
      {"", "a", "b", ""},
      {"abc", "", "y", "abc"},
      {"a\\b", "\\", "/", "a/b"},
      {trailBackslash + "\\", "\\", "/", trailBackslash + "/"},
  };
  for (const TReplaceCase& c : cases) {
    EXPECT_EQ(ReplaceAllText(c.Text, c.Search, c.Replacement), c.Expected) << c.Text;
  }
}

TEST(ToFullWidthQuotes, ReplacesQuotesAndBackslashesButNotTrailBytes) {
  // The byte 5C here belongs to a two-byte character; replacing it would leave a lone lead byte
  // and garble the text.
  const std::string trailBackslash = "\x95\x5C";
  EXPECT_EQ(ToFullWidthQuotes("it's \"x\" a\\b"),
            "it" + G("＇") + "s " + G("＂") + "x" + G("＂") + " a" + G("＼") + "b");
  EXPECT_EQ(ToFullWidthQuotes(trailBackslash + "\\"), trailBackslash + G("＼"));
  EXPECT_EQ(ToFullWidthQuotes(G("中文")), G("中文"));
}

TEST(CountLineBreaks, CountsCrLfPairs) {
  // Only CR directly followed by LF counts. "\r\r\n" holds one such pair, "\n\r" has the bytes in
  // the wrong order, and a lone LF is no break.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"a\r\nb\r\n", 2}, {"\n\r", 0}, {"\r\r\n", 1}, {"", 0}, {"a\nb", 0},
  };
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(CountLineBreaks(text), count);
  }
}

TEST(SplitSongLink, AddsTheThreePartsOfASongLink) {
  // Starts with an entry to show that the parts are appended and the list is not cleared.
  std::vector<std::string> parts = {"kept"};
  SplitSongLink("listen <song>12345</song> now", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"kept", "listen ", "12345", " now"}));

  std::vector<std::string> none;
  // An end tag without a start tag is no link, so nothing is added, not even the whole text.
  SplitSongLink("no link here </song>", none);
  EXPECT_TRUE(none.empty());

  std::vector<std::string> open;
  // Without an end tag the middle part stays empty and the rest of the text becomes the third
  // part, so a found start tag still adds three entries.
  SplitSongLink("x<song>abc", open);
  EXPECT_EQ(open, (std::vector<std::string>{"x", "", "abc"}));
}

TEST(TimeSlotText, NamesTheEightThreeHourSlots) {
  // Slot n starts at 3 * (n + 1) o'clock, counted past midnight: slot 1 at 6:00, slot 7 at 24,
  // written 0:00, slot 8 at 27, written 3:00. Numbers outside 1 to 8 give an empty text.
  const std::vector<std::pair<int32_t, const char*>> cases = {
      {1, "6:00 - 9:00"},
      {2, "9:00 - 12:00"},
      {3, "12:00 - 15:00"},
      {4, "15:00 - 18:00"},
      {5, "18:00 - 21:00"},
      {6, "21:00 - 0:00"},
      {7, "0:00 - 3:00"},
      {8, "3:00 - 6:00"},
      {0, ""},
      {9, ""},
      {-1, ""},
  };
  for (const auto& [slot, text] : cases) {
    EXPECT_EQ(TimeSlotText(slot), text) << slot;
  }
}

// ---- Addresses, files and codes ---------------------------------------------

TEST(IsPlayableFile, AcceptsMp3AndOggInAnyCase) {
  // The ending needs its dot and must be the last one: "mp3" and "song.mp3.txt" are both refused.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"song.Mp3", true}, {"song.OGG", true},      {"dir/a.mp3", true}, {"song.wma", false},
      {"mp3", false},     {"song.mp3.txt", false}, {"", false},         {"song.og", false},
  };
  for (const auto& [name, playable] : cases) {
    EXPECT_EQ(IsPlayableFile(name), playable) << name;
  }
}

TEST(StationKindClass, ClassifiesListKindsAndGenres) {
  // The rows sit on both sides of the limits: 4 and 14 lie outside class 1 while 5 and 13 belong
  // to it, and 50 and 60 lie outside class 2 while 51 and 59 belong to it. A negative number is
  // valid input and gives 0.
  const std::vector<std::pair<const char*, int>> cases = {
      {"5", 1}, {"13", 1}, {"4", 0}, {"14", 0}, {"51", 2}, {"59", 2}, {"50", 0}, {"60", 0}, {"0", 0}, {"-7", 0},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(StationKindClass(code), kind) << code;
  }
  // Text that is not wholly a number raises instead of giving class 0; the last row has only
  // digits but is too large for 32 bits.
  for (const char* code : {"", "abc", "5x", " ", "99999999999"}) {
    EXPECT_THROW(StationKindClass(code), EConvertError) << code;
  }
}

TEST(UrlParts, SplitAtTheLastSlash) {
  struct TCase {
    const char* Address;
    const char* FileName;
    const char* Folder;
  };
  // The folder comes without its closing slash. Without a slash both parts are empty, so a bare
  // "b.mp3" is not taken as a file name.
  const std::vector<TCase> cases = {
      {"http://h/a/b.mp3", "b.mp3", "http://h/a"},
      {"http://h/a/", "", "http://h/a"},
      {"b.mp3", "", ""},
      {"", "", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(UrlFileName(c.Address), c.FileName) << c.Address;
    EXPECT_EQ(UrlFolder(c.Address), c.Folder) << c.Address;
  }
}

TEST(PointInsideRect, ExcludesTheBorders) {
  // The corners are (10, 20) and (30, 40). A point on an edge is outside, so x may run from 11 to
  // 29 and y from 21 to 39.
  const TRect rect{10, 20, 30, 40};
  EXPECT_TRUE(PointInsideRect(11, 21, rect));
  EXPECT_TRUE(PointInsideRect(29, 39, rect));
  EXPECT_FALSE(PointInsideRect(10, 25, rect));
  EXPECT_FALSE(PointInsideRect(30, 25, rect));
  EXPECT_FALSE(PointInsideRect(15, 20, rect));
  EXPECT_FALSE(PointInsideRect(15, 40, rect));
}

// What the registry holds and the address expected from it. nullopt means that the value is not
// written at all, which differs from a stored empty text.
struct TSongServerCase {
  const char* Name;
  std::optional<std::string> CurSongServer;
  std::optional<std::string> SongServerList;
  std::string Expected;
};

TEST(GetSongServerUrl, PrefersTheChosenServerThenTheListThenTheBuiltIn) {
  const std::string builtIn = DefaultSongServers().front();
  // The list alternates names and addresses, so its first address is the second item. A list of
  // only "n1" has no address and falls back to the built-in server, as an empty or absent list
  // does.
  const std::vector<TSongServerCase> cases = {
      {"chosen server", "http://127.0.0.1:7001/", "n|http://127.0.0.1:7002/", "http://127.0.0.1:7001/"},
      {"empty choice, list", "", "n1|http://127.0.0.1:7002/|n2|http://127.0.0.1:7003/", "http://127.0.0.1:7002/"},
      {"no choice, list", std::nullopt, "n1|http://127.0.0.1:7002/", "http://127.0.0.1:7002/"},
      {"list of one item", "", "n1", builtIn},
      {"empty list", "", "", builtIn},
      {"nothing stored", std::nullopt, std::nullopt, builtIn},
  };
  for (const TSongServerCase& c : cases) {
    // A new folder for each row, so values written for one case cannot be read by the next.
    TTempFolder folder;
    TRegistry registry(folder.File("registry.ini"));
    if (c.CurSongServer) {
      registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", *c.CurSongServer);
    }
    if (c.SongServerList) {
      registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "SongServerList", *c.SongServerList);
    }
    EXPECT_EQ(GetSongServerUrl(false, registry), c.Expected) << c.Name;
    // With true as first argument the result is empty in all these cases, even when a server has
    // been chosen.
    EXPECT_EQ(GetSongServerUrl(true, registry), "") << c.Name;
  }
}

TEST(GetSongServerUrl, ReadsTheRegistryNamedByTheEnvironment) {
  TTempFolder folder;
  const std::string file = folder.File("registry.ini");
  TRegistry(file).WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", "http://127.0.0.1:7009/");
  const char* previous = std::getenv("YOXA_REGISTRY_FILE");
  // Copied before setenv, because the pointer returned by getenv may no longer be valid once the
  // variable changes.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("YOXA_REGISTRY_FILE", file.c_str(), 1);
  // Nothing is checked until the old value is back; the environment belongs to the whole process
  // and other tests read it.
  const std::string url = GetSongServerUrl(false);
  if (saved) {
    ::setenv("YOXA_REGISTRY_FILE", saved->c_str(), 1);
  } else {
    ::unsetenv("YOXA_REGISTRY_FILE");
  }
  EXPECT_EQ(url, "http://127.0.0.1:7009/");
}

TEST(GetTempFolder, IsOnePrivateFolderPerProcess) {
  const std::string folder = GetTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(GetTempFolder(), folder);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Only the permission bits are compared: full access for the owner and none for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(MobileMusicSearchUrl, CarriesThePercentEncodedBase64OfTheGbkName) {
  // GBK of 中 is D6 D0, base64 "1tA="; "+", "/" and "=" are escaped, or the page
  // would read "+" as a blank.
  EXPECT_EQ(MobileMusicSearchUrl(G("中"), 4),
            std::string(kApplicationHostUrl) + "/searchsms.php?searchtype=4&keyword=1tA%3D&type=1");
  // The bytes FB EF give the 6-bit groups 62, 62 and 60, in base64 "++8=", so this row covers the
  // plus signs that the first one lacks.
  EXPECT_EQ(MobileMusicSearchUrl("\xFB\xEF", 1),
            std::string(kApplicationHostUrl) + "/searchsms.php?searchtype=1&keyword=%2B%2B8%3D&type=1");
}

TEST(DownloadSearchUrl, SendsTheGbkBytesOfNameBlankSingerEncoded) {
  struct TCase {
    std::string Name;
    std::string Singer;
    std::string Word;
  };
  // A blank always joins the two names, so an empty singer leaves "%20" at the end. The percent
  // sign itself becomes "%25", or the page would take it for the start of an escape.
  const std::vector<TCase> cases = {
      // GBK bytes as they are, no UTF-8 step: 中 is D6 D0.
      {G("中"), "Amy", "%D6%D0%20Amy"},
      // Characters that would cut or change the query.
      {"Rock & Roll #1", "A+B", "Rock%20%26%20Roll%20%231%20A%2BB"},
      {"100%", "", "100%25%20"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DownloadSearchUrl(c.Name, c.Singer), std::string(kApplicationHostUrl) + "/searchmp3.php?word=" + c.Word)
        << c.Name;
  }
}

TEST(ApplicationHostAddress, JoinsTheSettingAndThePathWithOneSlash) {
  // Hosts with no, one and two closing slashes must all give the same address, whether or not the
  // path brings a slash of its own.
  for (const char* host : {"http://apps.example.test", "http://apps.example.test/", "http://apps.example.test//"}) {
    TBuiltinSettings settings;
    settings.ApplicationHostUrl = host;
    SetBuiltinSettings(settings);
    EXPECT_EQ(ApplicationHostAddress("searchmp3.php?word=a"), "http://apps.example.test/searchmp3.php?word=a");
    EXPECT_EQ(ApplicationHostAddress("/searchsms.php"), "http://apps.example.test/searchsms.php");
  }
  // Later tests read the same process-wide settings, so the example host must not stay behind.
  ResetBuiltinSettings();
}

TEST(GetMacAddress, ListsNonLoopbackAdaptersByName) {
  TTempFolder net;
  // Builds the layout Linux uses for network adapters: a folder per adapter with small text files,
  // each ending in a line break that must not reach the result.
  auto adapter = [&](const std::string& name, const char* type, const char* flags, const char* address) {
    fs::create_directories(net.Path() / name);
    WriteFileAtomically(net.Path() / name / "type", std::string(type) + "\n");
    WriteFileAtomically(net.Path() / name / "flags", std::string(flags) + "\n");
    WriteFileAtomically(net.Path() / name / "address", std::string(address) + "\n");
  };
  adapter("lo", "772", "0x9", "00:00:00:00:00:00");
  // Made before eth0 on purpose: index 0 must still be eth0, because the order follows the names
  // and not the order of creation.
  adapter("eth1", "1", "0x1003", "aa:bb:cc:dd:ee:0f");
  adapter("eth0", "1", "0x1003", "02:42:ac:11:00:02");
  adapter("tun0", "65534", "0x1091", "");
  // Has the same type as the two Ethernet adapters but the flags of lo, so the type alone cannot
  // rule it out. By name it would come right after eth1, where index 2 finds nothing.
  adapter("lo2", "1", "0x9", "11:22:33:44:55:66");
  // The address comes back without colons and in upper case.
  EXPECT_EQ(GetMacAddress(0, net.Path()), "0242AC110002");
  EXPECT_EQ(GetMacAddress(1, net.Path()), "AABBCCDDEE0F");
  EXPECT_EQ(GetMacAddress(2, net.Path()), "");
  EXPECT_EQ(GetMacAddress(-1, net.Path()), "");
  // A folder that does not exist counts as having no adapters and raises nothing.
  EXPECT_EQ(GetMacAddress(0, net.Path() / "missing"), "");
}

TEST(GetAreaBesideTaskbar, IsTheDefaultScreenWithoutAGuiApplication) {
  const TRect area = GetAreaBesideTaskbar();
  EXPECT_EQ(area.Left, 0);
  EXPECT_EQ(area.Top, 0);
  EXPECT_EQ(area.Width(), 1024);
  EXPECT_EQ(area.Height(), 768);
}

// ---- Pictures ----------------------------------------------------------------

// A GIF whose frames each fill width x height with one palette index (0 black,
// 1 red, 2 blue, 3 white). The LZW stream sends a clear code before every pixel,
// so the codes stay 3 bits wide.
std::string MakeGif(int width, int height, const std::vector<int>& frameColours) {
  std::string gif = "GIF89a";
  // GIF stores 16-bit numbers with the low byte first.
  auto word = [&](int value) {
    gif.push_back(static_cast<char>(value & 0xFF));
    gif.push_back(static_cast<char>(value >> 8));
  };
  word(width);
  word(height);
  gif += std::string("\xF1\x00\x00", 3);  // global table of 4 colours
  // Three bytes per colour, red, green, blue, in the order of the palette indexes.
  gif += std::string("\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  for (int colour : frameColours) {
    gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 100 ms per frame
    gif.push_back('\x2C');
    word(0);
    word(0);
    word(width);
    word(height);
    gif.push_back('\x00');
    gif.push_back('\x02');  // minimum code size
    std::string data;
    uint32_t bits = 0;
    int bitCount = 0;
    // Packs 3-bit codes from the low end and moves out each full byte. For colour 1 the codes 4,
    // 1, 4 add up to 4 + 8 + 256 = 268, or 10C in hex: byte 0C goes out and one bit stays for the
    // next.
    auto code = [&](uint32_t value) {
      bits |= value << bitCount;
      bitCount += 3;
      while (bitCount >= 8) {
        data.push_back(static_cast<char>(bits & 0xFF));
        bits >>= 8;
        bitCount -= 8;
      }
    };
    for (int i = 0; i < width * height; ++i) {
      // A minimum code size of 2 makes 4 the clear code and 5 the end code. The table would grow,
      // and with it the code width, if it were not cleared.
      code(4);  // clear
      code(static_cast<uint32_t>(colour));
    }
    code(5);  // end of information
    // The last code rarely ends on a byte border; the unused high bits go out as zeros.
    if (bitCount > 0) {
      data.push_back(static_cast<char>(bits & 0xFF));
    }
    // Picture data is stored in blocks led by a one-byte length, so a block holds at most 255
    // bytes.
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      gif.push_back(static_cast<char>(block.size()));
      gif += block;
    }
    // A block of length zero ends the data of this frame.
    gif.push_back('\x00');
  }
  gif.push_back('\x3B');
  return gif;
}

std::string SavedImage(const QImage& image, const char* format) {
  TTempFolder folder;
  const std::string file = folder.File("picture");
  // The file name has no ending, so the format argument alone decides the encoding. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(image.save(QString::fromStdString(file), format));
  return ReadWholeFile(file);
}

QImage SolidImage(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A picture file given by name and content, and the colour expected in the middle after loading.
struct TPictureFileCase {
  const char* Name;
  std::string FileName;
  std::string Bytes;
  QRgb Colour;
};

TEST(LoadPictureScaled, StretchesEveryFormatToTheAskedSize) {
  // The first GIF has a red and a blue frame, and red shows that the first was taken. The JPEG
  // named .gif must load as well, so the name alone cannot decide how the bytes are read. Sizes
  // range from 3 x 2 to 200 x 120, so both stretching and shrinking occur, and the proportions are
  // not kept.
  const std::vector<TPictureFileCase> cases = {
      {"GIF, first frame", "first.gif", MakeGif(3, 2, {1, 2}), qRgb(255, 0, 0)},
      {"GIF in upper case", "SECOND.GIF", MakeGif(5, 5, {2}), qRgb(0, 0, 255)},
      {"PNG", "picture.png", SavedImage(SolidImage(20, 10, qRgb(0, 255, 0)), "PNG"), qRgb(0, 255, 0)},
      {"JPEG", "picture.jpg", SavedImage(SolidImage(200, 120, qRgb(255, 255, 255)), "JPEG"), qRgb(255, 255, 255)},
      {"JPEG named .gif", "photo.gif", SavedImage(SolidImage(30, 30, qRgb(255, 255, 255)), "JPEG"),
       qRgb(255, 255, 255)},
  };
  for (const TPictureFileCase& c : cases) {
    TTempFolder folder;
    const std::string file = folder.File(c.FileName);
    WriteFileAtomically(file, c.Bytes);
    TPictureRef bitmap = NewPicture();
    LoadPictureScaled(bitmap, file, 88, 88);
    // An empty picture would make the pixel read below meaningless, so the test stops here.
    ASSERT_FALSE(bitmap->Empty()) << c.Name;
    EXPECT_EQ(bitmap->Width(), 88) << c.Name;
    EXPECT_EQ(bitmap->Height(), 88) << c.Name;
    const QColor centre = bitmap->Image.pixelColor(44, 44);
    const QColor wanted(c.Colour);
    // Small differences are allowed, since JPEG does not keep exact colours.
    EXPECT_NEAR(centre.red(), wanted.red(), 8) << c.Name;
    EXPECT_NEAR(centre.green(), wanted.green(), 8) << c.Name;
    EXPECT_NEAR(centre.blue(), wanted.blue(), 8) << c.Name;
  }
}

TEST(LoadPictureFile, KeepsThePictureSizeAndIgnoresMissingFilesAndBitmaps) {
  TTempFolder folder;
  const std::string file = folder.File("five.png");
  WriteFileAtomically(file, SavedImage(SolidImage(5, 3, qRgb(9, 9, 9)), "PNG"));
  TPictureRef bitmap = NewPicture();
  LoadPictureFile(bitmap, file);
  EXPECT_EQ(bitmap->Width(), 5);
  EXPECT_EQ(bitmap->Height(), 3);

  // A missing file raises nothing and leaves the earlier 5 x 3 picture in place.
  LoadPictureFile(bitmap, folder.File("missing.png"));
  EXPECT_EQ(bitmap->Width(), 5);
  // A null picture is skipped although the file exists and could be read.
  EXPECT_NO_THROW(LoadPictureFile(nullptr, file));
  EXPECT_NO_THROW(LoadPictureScaled(nullptr, file, 88, 88));
}

TEST(LoadPictureFile, RejectsUnreadableAndOversizedPictures) {
  // A BMP header that claims 20,000 x 20,000 pixels and brings none of them.
  std::string bomb = "BM";
  // BMP header fields are stored with the low byte first.
  auto dword = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      bomb.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  // The first three numbers complete the 14-byte file header; 54 is that plus the 40-byte header
  // that follows, and so the place where the pixels would begin.
  dword(54);
  dword(0);
  dword(54);
  dword(40);
  dword(20000);
  dword(20000);
  // One plane and 24 bits per pixel, so the claimed picture would need 20,000 * 20,000 * 3 =
  // 1,200,000,000 bytes.
  bomb += std::string("\x01\x00\x18\x00", 4);
  // The fields so far take 16 of the 40 header bytes; six zero numbers fill the other 24, which
  // leaves a complete header with no pixels after it.
  for (int i = 0; i < 6; ++i) {
    dword(0);
  }
  TTempFolder folder;
  WriteFileAtomically(folder.File("bomb.bmp"), bomb);
  WriteFileAtomically(folder.File("garbage.png"), "not a picture at all");
  WriteFileAtomically(folder.File("garbage.gif"), "GIF89a broken");
  for (const char* name : {"bomb.bmp", "garbage.png", "garbage.gif"}) {
    TPictureRef bitmap = NewPicture();
    // Unlike a missing file, a file that exists but cannot be used raises.
    EXPECT_THROW(LoadPictureFile(bitmap, folder.File(name)), EFormatError) << name;
  }
}

TEST(DrawTransparent, LeavesOutPixelsOfTheTransparentColour) {
  QImage canvas = SolidImage(4, 4, qRgb(255, 255, 255));
  TPicture bitmap;
  // The left column has the transparent colour; the right column is red above blue.
  bitmap.Image = QImage(2, 2, QImage::Format_RGB32);
  bitmap.Image.setPixel(0, 0, qRgb(255, 0, 255));
  bitmap.Image.setPixel(1, 0, qRgb(255, 0, 0));
  bitmap.Image.setPixel(0, 1, qRgb(255, 0, 255));
  bitmap.Image.setPixel(1, 1, qRgb(0, 0, 255));
  // Drawn at (1, 1), the red pixel (1, 0) lands on (2, 1) and the blue pixel (1, 1) on (2, 2). The
  // left column must leave the canvas white.
  DrawTransparent(canvas, 1, 1, QColor(255, 0, 255), bitmap);
  const QRgb white = qRgb(255, 255, 255);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      QRgb expected = white;
      if (x == 2 && y == 1) {
        expected = qRgb(255, 0, 0);
      } else if (x == 2 && y == 2) {
        expected = qRgb(0, 0, 255);
      }
      // Compares red, green and blue only, leaving the alpha byte out.
      EXPECT_EQ(canvas.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
    }
  }
}

TEST(LoadSharedBitmaps, FindsSkinFilesInAnyCaseAndRequiresTheBitmaps) {
  TTempFolder install;
  // The path is handed over with its closing slash.
  const std::string appPath = install.Path().string() + "/";
  const fs::path skin = install.Path() / "Etc" / "YoXa" / "skin";
  fs::create_directories(skin);
  WriteFileAtomically(skin / "grayline.BMP", SavedImage(SolidImage(4, 2, qRgb(128, 128, 128)), "BMP"));
  WriteFileAtomically(skin / "DefaultStationIcon.jpg", SavedImage(SolidImage(16, 16, qRgb(0, 0, 0)), "JPEG"));
  WriteFileAtomically(skin / "TreeBack.JPG", SavedImage(SolidImage(10, 300, qRgb(255, 255, 255)), "JPEG"));
  // One absent bitmap is enough to raise, although the three files above are there.
  EXPECT_THROW(LoadSharedBitmaps(appPath, "YoXa"), EFileError);  // PlayButton.bmp is missing

  WriteFileAtomically(skin / "PlayButton.bmp", SavedImage(SolidImage(8, 8, qRgb(0, 128, 0)), "BMP"));
  LoadSharedBitmaps(appPath, "YoXa");
  // All four pointers must be set even though only the station icon has a file; the program and
  // buddy pictures exist but are empty, so users of them need no null check after loading.
  ASSERT_TRUE(DefaultStationBitmap && DefaultProgramBitmap && DefaultSongBitmap && DefaultBuddyBitmap);
  EXPECT_EQ(DefaultStationBitmap->Width(), 16);
  EXPECT_TRUE(DefaultProgramBitmap->Empty());
  EXPECT_TRUE(DefaultBuddyBitmap->Empty());
  EXPECT_EQ(GrayLineBitmap->Width(), 4);
  EXPECT_EQ(PlayButtonBitmap->Height(), 8);
  EXPECT_EQ(TreeBackBitmap->Height(), 300);
  // The bitmaps are globals shared by the process; freeing sets them back to null and leaves
  // nothing for later tests.
  FreeSharedBitmaps();
  EXPECT_FALSE(DefaultStationBitmap);
  EXPECT_FALSE(TreeBackBitmap);
}

TEST(LoadSongListButtons, CutsTheStripIntoEightButtonsWithWhiteTransparentOrMakesEmptySquares) {
  TTempFolder install;
  const std::string skin = install.Path().string() + "/";
  // No strip: eight transparent squares of the button size.
  LoadSongListButtons(skin);
  for (const TPictureRef& button : SongListButtonBitmaps) {
    ASSERT_TRUE(button);
    EXPECT_EQ(button->Width(), kSongListButtonSize);
    EXPECT_EQ(button->Height(), kSongListButtonSize);
    // Alpha 0 tells a transparent square from one that is merely black.
    EXPECT_EQ(qAlpha(button->Image.pixel(3, 3)), 0);
  }
  // A strip named in other letter case: button i is drawn in its own colour
  // with a white corner, which becomes transparent.
  QImage strip(8 * kSongListButtonSize, kSongListButtonSize, QImage::Format_RGB32);
  for (int i = 0; i < 8; ++i) {
    for (int y = 0; y < kSongListButtonSize; ++y) {
      for (int x = 0; x < kSongListButtonSize; ++x) {
        // Button i covers the columns from i * kSongListButtonSize on. Its red value i * 30 runs
        // from 0 to 210, so a button cut from the wrong place shows a wrong colour.
        strip.setPixel(i * kSongListButtonSize + x, y, x == 0 && y == 0 ? qRgb(255, 255, 255) : qRgb(i * 30, 0, 100));
      }
    }
  }
  WriteFileAtomically(install.Path() / "songlistbuttons.BMP", SavedImage(strip, "BMP"));
  // The second load must replace the empty squares left by the first.
  LoadSongListButtons(skin);
  for (int i = 0; i < 8; ++i) {
    const QImage& button = SongListButtonBitmaps[static_cast<size_t>(i)]->Image;
    ASSERT_EQ(button.size(), QSize(kSongListButtonSize, kSongListButtonSize)) << i;
    // The white corner becomes 0, with both alpha and colour cleared.
    EXPECT_EQ(button.pixel(0, 0), 0u) << i;
    // qRgb has alpha 255, so this also checks that the other pixels stay opaque.
    EXPECT_EQ(button.pixel(5, 7), qRgb(i * 30, 0, 100)) << i;
  }
  // The array is global as well, so its entries have to be null again when the test ends.
  FreeSongListButtons();
  for (const TPictureRef& button : SongListButtonBitmaps) EXPECT_FALSE(button);
}

}  // namespace
}  // namespace yoxa
