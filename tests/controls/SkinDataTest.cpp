/*
 * Checks how skin pictures are found in the edition's folder and how buttons and scroll bars use
 * them. The fixture writes a small skin into a temporary folder before TSkinData::FromEdition is
 * called, so the lookup works on known files. A missing or unreadable picture must lead to the
 * default look, not to an error.
 */
#include <gtest/gtest.h>
#include <QImage>
#include <fstream>

#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

class SkinDataTest : public ::testing::Test {
 protected:
  // The names mix upper and lower case on purpose, so that lookups in another case are really
  // tested on a file system that tells them apart. The text in broken.png makes a file that is
  // found but cannot be decoded.
  SkinDataTest() {
    fs::create_directories(App.SkinFolder() / "GIF");
    Save(App.SkinFolder() / "ABUTTON.BMP", QColor(10, 200, 30), "BMP");
    std::ofstream(App.SkinFolder() / "GIF" / "Gif-9.GIF") << "GIF89a";
    Save(App.SkinFolder() / "TreeBack.jpg", QColor(0, 0, 255), "JPG");
    std::ofstream(App.SkinFolder() / "broken.png") << "no picture";
  }
  // A function of its own because ASSERT_TRUE returns from where it stands, which works in a
  // function returning void but not in a constructor.
  static void Save(const fs::path& file, QColor colour, const char* format) {
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format));
  }
  testing_support::TTempAppPath App;
};

struct TLookupCase {
  const char* Name;
  std::string Asked;
  std::string Found;  // relative to the skin folder, empty for none
};

class SkinLookupTest : public SkinDataTest, public ::testing::WithParamInterface<TLookupCase> {};

// The result is the full path in the file's real spelling, not in the spelling asked for. A name
// that is empty, unknown or leads out of the skin folder gives an empty string.
TEST_P(SkinLookupTest, NamesAreFoundInAnyLetterCase) {
  const TSkinData skin = TSkinData::FromEdition();
  const std::string found = skin.FindFile(GetParam().Asked);
  if (GetParam().Found.empty()) {
    EXPECT_EQ(found, "");
  } else {
    EXPECT_EQ(fs::path(found), App.SkinFolder() / GetParam().Found);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkinLookupTest,
                         ::testing::Values(TLookupCase{"ElementWithoutExtension", "Abutton", "ABUTTON.BMP"},
                                           TLookupCase{"FileInOtherCase", "abutton.bmp", "ABUTTON.BMP"},
                                           TLookupCase{"SubfolderInOtherCase", "gif/gif-9.gif", "GIF/Gif-9.GIF"},
                                           TLookupCase{"Missing", "vscrollbar", ""},
                                           TLookupCase{"NoClimbingOut", "../Skn.Dat", ""},
                                           TLookupCase{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<TLookupCase>& info) {
                           return std::string(info.param.Name);
                         });

// 16 by 8 is the size Save writes. A missing file, an undecodable one and a TSkinData without a
// folder all give a null picture, so callers have one case to test for.
TEST_F(SkinDataTest, MissingOrBrokenPicturesGiveTheDefaultLook) {
  const TSkinData skin = TSkinData::FromEdition();
  EXPECT_EQ(skin.Picture("Abutton").size(), QSize(16, 8));
  EXPECT_TRUE(skin.Picture("vscrollbar").isNull());
  EXPECT_TRUE(skin.Picture("broken.png").isNull());
  EXPECT_TRUE(TSkinData().Picture("Abutton").isNull());
}

// The skin picture is a BMP, which keeps colours exactly, so one pixel near the lower left corner
// can be compared for equality. The second button asks for the same element from an empty skin and
// must not show that colour.
TEST_F(SkinDataTest, ButtonDrawsItsSkinPictureWherePresentAndTheDefaultElse) {
  const TSkinData skin = TSkinData::FromEdition();
  TspSkinButton skinned(nullptr, "Abutton", &skin);
  skinned.resize(65, 25);
  EXPECT_EQ(QColor(skinned.grab().toImage().pixel(2, 20)), QColor(10, 200, 30));
  const TSkinData none;
  TspSkinButton plain(nullptr, "Abutton", &none);
  plain.resize(65, 25);
  EXPECT_NE(QColor(plain.grab().toImage().pixel(2, 20)), QColor(10, 200, 30));
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

// The scroll bar takes its picture through its style sheet, which must name the file as it is
// spelled on disk although the element is asked for in lower case. Without a skin the sheet must
// have no border-image.
TEST(SkinScrollBar, TrackTakesTheSkinPictureWherePresent) {
  testing_support::TTempAppPath app;
  std::filesystem::create_directories(app.SkinFolder());
  QImage image(14, 40, QImage::Format_RGB32);
  image.fill(QColor(50, 60, 70));
  ASSERT_TRUE(image.save(QString::fromStdString((app.SkinFolder() / "VScrollBar.bmp").string()), "BMP"));
  const TSkinData skin = TSkinData::FromEdition();
  TspSkinScrollBar skinned(Qt::Vertical, nullptr, "vscrollbar", &skin);
  EXPECT_TRUE(skinned.styleSheet().contains(QStringLiteral("VScrollBar.bmp")));
  const TSkinData none;
  TspSkinScrollBar plain(Qt::Vertical, nullptr, "vscrollbar", &none);
  EXPECT_FALSE(plain.styleSheet().contains(QStringLiteral("border-image")));
}

}  // namespace
}  // namespace yoxa
