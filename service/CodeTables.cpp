/*
 * Supplies fixed tables that pair codes with Chinese names, and a list of named web pages with
 * their addresses. Names are written as UTF-8 literals and pass through Utf8ToGbk; regions,
 * genres, provinces and cities are built on the first call and handed out by reference afterwards.
 * City rows point to their province by its code, while their own codes are counted up as the rows
 * are made. Song servers and the base of the page addresses are read from BuiltinSettings on each
 * call, so they follow a replaced setting.
 */
#include "service/CodeTables.h"

#include <initializer_list>
#include <string>

#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"

namespace yoxa {

namespace {

// The tables are written here in UTF-8 and converted to GBK once, at first use.
struct TUtf8CodeName {
  // Both fields point at string literals, so a row owns no memory.
  const char* Code;
  const char* Name;
};

// Keeps the rows in the order given and converts only the names; the codes are ASCII digits, which
// are the same bytes in GBK. Repeated codes are not looked for, so each table has to be unique as
// written.
std::vector<TCodeName> ToGbkTable(std::initializer_list<TUtf8CodeName> rows) {
  std::vector<TCodeName> table;
  table.reserve(rows.size());
  for (const TUtf8CodeName& row : rows) {
    table.push_back({row.Code, Utf8ToGbk(row.Name)});
  }
  return table;
}

// The cities of one province, in table order; their codes follow from the
// position in the whole table.
struct TProvinceCities {
  // Must equal a code in Provinces(): this text is the only tie between a city and its province,
  // and nothing compares the two tables.
  const char* ProvinceCode;
  std::vector<const char*> Names;
};

// Lies above the province codes, which end at 2340, so a city code cannot be mistaken for a
// province code.
constexpr int kFirstCityCode = 3010;
constexpr int kCityCodeStep = 10;

}  // namespace

// Refers to the vector inside the settings, not to a cached copy. After SetBuiltinSettings the
// same reference shows the new list, but iterators and element references taken before may no
// longer hold.
const std::vector<std::string>& DefaultSongServers() { return BuiltinSettings().DefaultSongServers; }

// The language runs a function-local static's initializer once, even when several threads arrive
// together, so the table needs no lock of its own. Callers share the one const table.
const std::vector<TCodeName>& SongRegions() {
  static const std::vector<TCodeName> table = ToGbkTable({
      {"1", "华语"},
      {"2", "欧美"},
      {"3", "日韩"},
      {"4", "其他"},
  });
  return table;
}

// Codes run from 14 to 64 without 44, so a row's index cannot be computed from its code: 43 is at
// index 29, but 45 is at index 30. Names are not unique across tables either, as code 21 here and
// region 2 carry the same one.
const std::vector<TCodeName>& SongGenres() {
  static const std::vector<TCodeName> table = ToGbkTable({
      {"14", "流行POP"},
      {"15", "探戈"},
      {"16", "乡村Country"},
      {"17", "民谣Folk"},
      {"18", "R&B/Soul"},
      {"19", "英式摇滚"},
      {"20", "经典摇滚"},
      {"21", "欧美"},
      {"22", "实验前卫"},
      {"23", "Hip-Hop/Rap"},
      {"24", "重金属Heavy Metal"},
      {"25", "爵士Jazz"},
      {"26", "蓝调Blues"},
      {"27", "Fusion"},
      {"28", "Bossa Nova"},
      {"29", "朋克Punk"},
      {"30", "器乐独奏"},
      {"31", "灵魂/放客"},
      {"32", "世界音乐"},
      {"33", "拉丁Latin"},
      {"34", "雷鬼Raggae"},
      {"35", "电音/舞曲"},
      {"36", "沙发Lounge"},
      {"37", "宗教音乐"},
      {"38", "新世纪音乐"},
      {"39", "儿童歌谣"},
      {"40", "艺术表演"},
      {"41", "国乐"},
      {"42", "Erotic"},
      {"43", "节庆音乐"},
      {"45", "打击乐"},
      {"46", "Indie"},
      {"47", "合唱/独唱"},
      {"48", "轻音乐"},
      {"49", "演奏乐/跨界音乐"},
      {"50", "古典-交响乐"},
      {"51", "古典-协奏"},
      {"52", "古典-室内乐"},
      {"53", "古典-独奏"},
      {"54", "古典-合唱"},
      {"55", "古典-歌剧"},
      {"56", "古典-音乐剧"},
      {"57", "古典-合辑"},
      {"58", "古典-其他类"},
      {"59", "影视原声带"},
      {"60", "广告配乐"},
      {"61", "动画卡通"},
      {"62", "老歌"},
      {"63", "演唱会"},
      {"64", "美声"},
  });
  return table;
}

// Codes go up by 10 a row, from 2010 at index 0 to 2340 at index 33, but they are written out, not
// counted. Cities() repeats each of them, so a changed code has to be changed there as well.
const std::vector<TCodeName>& Provinces() {
  static const std::vector<TCodeName> table = ToGbkTable({
      {"2010", "北京市"},         {"2020", "上海市"},         {"2030", "天津市"},           {"2040", "重庆市"},
      {"2050", "河北省"},         {"2060", "山西省"},         {"2070", "内蒙古自治区"},     {"2080", "辽宁省"},
      {"2090", "吉林省"},         {"2100", "黑龙江省"},       {"2110", "江苏省"},           {"2120", "浙江省"},
      {"2130", "安徽省"},         {"2140", "福建省"},         {"2150", "江西省"},           {"2160", "山东省"},
      {"2170", "河南省"},         {"2180", "湖北省"},         {"2190", "湖南省"},           {"2200", "广东省"},
      {"2210", "广西壮族自治区"}, {"2220", "海南省"},         {"2230", "四川省"},           {"2240", "贵州省"},
      {"2250", "云南省"},         {"2260", "西藏自治区"},     {"2270", "陕西省"},           {"2280", "甘肃省"},
      {"2290", "青海省"},         {"2300", "宁夏回族自治区"}, {"2310", "新疆维吾尔自治区"}, {"2320", "香港特别行政区"},
      {"2330", "澳门特别行政区"}, {"2340", "台湾省"},
  });
  return table;
}

// Gives one flat list in which the cities of a province stand together; a reader picks them out by
// the province code in each row.
const std::vector<TCityRow>& Cities() {
  static const std::vector<TCityRow> table = [] {
    // The order of blocks and names is part of the data. Inserting, removing or moving a name
    // shifts the codes behind it: one more name before 西城区 would move that from 3020 to 3030, and
    // a code kept outside this table would then mean another city. Only a name added at the very
    // end leaves the existing codes alone.
    const std::vector<TProvinceCities> provinces = {
        {"2010",
         {"东城区", "西城区", "崇文区", "宣武区", "朝阳区", "丰台区", "石景山区", "海淀区", "门头沟区", "房山区",
          "通州区", "顺义区", "昌平区", "大兴区", "怀柔区", "平谷区", "延庆县", "密云县"}},
        {"2020",
         {"黄浦区", "卢湾区", "徐汇区", "长宁区", "静安区", "普陀区", "闸北区", "虹口区", "杨浦区", "宝山区", "闵行区",
          "嘉定区", "浦东新区", "松江区", "金山区", "青浦区", "南汇区", "奉贤区", "崇明县"}},
        {"2030",
         {"和平区", "河东区", "河西区", "南开区", "河北区", "红桥区", "塘沽区", "汉沽区", "大港区", "东丽区", "西青区",
          "津南区", "北辰区", "武清区", "宝坻区", "蓟县", "宁河县", "静海县"}},
        {"2040",
         {"渝中区", "大渡口区", "江北区", "沙坪坝区", "九龙坡区", "南岸区", "北碚区", "万盛区", "双桥区", "渝北区",
          "巴南区", "万州区", "涪陵区", "黔江区", "长寿区", "其他市辖县"}},
        {"2050",
         {"石家庄", "唐山市", "秦皇岛市", "邯郸市", "邢台市", "保定市", "张家口市", "承德市", "沧州市", "廊坊市",
          "衡水市"}},
        {"2060",
         {"太原市", "大同市", "阳泉市", "长治市", "晋城市", "朔州市", "晋中市", "运城市", "忻州市", "临汾市",
          "吕梁地区"}},
        {"2070",
         {"呼和浩特市", "包头市", "乌海市", "赤峰市", "通辽市", "鄂尔多斯市", "呼伦贝尔市", "乌兰察布盟", "锡林郭勒盟",
          "巴彦淖尔盟", "阿拉善盟", "兴安盟"}},
        {"2080",
         {"沈阳市", "大连市", "鞍山市", "抚顺市", "本溪市", "丹东市", "锦州市", "葫芦岛市", "营口市", "盘锦市",
          "阜新市", "辽阳市", "铁岭市", "朝阳市"}},
        {"2090", {"长春市", "吉林市", "四平市", "辽源市", "通化市", "白山市", "松原市", "白城市", "延边朝鲜族自治州"}},
        {"2100",
         {"哈尔滨市", "齐齐哈尔市", "鹤岗市", "双鸭山市", "鸡西市", "大庆市", "伊春市", "牡丹江市", "佳木斯市",
          "七台河市", "黑河市", "绥化市", "大兴安岭地区"}},
        {"2110",
         {"南京市", "徐州市", "连云港市", "淮安市", "宿迁市", "盐城市", "扬州市", "泰州市", "南通市", "镇江市",
          "常州市", "无锡市", "苏州市"}},
        {"2120",
         {"杭州市", "宁波市", "温州市", "嘉兴市", "湖州市", "绍兴市", "金华市", "衢州市", "舟山市", "台州市",
          "丽水市"}},
        {"2130",
         {"合肥市", "芜湖市", "蚌埠市", "淮南市", "马鞍山市", "淮北市", "铜陵市", "安庆市", "黄山市", "滁州市",
          "阜阳市", "宿州市", "巢湖市", "六安市", "亳州市", "池州市", "宣城市"}},
        {"2140", {"福州市", "厦门市", "三明市", "莆田市", "泉州市", "漳州市", "南平市", "龙岩市", "宁德市"}},
        {"2150",
         {"南昌市", "景德镇市", "萍乡市", "九江市", "新余市", "鹰潭市", "赣州市", "吉安市", "宜春市", "抚州市",
          "上饶市"}},
        {"2160",
         {"济南市", "青岛市", "淄博市", "枣庄市", "东营市", "潍坊市", "烟台市", "威海市", "济宁市", "泰安市", "日照市",
          "莱芜市", "临沂市", "德州市", "聊城市", "滨州市", "菏泽市"}},
        {"2170",
         {"郑州市", "开封市", "洛阳市", "平顶山市", "焦作市", "鹤壁市", "新乡市", "安阳市", "濮阳市", "许昌市",
          "漯河市", "三门峡市", "南阳市", "商丘市", "信阳市", "周口市", "驻马店市"}},
        {"2180",
         {"武汉市", "黄石市", "襄樊市", "十堰市", "荆州市", "宜昌市", "荆门市", "鄂州市", "孝感市", "黄冈市", "咸宁市",
          "随州市", "恩施土家族苗族自治州"}},
        {"2190",
         {"长沙市", "株洲市", "湘潭市", "衡阳市", "邵阳市", "岳阳市", "常德市", "张家界市", "益阳市", "郴州市",
          "永州市", "怀化市", "娄底市", "湘西土家族苗族自治州"}},
        {"2200",
         {"广州市", "深圳市", "珠海市", "汕头市", "韶关市", "河源市", "梅州市", "惠州市", "汕尾市", "东莞市", "中山市",
          "江门市", "佛山市", "阳江市", "湛江市", "茂名市", "肇庆市", "清远市", "潮州市", "揭阳市", "云浮市"}},
        {"2210",
         {"南宁市", "柳州市", "桂林市", "梧州市", "北海市", "防城港市", "钦州市", "贵港市", "玉林市", "百色市",
          "贺州市", "河池市", "来宾市"}},
        {"2220", {"海口市", "三亚市"}},
        {"2230",
         {"成都市",
          "自贡市",
          "攀枝花市",
          "泸州市",
          "德阳市",
          "绵阳市",
          "广元市",
          "遂宁市",
          "内江市",
          "乐山市",
          "南充市",
          "宜宾市",
          "广安市",
          "达州市",
          "眉山市",
          "雅安市",
          "巴中市",
          "资阳市",
          "阿坝藏族羌族自治州",
          "甘孜藏族自治州",
          "凉山彝族自治州"}},
        {"2240",
         {"贵阳市", "六盘水市", "遵义市", "安顺市", "铜仁地区", "毕节地区", "黔西南布依族苗族自治州",
          "黔东南苗族侗族自治州", "黔南布依族苗族自治州"}},
        {"2250",
         {"昆明市", "曲靖市", "玉溪市", "保山市", "昭通市", "思茅地区", "临沧地区", "丽江地区", "文山壮族苗族自治州",
          "红河哈尼族彝族自治州", "西双版纳傣族自治州", "楚雄彝族自治州", "大理白族自治州", "德宏傣族景颇族自治州",
          "怒江傈僳族自治州", "迪庆藏族自治州"}},
        {"2260", {"拉萨市", "那曲地区", "昌都地区", "山南地区", "日喀则地区", "阿里地区", "林芝地区"}},
        {"2270", {"西安市", "铜川市", "宝鸡市", "咸阳市", "渭南市", "延安市", "汉中市", "榆林市", "安康市", "商洛市"}},
        {"2280",
         {"兰州市", "金昌市", "白银市", "天水市", "嘉峪关市", "武威市", "张掖市", "平凉市", "酒泉市", "庆阳市",
          "定西地区", "陇南地区", "甘南藏族自治州", "临夏回族自治州"}},
        {"2290",
         {"西宁市", "海东地区", "海北藏族自治州", "黄南藏族自治州", "海南藏族自治州", "果洛藏族自治州",
          "玉树藏族自治州", "海西蒙古族藏族自治州"}},
        {"2300", {"银川市", "石嘴山市", "吴忠市", "固原市"}},
        {"2310",
         {"乌鲁木齐市", "克拉玛依市", "自治区直辖县级行政单位", "吐鲁番地区", "哈密地区", "和田地区", "阿克苏地区",
          "喀什地区", "克孜勒苏柯尔克孜自治州", "巴音郭楞蒙古自治州", "昌吉回族自治州", "博尔塔拉蒙古自治州"}},
        {"2320", {"香港特别行政区"}},
        {"2330", {"澳门特别行政区"}},
        {"2340", {"台湾省"}},
    };
    std::vector<TCityRow> rows;
    // Declared outside both loops so that counting goes on across provinces. The 18 names of 2010
    // take 3010 to 3180, the 19 of 2020 take 3190 to 3370, and 2030 begins at 3380. Starting over
    // for each province would give cities of different provinces the same code.
    int code = kFirstCityCode;
    for (const TProvinceCities& province : provinces) {
      for (const char* name : province.Names) {
        rows.push_back({province.ProvinceCode, std::to_string(code), Utf8ToGbk(name)});
        // Steps after the row is stored, so the first city gets kFirstCityCode itself.
        code += kCityCodeStep;
      }
    }
    return rows;
  }();
  return table;
}

// Returns a new list by value, because the addresses depend on a setting that may be replaced
// between calls; a list obtained earlier keeps its old addresses.
std::vector<TStaticPage> StaticPages() {
  struct TPagePath {
    const char* PositionName;
    // Begins with '/', since it is joined directly to a base address that has none at its end.
    // Paths ending in "=" need an id appended before the address is complete.
    const char* Path;
  };
  static const TPagePath kPaths[] = {
      {"首页右上侧", "/q7v/filefolder/staticfiles/index_right_top.htm"},
      {"首页右下侧", "/q7v/filefolder/staticfiles/index_right_bottom.htm"},
      {"音乐导航", "/q7v/filefolder/staticfiles/musicnav.htm"},
      {"单曲大排行", "/q7v/filefolder/staticfiles/song_index.htm"},
      {"音乐专辑", "/q7v/filefolder/staticfiles/album_new.htm"},
      {"网友上传", "/q7v/filefolder/staticfiles/song_upload.htm"},
      {"网友翻唱", "/q7v/filefolder/staticfiles/song_fanchang.htm"},
      {"推荐与最新单曲", "/q7v/filefolder/staticfiles/song_recom.htm"},
      {"节目总览", "/q7v/filefolder/staticfiles/program_index.htm"},
      {"推荐节目", "/q7v/filefolder/staticfiles/program_recom.htm"},
      {"人气节目", "/q7v/filefolder/staticfiles/program_hot.htm"},
      {"最新节目", "/q7v/filefolder/staticfiles/program_new.htm"},
      {"官方节目", "/q7v/filefolder/staticfiles/program_yoxa.htm"},
      {"节目信息", "/q7v/filefolder/miniweb_v2/program_detail.php?ProgramId="},
      {"节目搜索", "/q7v/filefolder/miniweb_v2/program_search_result.php"},
      {"点歌专区", "/q7v/filefolder/miniweb_v2/channel_order.php"},
      {"电台页", "/q7v/filefolder/staticfiles/station_index.htm"},
      {"DJ专区", "/q7v/filefolder/staticfiles/dj_index.htm"},
      {"人气DJ", "/q7v/filefolder/staticfiles/dj_hot.htm"},
      {"最新DJ", "/q7v/filefolder/staticfiles/dj_new.htm"},
      {"推荐DJ", "/q7v/filefolder/staticfiles/dj_recom.htm"},
      {"DJ信息", "/q7v/filefolder/miniweb_v2/dj_detail.php?userid="},
      {"DJ搜索", "/q7v/filefolder/miniweb_v2/dj_search_result.php"},
  };
  // Converting the names is the part that does not depend on settings, so it is done once.
  // TCodeName serves as a plain pair here, with the path in Code.
  static const std::vector<TCodeName> gbkNames = [] {
    std::vector<TCodeName> names;  // (path, GBK position name)
    for (const TPagePath& page : kPaths) {
      names.push_back({page.Path, Utf8ToGbk(page.PositionName)});
    }
    return names;
  }();
  // The base address is a setting, so the addresses are put together per call.
  const std::string& base = BuiltinSettings().UpdateHostUrl;
  std::vector<TStaticPage> pages;
  pages.reserve(gbkNames.size());
  for (const TCodeName& page : gbkNames) {
    // The pair is turned round: the name comes first in a page, while the cached entry has the
    // path first.
    pages.push_back({page.Name, base + page.Code});
  }
  return pages;
}

}  // namespace yoxa
