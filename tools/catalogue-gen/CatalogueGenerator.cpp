/*
 * Makes up a song catalogue and writes it to the song and album database files. The word lists
 * become ranked GBK lists once per process, and a picker favours the low ranks, so a few words and
 * singers come often and many come seldom. Each song or album draws from a number stream of its
 * own, seeded by the generator's seed, a kind and an id, so a song can be made again without those
 * before it. Within a stream the order of draws is part of the result: one draw added or removed
 * changes what follows it. The writer clears the old files, then walks the ids in order and adds
 * an album record whenever a song opens a new album.
 */
#include "tools/catalogue-gen/CatalogueGenerator.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/TextCodec.h"
#include "service/CodeTables.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "service/stores/SongDataBaseManager.h"

namespace yoxa {

namespace {

// The word lists, most common first (UTF-8 here, GBK in the catalogue).
constexpr const char* kChineseWords =
    "爱 心 梦 夜 风 雨 月光 一生一世 天空 时间 故事 世界 回忆 青春 朋友 眼泪 海阔天空 "
    "星星 城市 花 海 歌 春天 秋天 冬天 夏天 温柔 寂寞 孤单 幸福 快乐 永远 明天 昨天 "
    "今夜 远方 晚安 再见 想你 爱情 思念 等待 告别 一个人 我们 少年 姑娘 妈妈 故乡 家 "
    "路 雪 云 光 影子 声音 微笑 拥抱 承诺 约定 秘密 愿望 天使 翅膀 彩虹 阳光 海边 "
    "港口 列车 旅行 流浪 风花雪月 飞 唱 听 回家 月亮 太阳 星空 大海 草原 森林 河流 "
    "山谷 春夏秋冬 小城 街角 窗外 门前 桥 船 灯火 烟火 晚风 清晨 黄昏 午夜 夜曲 情歌 "
    "天长地久 童年 毕业 离别 重逢 相遇 心跳 心愿 梦想 未来 过去 从前 后来 如果 也许 "
    "一路向北 南方 北方 东风 西城 江南 长路 远行 归途 原野 天涯 海角 蓝天 白云 玫瑰 "
    "茉莉 樱花 百合 向日葵 蒲公英 萤火虫 蝴蝶 燕子 鸽子 鲸鱼 小鹿 狐狸 咖啡 红酒 雨伞 "
    "信 照片 日记 钢琴 吉他 口琴 舞 诗 画 梦境 天堂 人间 岁月 年华 时光 四季 生日 "
    "礼物 节日 新年 雨季 雪花 落叶 晨曦 夕阳 星河 银河 宇宙 地球 海洋 沙滩 灯塔 码头 "
    "车站 站台 机场 公路 城堡 花园 屋顶 阁楼 小巷 胡同 老街 广场 校园 教室 操场 书包 "
    "铅笔 纸飞机 风筝 气球 秋千 木马 摩天轮 心事 心情 勇气 自由 希望 信仰 灵魂 宿命 "
    "缘分 孤独 沉默 呼吸 眼睛 双手 背影 脚步 足迹 誓言 谎言 真心 傻瓜 宝贝 亲爱的 "
    "老朋友 陌生人 旅人 过客 歌手 诗人 画家 水手 骑士 公主 王子 国王 英雄 战士 孩子 "
    "父亲 母亲 兄弟 姐妹 爷爷 奶奶 邻居 同桌 恋人 情人 知己 伙伴 天亮了 下雨天 好久不见 "
    "不说再见 青花瓷 千里之外 爱如潮水 似水流年 花好月圆 地老天荒 一帘幽梦 山河 江湖 烟雨 "
    "红尘 明月 清风 流年 浮生 归来 离人 故人 长安 洛阳 西湖 黄河 长江 昆仑 泰山 敦煌 "
    "丝路 大漠 戈壁 雪山 冰川 极光 北极 赤道 热带 雨林 火山 沙漠 绿洲 瀑布 溪流 湖畔 "
    "岛屿 半岛 海峡 琥珀 珍珠 水晶 钻石 翡翠 玛瑙 琉璃 丝绸 锦绣 霓虹 霞光 曙光 偶然 "
    "偶像 二月 儿时";
// Words of characters that names seldom have: after every other word.
constexpr const char* kRareChineseWords = "瀚海 霁月 淼淼 璇玑 瑾瑜 黛眉";

// Two-character words of a morpheme and a head ("春光", "雾港"); the last
// morphemes are rare in names, and so are their words.
constexpr const char* kMorphemes =
    "春夏秋冬晨夜月星风雨雪霜露雾云海山河江湖溪泉潮浪岛沙花草叶林竹梅兰菊莲樱枫柳桃城街巷灯窗门桥船帆梦心"
    "泪光影水火石金银蓝红白黑青紫绿晴暖寒远旧新初归幻烟尘霞虹琴笛鼓舞诗酒茶岚汐澜翎蔚芷菁珞皓曦琰翊渺";
// Counted from the end of kMorphemes, so a morpheme added at the end of that list moves another
// out of this group.
constexpr size_t kRareMorphemes = 14;  // the last ones, each in one word
constexpr const char* kHeads =
    "光歌曲声影梦心路色语雨风夜岸港口桥灯火天空叶树城海山河花香痕音谣诗愿恋情意时年季镜园亭楼舟笺";
constexpr const char* kModifiers =
    "温柔 最后 遥远 蓝色 小小 寂寞 美丽 透明 安静 漫长 未完 消失 燃烧 沉默 孤独 永恒 "
    "失眠 破碎 勇敢 简单 陌生 熟悉 温暖 冰冷 甜蜜 苦涩 年轻 疯狂 自由 忧伤 迷路 流浪 "
    "午夜 黄昏 清晨 夏日 冬日 雨中 梦里 心中 远方 昨日 明日 唯一 最美 最初 无声 无言 "
    "无尽 隔壁 北京 上海 南京 成都 重庆 广州";
constexpr const char* kVerbs =
    "想念 等待 告别 寻找 守候 遇见 忘记 记得 回到 听见 追逐 带走 留下 放开 抱紧 唱给 "
    "写给 送给 飞向 走过 穿过 梦见 看见 爱上 相信 离开 想起 珍惜";
constexpr const char* kObjects =
    "你 我 他 她 我们 你们 自己 明天 春天 远方 过去 从前 回忆 爱情 大海 月亮 星空 "
    "天空 梦想 未来 蓝天 故乡 童年 青春 夏天 妈妈 世界";
constexpr const char* kPlaces = "中里下上边外前后";
constexpr const char* kMeasures = "首歌 个人 场雨 场雪 封信 朵花 颗心 杯酒 段路 阵风 句话 片海 盏灯 首诗 生 夜";
// English title words; the letters that few English words have come in one
// word each, at the end.
constexpr const char* kEnglishWords =
    "Love Night Heart Baby Blue Dream Rain Summer Moon Star Fire Light Home Road Sky Sea Time Life "
    "World Song Girl Boy Dance Party Tonight Forever Sweet Wild Golden Silver River Ocean Winter "
    "Spring Autumn Morning Evening Midnight Lonely Happy Crazy Little Young Free Angel Paradise "
    "Memory Story Letter Kiss Smile Tears Rose Flower Garden City Street Train Highway Window Paper "
    "Kite Harbour Lights Shadow Echo Wings Sunshine Rainbow Thunder Storm Wind Snow Ice Gold Diamond "
    "Crystal Magic Miracle Promise Secret Wish Hope Faith Soul Mind Eyes Hands Voice Words Goodbye "
    "Hello Yesterday Tomorrow Again Always Never Only Still Last First Lost Found Running Falling "
    "Flying Waiting Dancing Beautiful Together Alone Blossom Velvet Neon Electric Cherry Honey Sugar "
    "Coffee Candle Mirror Island Valley Mountain Desert Horizon Sunset Sunrise Daylight Starlight "
    "Moonlight Heaven Glory Fever Rhythm Melody Harmony Lullaby Serenade Ballad Anthem Journey Voyage "
    "Wanderer Stranger Lover Friend Brother Sister Mother Father Children Kingdom Empire Castle Tower "
    "Bridge Avenue Boulevard Jazz Jungle Waltz Oxygen Quartz";
// Family names of one character, then those of two.
constexpr const char* kSurnames =
    "王李张刘陈杨黄赵吴周徐孙马朱胡郭何林高罗郑梁谢宋唐许韩冯邓曹彭曾萧田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈"
    "姚卢姜崔钟谭陆汪范金石廖贾夏韦方白邹孟熊秦邱江尹薛段雷侯龙史陶黎贺顾毛郝龚邵万钱严武戴莫孔向汤艾安倪"
    "宁牛欧庞饶阮鄂";
constexpr const char* kDoubleSurnames = "欧阳 司马 上官 诸葛";
constexpr const char* kGivenNames =
    "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚英华玲红梅飞鹏辉健波宁欣雨晨阳雪婷琳晓宇浩然子轩怡佳俊文思"
    "嘉一天心小梦诗若清冰月星海林峰川云山凡蓝青瑶琪萱蕊彤菲薇妍颖悦瑞博昊泽睿哲航翔宸逸凯锦默夕木乔安朵歌"
    "曦瀚琰翎霁淼珀黛璇瑾珞芷菁岚汐澜翊蔚";
constexpr const char* kBands = "乐队 乐团 组合 合唱团 兄弟 姐妹";
constexpr const char* kFirstNames =
    "Anna Ben Chris David Emma Frank Grace Henry Ivy Jack Kate Leo Mia Nick Olivia Paul Rose Sam Tom "
    "Vera Will Amy Lily Lucy Max Nora Owen Ray Ruby Sean Tina June Adam Bella Carl Dana Eric Fiona "
    "Gary Hanna Ian Jane Kevin Laura Mark Nina Oscar Peter Rita Steve Tara Victor Wendy Jasper Felix "
    "Yuri Zoe Quinn";
constexpr const char* kLastNames =
    "Smith Brown Hale Moore Stone Young King Wright Hill Green Adams Baker Carter Evans Fox Gray Hunt "
    "Lane Marsh Nash Price Reed Shaw Todd Ward West Wood Bell Cole Dean Ford Grant Hayes James Knight "
    "Lloyd Mills Night Parker Rivers Scott Turner Vance Wells Bishop Jarvis Zane";
constexpr const char* kGroups =
    "Pilots Rivers Lanterns Strangers Sailors Echoes Dreamers Wanderers Kites Owls Comets Harbours "
    "Islands Pioneers Ravens Shadows Tigers Voyagers Wolves Jesters Foxes";

// The words of a list written with a blank between them (GBK).
std::vector<std::string> Words(const char* utf8) {
  std::vector<std::string> words;
  const std::string text = utf8;
  // At the last word find gives npos, which min turns into the text's size, and end + 1 then ends
  // the loop. Two blanks in a row give end equal to start, so no empty word gets in.
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(Utf8ToGbk(text.substr(start, end - start)));
    start = end + 1;
  }
  return words;
}

// The characters of a text, each a word (GBK).
std::vector<std::string> Characters(const char* utf8) {
  const std::string gbk = Utf8ToGbk(utf8);
  std::vector<std::string> characters;
  // Two bytes make one character in GBK, so the list must hold nothing but Chinese characters: a
  // single ASCII byte would shift every pair after it.
  for (size_t i = 0; i + 1 < gbk.size(); i += 2) characters.push_back(gbk.substr(i, 2));
  return characters;
}

// Scrambles the bits of a 64-bit number. Each step can be undone, so two different inputs never
// give the same output; 0 stays 0. Other constants here would change the whole catalogue.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// What a draw of a song or an album is for: each its own stream.
enum TDrawKind : uint64_t { kSongDraws = 1, kAlbumDraws = 2, kSingerDraws = 3, kShuffleDraws = 4 };

// Builds the lists in the order that the pickers read as rank: a word's place in Chinese, English
// or Surnames decides how often it is drawn. Moving or adding a word therefore changes existing
// titles and names for the same seed.
TCatalogueWords MakeWords() {
  TCatalogueWords words;
  words.Chinese = Words(kChineseWords);
  // The common morphemes' words in an order of their own (fixed, not the
  // lists' order, so a morpheme's words spread over the ranks), then the rare
  // ones' words last.
  std::vector<std::pair<uint64_t, std::string>> compounds;
  std::vector<std::string> rare;
  const std::vector<std::string> morphemes = Characters(kMorphemes);
  const std::vector<std::string> heads = Characters(kHeads);
  for (size_t m = 0; m < morphemes.size(); ++m) {
    for (size_t h = 0; h < heads.size(); ++h) {
      // Some characters stand in both lists, such as 光, and would give a doubled word.
      if (morphemes[m] == heads[h]) continue;
      std::string word = morphemes[m] + heads[h];
      // Written as a sum because the sizes are unsigned: a subtraction would wrap round if the
      // list had fewer than kRareMorphemes entries.
      if (m + kRareMorphemes >= morphemes.size()) {
        // Keeps a single head for each rare morpheme, and takes a different one from one morpheme
        // to the next.
        if (h == m % heads.size()) rare.push_back(std::move(word));
      } else {
        // The key packs kind, morpheme and head into separate bits, which holds while there are at
        // most 256 heads: m = 2 and h = 5 give 517 in the low bits. As the keys differ and Mix
        // keeps them apart, the sort below never has to compare the words.
        compounds.emplace_back(Mix(kShuffleDraws << 32 | (m << 8) | h), std::move(word));
      }
    }
  }
  std::sort(compounds.begin(), compounds.end());
  for (auto& [order, word] : compounds) {
    // A compound that the hand-written list already has, such as 月光, is dropped here and keeps its
    // earlier, more common rank.
    if (std::find(words.Chinese.begin(), words.Chinese.end(), word) == words.Chinese.end()) {
      words.Chinese.push_back(std::move(word));
    }
  }
  for (std::string& word : rare) words.Chinese.push_back(std::move(word));
  for (std::string& word : Words(kRareChineseWords)) words.Chinese.push_back(std::move(word));
  words.English = Words(kEnglishWords);
  words.Surnames = Characters(kSurnames);
  for (std::string& surname : Words(kDoubleSurnames)) words.Surnames.push_back(std::move(surname));
  words.GivenNames = Characters(kGivenNames);
  words.Bands = Words(kBands);
  words.FirstNames = Words(kFirstNames);
  words.LastNames = Words(kLastNames);
  words.Groups = Words(kGroups);
  words.Modifiers = Words(kModifiers);
  words.Verbs = Words(kVerbs);
  words.Objects = Words(kObjects);
  words.Places = Characters(kPlaces);
  words.Measures = Words(kMeasures);
  return words;
}

// The number of different singer ranks, 0 to 19,999. Two ranks may still draw the same name.
constexpr size_t kSingerPool = 20'000;

}  // namespace

// The draws of one field set (a song, an album, a singer of the pool): a
// stream made from the seed, the kind and the id alone, so no song depends on
// the songs made before it, and integer arithmetic only, so every machine
// draws the same.
class TSongGenerator::TDraws {
 public:
  // The kind sits in the low 8 bits below the seed, so seed 1 with kind 2 gives 258 and no other
  // seed and kind give that. The id goes in after the first Mix, and the second spreads
  // neighbouring ids far apart.
  TDraws(uint32_t seed, TDrawKind kind, int64_t id)
      : State_(Mix(Mix(static_cast<uint64_t>(seed) << 8 | kind) ^ static_cast<uint64_t>(id))) {}
  // The step is odd, so the state runs through all 64-bit values before it repeats.
  uint64_t Next() {
    State_ += 0x9E3779B97F4A7C15ull;
    return Mix(State_);
  }
  // Gives 0 to n - 1. n must not be 0, so the lists handed to Of must not be empty.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // The top 53 bits, as many as a double holds exactly, scaled to run from 0 up to but never
  // reaching 1.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  template <typename T>
  const T& Of(const std::vector<T>& list) {
    return list[Below(static_cast<uint32_t>(list.size()))];
  }
  // A list shorter than the picker's ranks takes them round again.
  template <typename T>
  const T& Of(const std::vector<T>& list, const TZipf& pick) {
    // Rank 25 in the 21 words of Groups, for example, becomes index 4, "Sailors".
    return list[pick(Unit()) % list.size()];
  }

 private:
  uint64_t State_;
};

// Built at the first call and kept until the program ends, so every generator shares one set.
const TCatalogueWords& CatalogueWords() {
  static const TCatalogueWords words = MakeWords();
  return words;
}

// Rank i weighs 1 / (i + 1) to the power of exponent, and Cumulative_ holds the running sums. With
// n = 3 and exponent 1 these are 1, 1.5 and about 1.83. A larger exponent favours the first ranks
// more. n must be at least 1, since a pick reads the last sum.
TZipf::TZipf(size_t n, double exponent) {
  double sum = 0;
  Cumulative_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    sum += 1.0 / std::pow(static_cast<double>(i + 1), exponent);
    Cumulative_.push_back(sum);
  }
}

// Scales the draw to the total and finds the first running sum above it. With the sums 1, 1.5 and
// 1.83, a draw of 0.6 gives 1.1 and so rank 1. The min keeps a draw of 1 or a rounded-up product
// on the last rank.
size_t TZipf::operator()(double draw) const {
  const double x = draw * Cumulative_.back();
  return std::min(
      Cumulative_.size() - 1,
      static_cast<size_t>(std::upper_bound(Cumulative_.begin(), Cumulative_.end(), x) - Cumulative_.begin()));
}

// The pickers take their sizes from Words_, so the class must declare Words_ before them: members
// are initialised in the order of declaration. PickSmall_ and PickName_ each serve several lists
// and are as long as the longest, and shorter lists wrap round.
TSongGenerator::TSongGenerator(uint32_t seed)
    : Seed_(seed),
      Words_(CatalogueWords()),
      PickChinese_(Words_.Chinese.size(), 0.9),
      PickEnglish_(Words_.English.size(), 1.0),
      PickSurname_(Words_.Surnames.size(), 0.9),
      PickGiven_(Words_.GivenNames.size(), 0.8),
      PickSinger_(kSingerPool, 0.8),
      PickSmall_(
          std::max({Words_.Modifiers.size(), Words_.Verbs.size(), Words_.Objects.size(), Words_.Measures.size()}), 0.7),
      PickName_(std::max({Words_.FirstNames.size(), Words_.LastNames.size(), Words_.Groups.size()}), 1.2) {}

// "城市的雨", "想念你", "雨中", "一首歌", "月光海岸", or a word alone.
std::string TSongGenerator::ChineseTitle(TDraws& draws) const {
  const auto word = [&] { return draws.Of(Words_.Chinese, PickChinese_); };
  const auto small = [&](const std::vector<std::string>& list) { return draws.Of(list, PickSmall_); };
  const std::string of = Utf8ToGbk("的");
  // The number of case labels is the weight of a pattern: a word alone comes 4 times in 24, while
  // the default takes only 23 and so comes once in 24. A new pattern needs its labels and a larger
  // bound here.
  switch (draws.Below(24)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return word();
    case 4:
    case 5:
    case 6:
      return word() + word();
    case 7:
    case 8:
    case 9:
      return small(Words_.Modifiers) + of + word();
    case 10:
    case 11:
      return word() + of + word();
    case 12:
    case 13:
    case 14:
      return small(Words_.Verbs) + small(Words_.Objects);
    case 15:
    case 16:
      return word() + draws.Of(Words_.Places);
    case 17:
    case 18:
      return Utf8ToGbk("一") + small(Words_.Measures);
    case 19:
    case 20:
      return Utf8ToGbk(draws.Below(2) ? "我的" : "你的") + word();
    case 21:
    case 22:
      return small(Words_.Verbs) + word();
    default:
      return word() + word() + word();
  }
}

// Words are drawn independently, so one may come twice in a title.
std::string TSongGenerator::EnglishWords(TDraws& draws, int count) const {
  std::string words;
  for (int i = 0; i < count; ++i) words += (i == 0 ? "" : " ") + draws.Of(Words_.English, PickEnglish_);
  return words;
}

// The singer of that rank in the pool: most are Chinese singers, some bands,
// English names and bands, and a few names that begin with a number.
std::string TSongGenerator::SingerOfPool(size_t index) const {
  // The stream depends on the rank alone, so a singer has the same name in whichever song or album
  // the rank turns up.
  TDraws draws(Seed_, kSingerDraws, static_cast<int64_t>(index));
  // Of 100 ranks about 2 get a number and a group, 18 an English name, 10 a "The" band, 8 a
  // Chinese band and the other 62 a Chinese person's name.
  const unsigned kind = draws.Below(100);
  if (kind < 2) return std::to_string(1 + draws.Below(999)) + " " + draws.Of(Words_.Groups, PickName_);
  if (kind < 20) return draws.Of(Words_.FirstNames, PickName_) + " " + draws.Of(Words_.LastNames, PickName_);
  if (kind < 30) return "The " + draws.Of(Words_.Groups, PickName_);
  if (kind < 38) {
    std::string band = draws.Of(Words_.Chinese, PickChinese_);
    // Sizes are in GBK bytes, so below 4 means a single character.
    if (band.size() < 4) band += draws.Of(Words_.Chinese, PickChinese_);  // no band of one character
    return band + draws.Of(Words_.Bands);
  }
  std::string name = draws.Of(Words_.Surnames, PickSurname_);
  const std::string& given = draws.Of(Words_.GivenNames, PickGiven_);
  name += given;
  // Three names in five draw a second given character. If it equals the first it is left out, and
  // the name stays short.
  if (draws.Below(5) < 3) {
    const std::string& second = draws.Of(Words_.GivenNames, PickGiven_);
    if (second != given) name += second;
  }
  return name;
}

// Uses the first draw of the album's stream, which AlbumName must skip; a change in the number of
// draws here has to be matched there.
std::string TSongGenerator::AlbumSinger(int32_t albumId) const {
  TDraws draws(Seed_, kAlbumDraws, albumId);
  return SingerOfPool(PickSinger_(draws.Unit()));
}

std::string TSongGenerator::AlbumName(int32_t albumId, const std::string& singer) const {
  TDraws draws(Seed_, kAlbumDraws, albumId);
  draws.Next();  // the singer's draw
  // An English singer's albums are mostly English.
  const bool english = !singer.empty() && static_cast<unsigned char>(singer[0]) < 0x80;
  // Seven in ten for a singer whose name begins with an ASCII byte, digits included, and one in
  // ten for the others. An empty singer counts as not English.
  if (draws.Below(10) < (english ? 7u : 1u)) return EnglishWords(draws, 1 + static_cast<int>(draws.Below(2)));
  return draws.Below(3) == 0 ? draws.Of(Words_.Chinese, PickChinese_) : ChineseTitle(draws);
}

// Depends on the seed and the id only and changes nothing in the generator, so songs can be asked
// for in any order. Ids count from 1.
TSongData TSongGenerator::Song(int32_t id) const {
  TSongData song;
  song.Id = id;
  // If an album had 10 songs, ids 1 to 10 would give album 1 and id 11 album 2.
  song.AlbumId = (id - 1) / kSongsPerAlbum + 1;
  const std::string albumSinger = AlbumSinger(song.AlbumId);
  song.AlbumName = AlbumName(song.AlbumId, albumSinger);
  // Every region and genre code, one per album in turn.
  const auto& regions = SongRegions();
  const auto& genres = SongGenres();
  // Album 1 takes the entry at index 1; the entry at index 0 comes when the album id reaches a
  // multiple of the table's size.
  song.AlbumKind = regions[static_cast<size_t>(song.AlbumId) % regions.size()].Code;
  song.AlbumSubkind = genres[static_cast<size_t>(song.AlbumId) % genres.size()].Code;
  // Id 11 gives "2006-12" and id 12 gives "2006-1"; the month has no leading zero.
  song.AlbumTime = "2006-" + std::to_string(1 + id % 12);
  TDraws draws(Seed_, kSongDraws, id);
  // About one song in four draws a singer of its own from the pool, the rest take the album's.
  song.Singer = draws.Below(4) == 0 ? SingerOfPool(PickSinger_(draws.Unit())) : albumSinger;
  // Set after the draws above, not instead of them, so the titles and lengths of these songs do
  // not depend on how many songs are featured.
  if (id <= kFeaturedSingerSongs) song.Singer = kFeaturedSinger;
  const unsigned kind = draws.Below(100);
  if (kind < 4) {  // an English title
    song.SongName = EnglishWords(draws, 2 + static_cast<int>(draws.Below(2)));
  } else if (kind < 12) {  // "Baby 别走"
    song.SongName = EnglishWords(draws, 1) + " " + ChineseTitle(draws);
  } else if (kind < 14) {  // a title that begins with a number
    song.SongName = std::to_string(1 + draws.Below(2000)) + " " + ChineseTitle(draws);
  } else {
    song.SongName = ChineseTitle(draws);
  }
  // Gives 120 to 419.
  song.TimeCount = 120 + static_cast<int32_t>(draws.Below(300));
  return song;
}

// Steps to the next id and keeps the song in Last_, from which CurrentAlbum reads. StartedAlbum_
// is true only for the first song of an album.
TSongData TSongGenerator::Next() {
  Last_ = Song(++LastId_);
  StartedAlbum_ = (Last_.Id - 1) % kSongsPerAlbum == 0;
  return Last_;
}

// Describes the album of the song that Next returned last, so Next must have been called before.
TAlbumData TSongGenerator::CurrentAlbum() const {
  TAlbumData album;
  album.Id = Last_.AlbumId;
  album.Name = Last_.AlbumName;
  album.Kind = Last_.AlbumKind;
  album.Subkind = Last_.AlbumSubkind;
  album.Time = Last_.AlbumTime;
  // Asks for the album's singer again rather than taking the song's, which may be one that the
  // song drew for itself.
  album.Singer = Last_.Id <= kFeaturedSingerSongs ? std::string(kFeaturedSinger) : AlbumSinger(Last_.AlbumId);
  return album;
}

void WriteCatalogue(const std::filesystem::path& dataFolder, int32_t songCount, const std::vector<TSongData>& known) {
  std::filesystem::create_directories(dataFolder);
  const std::string songBase = (dataFolder / "SongData").string();
  const std::string albumBase = (dataFolder / "AlbumData").string();
  std::error_code ignored;
  // The old files have to go before the managers below are made on the same base names. A file
  // that does not exist is no error, and a failed removal is passed over.
  for (const std::string& file : TSongDataBaseManager::SongDataBaseFileNames(songBase)) {
    std::filesystem::remove(file, ignored);
  }
  for (const std::string& file : TLocalDataManager::FileNames(albumBase, 1)) std::filesystem::remove(file, ignored);
  TSongDataBaseManager songs(songBase, 1);
  TAlbumDataBaseManager albums(albumBase, 1);
  TSongGenerator generator;
  for (int32_t i = 0; i < songCount; ++i) {
    TSongData song = generator.Next();
    // A known song replaces the title, singer, album name and length of the made-up song with its
    // id; the album id, codes and time stay as generated. If an id is given twice the later entry
    // wins, and an id above songCount is never reached.
    for (const TSongData& given : known) {
      if (given.Id != song.Id) continue;
      song.SongName = given.SongName;
      song.Singer = given.Singer;
      song.AlbumName = given.AlbumName;
      song.TimeCount = given.TimeCount;
    }
    songs.AddSong(song);
    // Added at the album's first song, so an album that songCount cuts short still has its one
    // record.
    if (generator.StartedAlbum()) albums.AddRecord(RecordFromAlbum(generator.CurrentAlbum()));
  }
}

}  // namespace yoxa
