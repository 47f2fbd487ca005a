// The shared records and the built-in code tables as the pages see them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

// A 4 x 3 picture of one colour. The pixel value is stored as given, and qRgb sets alpha to 255,
// so a later pixel() can be compared with the same qRgb value.
TPictureRef FilledPicture(QRgb colour) {
  TPictureRef picture = NewPicture();
  picture->Image = QImage(4, 3, QImage::Format_ARGB32);
  picture->Image.fill(colour);
  return picture;
}

// ---- Code-table lookups ------------------------------------------------------

struct TProvinceCase {
  const char* Code;
  const char* Name;  // UTF-8
};

TEST(GetProvinceName, NamesProvinceCodesAndHidesEverythingElse) {
  // Only an exact province code gives a name. A city code (3010), a number between two codes
  // (2015), a code with a trailing blank and an empty code all give the same fallback text.
  const std::vector<TProvinceCase> cases = {
      {"2010", "北京市"}, {"2200", "广东省"}, {"2340", "台湾省"}, {"", "保密"},
      {"3010", "保密"},   {"2015", "保密"},   {"2010 ", "保密"},
  };
  for (const TProvinceCase& c : cases) {
    // G gives the GBK bytes of the UTF-8 literal, the encoding in which the tables hold their
    // names.
    EXPECT_EQ(GetProvinceName(c.Code), G(c.Name)) << "code '" << c.Code << "'";
  }
}

struct TStaticPageCase {
  const char* PositionName;  // UTF-8
  const char* Path;          // nullptr: unknown position
};

TEST(GetStaticPageUrl, GivesTheUpdateHostPageOfAnExactPositionName) {
  // Read from the current settings, so the expected addresses follow the host that is in force.
  const std::string base = BuiltinSettings().UpdateHostUrl;
  const std::vector<TStaticPageCase> cases = {
      {"首页右上侧", "/q7v/filefolder/staticfiles/index_right_top.htm"},
      {"DJ专区", "/q7v/filefolder/staticfiles/dj_index.htm"},
      {"节目信息", "/q7v/filefolder/miniweb_v2/program_detail.php?ProgramId="},
      {"DJ搜索", "/q7v/filefolder/miniweb_v2/dj_search_result.php"},
      {"dj专区", nullptr},
      {"Dj专区", nullptr},
      {"", nullptr},
  };
  for (const TStaticPageCase& c : cases) {
    // An unknown position gives the GBK text 错误, not an empty string. The rows "dj专区" and "Dj专区"
    // fall here because letter case counts.
    const std::string expected = c.Path != nullptr ? base + c.Path : G("错误");
    EXPECT_EQ(GetStaticPageUrl(G(c.PositionName)), expected) << c.PositionName;
  }
}

TEST(GetStaticPageUrl, FollowsTheUpdateHostSetting) {
  TBuiltinSettings settings;
  settings.UpdateHostUrl = "http://127.0.0.1:8123";
  // The settings are shared by the whole process. The checks up to the reset are EXPECT, not
  // ASSERT, so a failure cannot skip the reset and leave this address to later tests.
  SetBuiltinSettings(settings);
  EXPECT_EQ(GetStaticPageUrl(G("电台页")), "http://127.0.0.1:8123/q7v/filefolder/staticfiles/station_index.htm");
  ResetBuiltinSettings();
  EXPECT_EQ(GetStaticPageUrl(G("电台页")),
            std::string(kUpdateHostUrl) + "/q7v/filefolder/staticfiles/station_index.htm");
}

TEST(ServiceKindFromCode, MapsTheTwoServiceCodes) {
  // Codes are compared as text, not as numbers: "0100" gives 0 although its value is 100.
  const std::vector<std::pair<const char*, int>> cases = {
      {"100", 1}, {"101", 2}, {"102", 0}, {"", 0}, {"0100", 0}, {"10", 0},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(ServiceKindFromCode(code), kind) << code;
  }
}

// ---- Code tables -------------------------------------------------------------

TEST(CodeTables, SongRegionsAndGenresHaveTheirCodes) {
  // Stops the test on a wrong size, because the fixed indexes below would otherwise read past the
  // end.
  ASSERT_EQ(SongRegions().size(), 4u);
  EXPECT_EQ(SongRegions()[0].Code, "1");
  EXPECT_EQ(SongRegions()[0].Name, G("华语"));
  EXPECT_EQ(SongRegions()[3].Name, G("其他"));

  const std::vector<TCodeName>& genres = SongGenres();
  ASSERT_EQ(genres.size(), 50u);
  EXPECT_EQ(genres.front().Code, "14");
  EXPECT_EQ(genres.front().Name, G("流行POP"));
  EXPECT_EQ(genres.back().Code, "64");
  EXPECT_EQ(genres.back().Name, G("美声"));
  // Codes 14 to 64 are 51 numbers; without 44 they make the 50 genres asserted above.
  int expected = 14;
  for (const TCodeName& genre : genres) {
    if (expected == 44) {
      ++expected;  // 44 is not a genre
    }
    EXPECT_EQ(genre.Code, std::to_string(expected));
    ++expected;
  }
  // The gap shifts the index by one: row 29 is 14 + 29 = 43, while row 30 is 45 and not 44.
  EXPECT_EQ(genres[29].Code, "43");
  EXPECT_EQ(genres[30].Code, "45");
  EXPECT_EQ(genres[30].Name, G("打击乐"));
}

TEST(CodeTables, ProvincesRunFrom2010To2340) {
  const std::vector<TCodeName>& provinces = Provinces();
  ASSERT_EQ(provinces.size(), 34u);
  for (std::size_t i = 0; i < provinces.size(); ++i) {
    // Codes rise by 10 from 2010, so the last of the 34 rows is 2010 + 10 * 33 = 2340.
    EXPECT_EQ(provinces[i].Code, std::to_string(2010 + 10 * static_cast<int>(i)));
  }
  EXPECT_EQ(provinces[6].Name, G("内蒙古自治区"));
  EXPECT_EQ(provinces.back().Name, G("台湾省"));
}

// The expected first and last city of one province; the rows between them are covered by the
// consecutive codes.
struct TCityGroup {
  const char* ProvinceCode;
  const char* FirstCode;
  const char* LastCode;
  const char* FirstName;  // UTF-8
  const char* LastName;
};

TEST(CodeTables, CitiesAreGroupedByProvinceWithConsecutiveCodes) {
  // Must stay in the order of Provinces(), since the loop below pairs the two lists by index.
  const std::vector<TCityGroup> groups = {
      {"2010", "3010", "3180", "东城区", "密云县"},
      {"2020", "3190", "3370", "黄浦区", "崇明县"},
      {"2030", "3380", "3550", "和平区", "静海县"},
      {"2040", "3560", "3710", "渝中区", "其他市辖县"},
      {"2050", "3720", "3820", "石家庄", "衡水市"},
      {"2060", "3830", "3930", "太原市", "吕梁地区"},
      {"2070", "3940", "4050", "呼和浩特市", "兴安盟"},
      {"2080", "4060", "4190", "沈阳市", "朝阳市"},
      {"2090", "4200", "4280", "长春市", "延边朝鲜族自治州"},
      {"2100", "4290", "4410", "哈尔滨市", "大兴安岭地区"},
      {"2110", "4420", "4540", "南京市", "苏州市"},
      {"2120", "4550", "4650", "杭州市", "丽水市"},
      {"2130", "4660", "4820", "合肥市", "宣城市"},
      {"2140", "4830", "4910", "福州市", "宁德市"},
      {"2150", "4920", "5020", "南昌市", "上饶市"},
      {"2160", "5030", "5190", "济南市", "菏泽市"},
      {"2170", "5200", "5360", "郑州市", "驻马店市"},
      {"2180", "5370", "5490", "武汉市", "恩施土家族苗族自治州"},
      {"2190", "5500", "5630", "长沙市", "湘西土家族苗族自治州"},
      {"2200", "5640", "5840", "广州市", "云浮市"},
      {"2210", "5850", "5970", "南宁市", "来宾市"},
      {"2220", "5980", "5990", "海口市", "三亚市"},
      {"2230", "6000", "6200", "成都市", "凉山彝族自治州"},
      {"2240", "6210", "6290", "贵阳市", "黔南布依族苗族自治州"},
      {"2250", "6300", "6450", "昆明市", "迪庆藏族自治州"},
      {"2260", "6460", "6520", "拉萨市", "林芝地区"},
      {"2270", "6530", "6620", "西安市", "商洛市"},
      {"2280", "6630", "6760", "兰州市", "临夏回族自治州"},
      {"2290", "6770", "6840", "西宁市", "海西蒙古族藏族自治州"},
      {"2300", "6850", "6880", "银川市", "固原市"},
      {"2310", "6890", "7000", "乌鲁木齐市", "博尔塔拉蒙古自治州"},
      {"2320", "7010", "7010", "香港特别行政区", "香港特别行政区"},
      {"2330", "7020", "7020", "澳门特别行政区", "澳门特别行政区"},
      {"2340", "7030", "7030", "台湾省", "台湾省"},
  };
  const std::vector<TCityRow>& cities = Cities();
  ASSERT_EQ(cities.size(), 403u);
  for (std::size_t i = 0; i < cities.size(); ++i) {
    // City codes run on without a gap across province borders: the last of 403 rows is 3010 + 10 *
    // 402 = 7030.
    EXPECT_EQ(cities[i].CityCode, std::to_string(3010 + 10 * static_cast<int>(i)));
  }
  ASSERT_EQ(groups.size(), Provinces().size());
  // The first row not yet claimed by a group. For province 2010 the rows 0 to 17 (3010 to 3180)
  // are taken, so the next group starts at row 18 with 3190.
  std::size_t row = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const TCityGroup& group = groups[g];
    EXPECT_EQ(group.ProvinceCode, Provinces()[g].Code);
    // Keeps the index valid when the table ends before the groups do.
    ASSERT_LT(row, cities.size());
    EXPECT_EQ(cities[row].CityCode, group.FirstCode) << group.ProvinceCode;
    EXPECT_EQ(cities[row].Name, G(group.FirstName)) << group.ProvinceCode;
    std::size_t last = row;
    // Looks one row ahead, so last stops on the final row of the run and never passes the end of
    // the table.
    while (last + 1 < cities.size() && cities[last + 1].ProvinceCode == group.ProvinceCode) {
      ++last;
    }
    // Includes the starting row, which the search above takes for granted without comparing its
    // province.
    for (std::size_t r = row; r <= last; ++r) {
      EXPECT_EQ(cities[r].ProvinceCode, group.ProvinceCode);
    }
    EXPECT_EQ(cities[last].CityCode, group.LastCode) << group.ProvinceCode;
    EXPECT_EQ(cities[last].Name, G(group.LastName)) << group.ProvinceCode;
    row = last + 1;
  }
  // All rows are used up, so no city is left over after the last group.
  EXPECT_EQ(row, cities.size());
}

TEST(CodeTables, HongKongMacaoAndTaiwanHaveOneCityNamedLikeTheProvince) {
  const std::vector<TCityRow>& cities = Cities();
  for (const char* province : {"2320", "2330", "2340"}) {
    std::vector<TCityRow> rows;
    for (const TCityRow& city : cities) {
      if (city.ProvinceCode == province) {
        rows.push_back(city);
      }
    }
    // Exactly one city is required before rows[0] is read.
    ASSERT_EQ(rows.size(), 1u) << province;
    EXPECT_EQ(rows[0].Name, GetProvinceName(province));
  }
  EXPECT_EQ(cities.back().CityCode, "7030");
  EXPECT_EQ(cities.back().ProvinceCode, "2340");
}

TEST(CodeTables, EveryTextConvertsToGbkWithoutLoss) {
  std::vector<std::string> names;
  // The three tables share one row type, so one loop over their addresses gathers the names
  // without copying a table.
  for (const auto* table : {&SongRegions(), &SongGenres(), &Provinces()}) {
    for (const TCodeName& row : *table) {
      names.push_back(row.Name);
    }
  }
  for (const TCityRow& city : Cities()) {
    names.push_back(city.Name);
  }
  for (const TStaticPage& page : StaticPages()) {
    names.push_back(page.PositionName);
  }
  for (const std::string& name : names) {
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(name)), name);
    // A '?' already stored in a name would survive the round trip unchanged, so it is looked for
    // separately.
    EXPECT_EQ(GbkToUtf8(name).find('?'), std::string::npos) << GbkToUtf8(name);
  }
}

TEST(CodeTables, StaticPagesAndSongServersComeFromTheSettings) {
  const std::vector<TStaticPage> pages = StaticPages();
  ASSERT_EQ(pages.size(), 23u);
  std::set<std::string> positions;
  for (const TStaticPage& page : pages) {
    // Searching backwards from position 0 can match only at the start, so 0 means that the address
    // begins with the prefix.
    EXPECT_EQ(page.Url.rfind(std::string(kUpdateHostUrl) + "/q7v/filefolder/", 0), 0u) << page.Url;
    positions.insert(page.PositionName);
  }
  // A set drops duplicates, so 23 entries prove that no two pages share a position name.
  EXPECT_EQ(positions.size(), 23u);
  ASSERT_EQ(DefaultSongServers().size(), 2u);
  EXPECT_EQ(DefaultSongServers()[0], kDefaultSongServer1);
}

// ---- Records -----------------------------------------------------------------

TEST(Records, ACopiedSongHasItsOwnPicture) {
  TSongInfo song;
  song.Id = "12345";
  song.Picture = FilledPicture(qRgb(255, 0, 0));
  TSongInfo copy = song;
  ASSERT_TRUE(copy.Picture);
  EXPECT_NE(copy.Picture.get(), song.Picture.get());
  EXPECT_EQ(copy.Id, "12345");
  // Painting the copy blue must leave the original red; different pointers alone would not show
  // that the pixels are separate.
  copy.Picture->Image.fill(qRgb(0, 0, 255));
  EXPECT_EQ(song.Picture->Image.pixel(0, 0), qRgb(255, 0, 0));

  // Assignment to an existing record is a different operation from copy construction and needs its
  // own check.
  TSongInfo assigned;
  assigned = song;
  EXPECT_NE(assigned.Picture.get(), song.Picture.get());
  EXPECT_EQ(assigned.Picture->Image.pixel(1, 1), qRgb(255, 0, 0));
}

TEST(Records, MovingARecordKeepsItsPictureAndAssigningAPictureAdoptsIt) {
  TProgramInfo program;
  TPictureRef picture = FilledPicture(qRgb(1, 2, 3));
  program.Picture = picture;  // a worker filling `picture` fills the record
  EXPECT_EQ(program.Picture.get(), picture.get());
  // Unlike a copy, a move hands over the same picture object, so whoever still holds that picture
  // keeps filling the right record.
  TProgramInfo moved = std::move(program);
  EXPECT_EQ(moved.Picture.get(), picture.get());
  // Assigning null only empties the record's reference; the local picture still holds the object.
  moved.Picture = nullptr;
  EXPECT_FALSE(moved.Picture);
}

TEST(Records, EveryOwnedPictureAndListIsCopied) {
  TProgramInfo program;
  program.Picture = FilledPicture(qRgb(10, 10, 10));
  program.SmallPicture = FilledPicture(qRgb(20, 20, 20));
  const TProgramInfo programCopy = program;
  EXPECT_NE(programCopy.Picture.get(), program.Picture.get());
  EXPECT_NE(programCopy.SmallPicture.get(), program.SmallPicture.get());
  EXPECT_EQ(programCopy.SmallPicture->Image.pixel(0, 0), qRgb(20, 20, 20));

  TUserInfo user;
  user.Picture = FilledPicture(qRgb(30, 30, 30));
  // The list holds its records through pointers, so a copy of the list has to make new records and
  // not just new pointers. The third value, 5, is the one read back as Value.
  user.Services.Add(TService{1, G("节目"), 5, 1});
  const TUserInfo userCopy = user;
  EXPECT_NE(userCopy.Picture.get(), user.Picture.get());
  ASSERT_EQ(userCopy.Services.size(), 1u);
  EXPECT_NE(userCopy.Services[0].get(), user.Services[0].get());
  EXPECT_EQ(userCopy.Services[0]->Value, 5);

  TLeaveWord dedication;
  // The picture sits one level down, in the song inside the record, and has to be duplicated there
  // as well.
  dedication.Song.Picture = FilledPicture(qRgb(40, 40, 40));
  const TLeaveWord dedicationCopy = dedication;
  EXPECT_NE(dedicationCopy.Song.Picture.get(), dedication.Song.Picture.get());

  TCommonNodeData node;
  node.Picture = FilledPicture(qRgb(50, 50, 50));
  const TCommonNodeData nodeCopy = node;
  EXPECT_NE(nodeCopy.Picture.get(), node.Picture.get());

  // A record without a picture must copy to another without one: there is nothing to duplicate,
  // and no empty picture is made up.
  TSongInfo empty;
  const TSongInfo emptyCopy = empty;
  EXPECT_FALSE(emptyCopy.Picture);
}

TEST(Records, ACopiedListOwnsCopiesOfItsRecords) {
  TSongInfoList songs;
  // Add appends a record and returns a reference to it, which is used at once and not kept.
  songs.Add().Picture = FilledPicture(qRgb(60, 60, 60));
  songs.Add().Id = "2";
  TSongInfoList copy = songs;
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_NE(copy[0].get(), songs[0].get());
  EXPECT_NE(copy[0]->Picture.get(), songs[0]->Picture.get());
  EXPECT_EQ(copy[1]->Id, "2");
  // Clearing the source before the last check shows that the copy does not lean on the source's
  // records.
  songs.clear();
  EXPECT_EQ(copy[0]->Picture->Image.pixel(0, 0), qRgb(60, 60, 60));
}

}  // namespace
}  // namespace yoxa
