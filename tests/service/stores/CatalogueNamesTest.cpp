// The made-up catalogue's names: the same id names the same song whatever was
// made before it, and every title, singer and album reads as words of the
// generator's lists, of every initial the music search lists by.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/stores/Filter.h"
#include "tools/catalogue-gen/CatalogueGenerator.h"

namespace yoxa {
namespace {

constexpr int32_t kStagedSongs = 20'000;  // the staged install's catalogue

// Whether a text is made of the lists' words: Chinese runs split whole into
// words of the lists (and the few joining characters of titles), English runs
// into words of the lists, numbers and "The".
class TWordCheck {
 public:
  TWordCheck() {
    const TCatalogueWords& words = CatalogueWords();
    for (const auto* list : {&words.Chinese, &words.Surnames, &words.GivenNames, &words.Bands, &words.Modifiers,
                             &words.Verbs, &words.Objects, &words.Places, &words.Measures}) {
      Chinese_.insert(list->begin(), list->end());
    }
    for (const char* joining : {"的", "一", "我的", "你的"}) Chinese_.insert(Utf8ToGbk(joining));
    for (const auto* list : {&words.English, &words.FirstNames, &words.LastNames, &words.Groups}) {
      English_.insert(list->begin(), list->end());
    }
    English_.insert("The");
  }

  bool ReadsAsWords(const std::string& text) const {
    if (text.empty()) return false;
    const auto lead = [&](size_t i) { return IsGbkLeadByte(static_cast<unsigned char>(text[i])); };
    for (size_t start = 0; start < text.size();) {
      const bool chinese = lead(start);
      size_t end = start;
      if (chinese) {
        while (end + 1 < text.size() && lead(end)) end += 2;
      } else {
        while (end < text.size() && text[end] != ' ' && !lead(end)) ++end;
      }
      if (end == start) return false;
      const std::string run = text.substr(start, end - start);
      if (!(chinese ? SplitsIntoWords(run) : IsEnglishWord(run))) return false;
      start = end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
    return true;
  }

 private:
  bool IsEnglishWord(const std::string& word) const {
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) return true;
    return English_.count(word) > 0;
  }
  bool SplitsIntoWords(const std::string& run) const {
    std::vector<bool> reached(run.size() + 1, false);
    reached[0] = true;
    for (size_t from = 0; from < run.size(); from += 2) {
      if (!reached[from]) continue;
      for (size_t to = from + 2; to <= run.size(); to += 2) {
        if (Chinese_.count(run.substr(from, to - from)) > 0) reached[to] = true;
      }
    }
    return reached[run.size()];
  }

  std::set<std::string> Chinese_, English_;
};

TEST(CatalogueNames, TheSameIdNamesTheSameSongWhateverWasMadeBefore) {
  TSongGenerator inTurn;
  std::vector<TSongData> songs;
  for (int32_t id = 1; id <= 3'000; ++id) songs.push_back(inTurn.Next());
  const TSongGenerator alone;
  for (const int32_t id : {2'999, 1, 12, 13, 2'500, 2'501, 1'234}) {
    const TSongData song = alone.Song(id);
    const TSongData& made = songs[static_cast<size_t>(id - 1)];
    EXPECT_EQ(song.SongName, made.SongName) << id;
    EXPECT_EQ(song.Singer, made.Singer) << id;
    EXPECT_EQ(song.AlbumName, made.AlbumName) << id;
    EXPECT_EQ(song.AlbumId, made.AlbumId) << id;
    EXPECT_EQ(song.TimeCount, made.TimeCount) << id;
  }
  // The draws are integer arithmetic on the id: these songs read so on every
  // machine (a change of the word lists renames them on purpose).
  struct TKnown {
    int32_t Id;
    const char* Name;
    const char* Singer;
    const char* Album;
  };
  for (const TKnown& known :
       {TKnown{1, "兰园", "青山乐队", "午夜的银河"}, TKnown{2'510, "南京的世界", "歌柳镜兄弟", "Night Love"},
        TKnown{120'001, "雪花前", "Kate Wright", "一阵风"}}) {
    const TSongData song = alone.Song(known.Id);
    EXPECT_EQ(GbkToUtf8(song.SongName), known.Name) << known.Id;
    EXPECT_EQ(GbkToUtf8(song.Singer), known.Singer) << known.Id;
    EXPECT_EQ(GbkToUtf8(song.AlbumName), known.Album) << known.Id;
  }
}

TEST(CatalogueNames, TitlesSingersAndAlbumsReadAsWordsOfTheLists) {
  const TWordCheck check;
  // Characters drawn at random, as the catalogue once named its songs, do not.
  for (const char* random : {"液旧仑", "羞弗垒坝", "Rourochi Voj"}) {
    EXPECT_FALSE(check.ReadsAsWords(Utf8ToGbk(random))) << random;
  }
  TSongGenerator generator;
  std::set<std::string> names, singers;
  std::set<char> initials;
  for (int32_t i = 0; i < kStagedSongs; ++i) {
    const TSongData song = generator.Next();
    for (const std::string* text : {&song.SongName, &song.Singer, &song.AlbumName}) {
      ASSERT_TRUE(check.ReadsAsWords(*text)) << song.Id << ": " << GbkToUtf8(*text);
    }
    names.insert(song.SongName);
    singers.insert(song.Singer);
    initials.insert(GetPinyinInitial(song.SongName));
    initials.insert(GetPinyinInitial(song.Singer));
  }
  // Words recur as in a real catalogue, yet most titles are their own.
  EXPECT_GT(names.size(), static_cast<size_t>(kStagedSongs) / 3);
  EXPECT_GT(singers.size(), 1'000u);
  // Digits, latin letters and every pinyin initial begin some title or singer.
  for (const char initial : std::string("01abcdefghjklmnopqrstwxyz")) {
    EXPECT_TRUE(initials.count(initial)) << initial;
  }
}

}  // namespace
}  // namespace yoxa
