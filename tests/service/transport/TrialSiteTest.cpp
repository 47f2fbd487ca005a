// The stand-in's site of the trial run as the client meets it: every page it
// links is there, and every command link names songs, programs and a station
// that the request host describes and whose songs the song servers hold.
#include <httplib.h>
#include <QImage>

#include <ctime>
#include <deque>
#include <regex>
#include <set>

#include "platform/TextCodec.h"
#include "service/stores/SongDataBaseManager.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/Buddies.h"
#include "tools/standin/Login.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/SongServers.h"
#include "tools/standin/TrialSite.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

class TrialSiteTest : public TSessionRequestTest {
 protected:
  void SetUp() override {
    TSessionRequestTest::SetUp();
    // The songs the build made, as the trial run's stand-in serves them.
    Standin->State<standin::TSongServersState>("songs").SetFolder(std::filesystem::path(YOXA_BINARY_DIR) /
                                                                  "stage/standin/songs");
  }
  httplib::Result Get(const std::string& server, const std::string& path) {
    httplib::Client client("127.0.0.1", Standin->Port(server));
    return client.Get(path);
  }
  // The site's pages reached from its static pages by ordinary links, with
  // the command links they hold.
  void Crawl() {
    std::deque<std::string> queue;
    for (const std::string& name : standin::TrialSitePageNames()) {
      queue.push_back("/q7v/filefolder/staticfiles/" + name + ".htm");
    }
    for (const std::string& banner : standin::TrialSiteBannerPaths()) queue.push_back(banner);
    const std::regex href("href=\"([^\"]*)\"");
    while (!queue.empty()) {
      const std::string path = queue.front();
      queue.pop_front();
      if (!Visited.insert(path).second) continue;
      const auto page = Get(standin::kTrialSiteServer, path);
      ASSERT_TRUE(page) << path;
      ASSERT_EQ(page->status, 200) << path;
      const std::string html = GbkToUtf8(page->body);
      EXPECT_NE(html.find("charset=\"gbk\""), std::string::npos) << path;
      for (std::sregex_iterator it(html.begin(), html.end(), href), end; it != end; ++it) {
        std::string link = (*it)[1].str();
        for (std::string::size_type at; (at = link.find("&amp;")) != std::string::npos;) link.replace(at, 5, "&");
        if (link.rfind("http://yoxa:", 0) == 0) {
          Commands.insert(link.substr(12));
        } else {
          ASSERT_EQ(link.rfind('/', 0), 0u) << path << " links outside the site: " << link;
          queue.push_back(link);
        }
      }
    }
  }
  // The songs of these ids as the player asks for them; each is on the song server.
  void ExpectSongsKnownAndPlayable(const std::string& ids, const std::string& command) {
    TSongInfoList songs;
    Agent->GetSongsByIds("10001", ids, songs);
    const size_t asked = static_cast<size_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
    ASSERT_EQ(songs.size(), asked) << command;
    for (const auto& song : songs) ExpectOnTheSongServer(song->FileUrl, command);
  }
  void ExpectOnTheSongServer(const std::string& file, const std::string& command) {
    if (!SongFiles.insert(file).second) return;
    const auto song = Get("song1", "/" + file);
    ASSERT_TRUE(song) << command << ": " << file;
    EXPECT_EQ(song->status, 200) << command << ": " << file;
    EXPECT_GT(song->body.size(), 1000u) << command << ": " << file;
  }

  std::set<std::string> Visited, Commands, SongFiles;
};

TEST_F(TrialSiteTest, EveryLinkLeadsToAPageOrToSomethingThePlayerCanPlay) {
  Crawl();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(Visited.size(), standin::TrialSitePageNames().size()) << "the detail and news pages are linked";
  std::set<std::string> kinds;
  for (const std::string& command : Commands) {
    const std::string kind = command.substr(0, 3);
    std::string argument = command.substr(3);
    if (!argument.empty() && argument.back() == '/') argument.pop_back();
    kinds.insert(kind);
    SCOPED_TRACE(command);
    if (kind == "hs:" || kind == "al:") {
      ExpectSongsKnownAndPlayable(argument, command);
    } else if (kind == "ps:") {
      TSongInfoList songs;
      Agent->GetProgramSongs(argument, "", songs, "10001");
      ASSERT_FALSE(songs.empty());
      for (const auto& song : songs) ExpectOnTheSongServer(song->FileUrl, command);
    } else if (kind == "ss:") {
      TProgramInfoList programs;
      Agent->GetStationPrograms(argument, "10001", programs);
      EXPECT_FALSE(programs.empty());
    } else {
      // Searches, places of the client, favourites, friends, recommendations.
      EXPECT_TRUE(std::set<std::string>({"gs:", "ix:", "as:", "ap:", "af:", "tj:"}).count(kind)) << "unexpected";
    }
  }
  for (const char* kind : {"hs:", "al:", "ps:", "ss:"}) EXPECT_TRUE(kinds.count(kind)) << kind;
}

// The built-in stations the trial user's favourites and friends name play
// too: every song of every program of theirs is on the song servers, while a
// path of no song stays missing.
TEST_F(TrialSiteTest, EverySongOfTheBuiltInStationsIsOnTheSongServers) {
  for (const char* station : {"3001", "3002"}) {
    SCOPED_TRACE(station);
    TProgramInfoList programs;
    Agent->GetStationPrograms(station, "10001", programs);
    ASSERT_FALSE(programs.empty());
    for (const auto& program : programs) {
      TSongInfoList songs;
      Agent->GetProgramSongs(program->Id, station, songs, "10001");
      ASSERT_FALSE(songs.empty()) << program->Id;
      for (const auto& song : songs) ExpectOnTheSongServer(song->FileUrl, program->Id);
    }
  }
  EXPECT_GE(SongFiles.size(), 6u);
  for (const char* missing : {"/song/1001.wav", "/song/x1001.mp3", "/song/../tone.mp3"}) {
    EXPECT_EQ(Get("song1", missing)->status, 404) << missing;
  }
}

// The staged install's song catalogue names the songs the service knows as
// its replies do (the program editor's grid reads them from there).
TEST_F(TrialSiteTest, TheStagedCatalogueNamesTheServicesSongsAsItsRepliesDo) {
  const std::filesystem::path staged = std::filesystem::path(YOXA_BINARY_DIR) / "stage/Data/SongData";
  const std::filesystem::path copy = Temp / "SongData";
  for (const std::string& file : TSongDataBaseManager::SongDataBaseFileNames(staged.string())) {
    std::filesystem::copy_file(file, copy.string() + file.substr(staged.string().size()));
  }
  TSongDataBaseManager catalogue(copy.string(), 1);
  TSongInfoList builtin, player;
  Agent->GetSongsByIds("10001", "1001,1002,1003,1004,1005,1006", builtin);
  Agent->GetSongsByIds("10001", "1101,1102,1103,1104,1105", player);
  ASSERT_EQ(builtin.size() + player.size(), 11u);
  for (const TSongInfoList* list : {&builtin, &player}) {
    for (const auto& song : *list) {
      TSongData stored;
      ASSERT_GE(catalogue.GetSong(std::stoi(song->Id), stored, true), 0) << song->Id;
      EXPECT_EQ(GbkToUtf8(stored.SongName), GbkToUtf8(song->Name)) << song->Id;
      EXPECT_EQ(GbkToUtf8(stored.Singer), GbkToUtf8(song->Singer)) << song->Id;
      EXPECT_EQ(GbkToUtf8(stored.AlbumName), GbkToUtf8(song->Album)) << song->Id;
    }
  }
}

TEST_F(TrialSiteTest, PagesOfUnknownNamesAndDetailsOfUnknownIdsSayWhatIsMissing) {
  EXPECT_EQ(Get(standin::kTrialSiteServer, "/q7v/filefolder/staticfiles/nosuchpage.htm")->status, 404);
  EXPECT_EQ(Get(standin::kTrialSiteServer, "/news/99.htm")->status, 404);
  const auto detail = Get(standin::kTrialSiteServer, "/q7v/filefolder/miniweb_v2/program_detail.php?ProgramId=9");
  ASSERT_TRUE(detail);
  EXPECT_NE(GbkToUtf8(detail->body).find("没有这个节目"), std::string::npos);
}

// The user panel's advertisements are the site's banners in Chinese, each a
// link to what it advertises, as the news of request 703 names them.
TEST_F(TrialSiteTest, TheAdvertisementsAreTheSitesChineseBanners) {
  std::string stamp = "0";
  TScrollMsgInfoList items;
  Agent->GetScrollMessages("10001", stamp, items);
  std::vector<std::string> banners;
  for (const auto& item : items) {
    if (!item->Data || item->Data->empty()) continue;
    const auto* data = std::get_if<std::string>(&item->Data->front());
    const size_t bar = data ? data->find('|') : std::string::npos;
    if (bar != std::string::npos && data->find("/ad/", bar) != std::string::npos) {
      std::string address = data->substr(bar + 1);
      if (address.rfind("x", 0) != 0) banners.push_back(address);
    }
  }
  ASSERT_GE(banners.size(), 2u);
  const std::string site = Standin->BaseUrl(standin::kTrialSiteServer);
  for (const std::string& address : banners) {
    ASSERT_EQ(address.rfind(site, 0), 0u) << address;
    const auto page = Get(standin::kTrialSiteServer, address.substr(site.size()));
    ASSERT_TRUE(page) << address;
    ASSERT_EQ(page->status, 200) << address;
    const std::string html = GbkToUtf8(page->body);
    EXPECT_EQ(html.find("advertisement"), std::string::npos) << address;
    EXPECT_NE(html.find("href=\"http://yoxa:"), std::string::npos) << address;
  }
}

// Programs, stations, users and the default-picture sets each get a picture
// of their own at the size asked for, not one test pattern for all.
TEST_F(TrialSiteTest, EveryPictureOfTheCataloguesAndSetsIsItsOwn) {
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"pictures", "/pic/88x88/p2101.png"},
      {"pictures", "/pic/88x88/p2102.png"},
      {"pictures", "/pic/88x88/s3101.png"},
      {"pictures", "/pic/120x120/u10001.png"},
      {"pictures", "/pic/120x120/u10002.png"},
      {standin::kStatusServer, "/q7v/i/defaultimg/pbig/b1.png"},
      {standin::kStatusServer, "/q7v/i/defaultimg/pbig/b2.png"},
      {standin::kStatusServer, "/q7v/i/defaultimg/pbig/b3.png"},
      {standin::kStatusServer, "/q7v/i/defaultimg/user/u1.png"},
  };
  std::set<std::string> bodies;
  for (const auto& [server, path] : pictures) {
    const auto reply = Get(server, path);
    ASSERT_TRUE(reply) << path;
    ASSERT_EQ(reply->status, 200) << path;
    const QImage image =
        QImage::fromData(reinterpret_cast<const uchar*>(reply->body.data()), static_cast<int>(reply->body.size()));
    ASSERT_FALSE(image.isNull()) << path;
    const int side = path.find("88x88") != std::string::npos || path.find("pbig") != std::string::npos ? 88
                     : path.find("/user/") != std::string::npos                                        ? 118
                                                                                                       : 120;
    EXPECT_EQ(image.size(), QSize(side, side)) << path;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
      for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 8u) << path << " is no drawn picture";
    EXPECT_TRUE(bodies.insert(reply->body).second) << path << " is the same as another";
  }
}

// A buddy's face follows the gender his profile gives: long hair beside the
// cheek for a woman, the backdrop there for a man.
TEST_F(TrialSiteTest, TheFacesMatchTheGendersOfTheProfiles) {
  const auto& users = Standin->State<standin::TBuddiesState>("buddies").Users;
  size_t women = 0;
  for (const auto& [id, user] : users) {
    if (id.size() != 5 || (user.Gender != "0" && user.Gender != "1")) continue;
    const auto reply = Get("pictures", "/pic/120x120/u" + id + ".png");
    ASSERT_TRUE(reply) << id;
    const QImage image =
        QImage::fromData(reinterpret_cast<const uchar*>(reply->body.data()), static_cast<int>(reply->body.size()));
    ASSERT_FALSE(image.isNull()) << id;
    const bool hairBesideTheCheek = image.pixel(30, 66) != image.pixel(2, 2);
    EXPECT_EQ(hairBesideTheCheek, user.Gender == "0") << id << " " << user.NickName;
    women += user.Gender == "0" ? 1 : 0;
  }
  EXPECT_GT(women, 1u);
}

// A buddy's profile carries comments as listeners write them: texts and
// names of their own, dated before the stand-in's clock, not numbered stubs.
TEST_F(TrialSiteTest, ProfileCommentsReadLikeComments) {
  TProgramCommentList comments;
  TProgramInfoList programs;
  TUserInfo user;
  Agent->GetUserProfile("10001", "10003", comments, programs, user);
  ASSERT_EQ(comments.size(), 12u);
  std::set<std::string> texts;
  const auto stamp = [](std::time_t when) { return standin::ServiceTimeText(when); };
  const std::time_t now = std::time(nullptr);
  const std::string latest = stamp(now + 60), earliest = stamp(now - 3 * 86400);
  for (const auto& comment : comments) {
    const std::string title = GbkToUtf8(comment->Title);
    EXPECT_EQ(title.find("条评论"), std::string::npos) << title;
    EXPECT_EQ(GbkToUtf8(comment->Auther).find("听众"), std::string::npos);
    texts.insert(title);
    EXPECT_LE(comment->IssueTime, latest);
    EXPECT_GE(comment->IssueTime, earliest);
  }
  EXPECT_EQ(texts.size(), comments.size());
}

// Every buddy's profile lists programs he made, not the tester's: each plays
// songs the song servers hold, has its detail page naming him as its DJ, and
// the comments are written under those programs.
TEST_F(TrialSiteTest, EveryBuddyListsProgramsOfHisOwn) {
  const auto& buddies = Standin->State<standin::TBuddiesState>("buddies");
  const std::string host = standin::TrialProfileWebHost(*Standin);
  const std::string path = host.substr(host.find('/'));
  std::set<std::string> seen;
  for (const char* id : {"10002", "10003", "10004", "10005", "10006"}) {
    const standin::TBuddyUser& buddy = buddies.Users.at(id);
    TProgramCommentList comments;
    TProgramInfoList programs;
    TUserInfo user;
    Agent->GetUserProfile("10001", id, comments, programs, user);
    ASSERT_FALSE(programs.empty()) << id;
    std::set<std::string> own;
    for (const auto& program : programs) {
      EXPECT_TRUE(seen.insert(program->Id).second) << id << " lists " << program->Id << " of another";
      own.insert(program->Id);
      TSongInfoList songs;
      Agent->GetProgramSongs(program->Id, "", songs, "10001");
      ASSERT_FALSE(songs.empty()) << program->Id;
      for (const auto& song : songs) ExpectOnTheSongServer(song->FileUrl, program->Id);
      const auto detail = Get(standin::kTrialSiteServer, path + "program_detail.php?ProgramId=" + program->Id);
      ASSERT_TRUE(detail) << program->Id;
      EXPECT_EQ(detail->status, 200) << program->Id;
      const std::string html = GbkToUtf8(detail->body);
      EXPECT_NE(html.find(GbkToUtf8(program->Name)), std::string::npos) << program->Id;
      EXPECT_NE(html.find(buddy.NickName), std::string::npos) << program->Id;
    }
    EXPECT_FALSE(comments.empty()) << id;
    for (const auto& comment : comments) {
      EXPECT_EQ(own.count(comment->ProgramId), 1u) << id << " " << comment->ProgramId;
      EXPECT_NE(GbkToUtf8(comment->Auther), buddy.NickName) << id << " comments on his own program";
    }
  }
  EXPECT_EQ(seen.count("2001") + seen.count("2003"), 0u);
}

// The personal space lists the programs the tester has as the program editor
// and the my-music page list them (request 120), and his buddies.
TEST_F(TrialSiteTest, ThePersonalSpaceListsTheTestersOwnProgramsAndBuddies) {
  auto& files = Standin->State<standin::TUserFilesState>(standin::kUserFilesModule);
  {
    std::lock_guard<std::mutex> lock(files.Mutex);
    files.Programs.push_back({"2150", "10001", "新做的节目", "", "", "1001", "s1", ""});
  }
  const auto page = Get(standin::kTrialSiteServer, "/space");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  const std::string html = GbkToUtf8(page->body);
  const auto section = [&html](const std::string& title) {
    const size_t from = html.find("<h2>" + title + "</h2>");
    return from == std::string::npos ? std::string() : html.substr(from, html.find("</ul>", from) - from);
  };
  const std::regex item("<li><a [^>]*>([^<]*)</a></li>");
  const auto names = [&item](const std::string& list) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
  };
  std::vector<std::string> own;
  {
    std::lock_guard<std::mutex> lock(files.Mutex);
    for (const auto& program : files.Programs) {
      if (program.OwnerId == "10001") own.push_back(program.Name);
    }
  }
  EXPECT_EQ(names(section("我的节目")), own);
  EXPECT_GE(own.size(), 2u);  // the seeded ones and the new one
  auto& buddies = Standin->State<standin::TBuddiesState>(standin::kBuddiesModule);
  std::vector<std::string> friends;
  {
    std::lock_guard<std::mutex> lock(buddies.Mutex);
    for (const auto& buddy : buddies.Buddies["10001"]) friends.push_back(buddies.Users.at(buddy.UserId).NickName);
  }
  EXPECT_EQ(names(section("好友")), friends);
  EXPECT_FALSE(friends.empty());
}

// The home page's weekly chart fills its panel with songs the player plays.
TEST_F(TrialSiteTest, TheWeeklyChartFillsItsPanel) {
  const auto page = Get(standin::kTrialSiteServer, "/q7v/filefolder/staticfiles/index_right_top.htm");
  ASSERT_TRUE(page);
  const std::string html = GbkToUtf8(page->body);
  const std::regex row("<span class=\"rank\">[0-9]+</span>.*?href=\"http://yoxa:hs:([0-9]+)/\"");
  std::string ids;
  for (std::sregex_iterator it(html.begin(), html.end(), row), end; it != end; ++it) {
    ids += (ids.empty() ? "" : ",") + (*it)[1].str();
  }
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ','), 9) << ids;
  ExpectSongsKnownAndPlayable(ids, "index_right_top");
}

// The stand-in stamps the messages it hands out with its own clock.
TEST_F(TrialSiteTest, MessagesAreStampedWithTheStandinsClock) {
  const auto stamp = [](std::time_t when) { return standin::ServiceTimeText(when); };
  const std::string before = stamp(std::time(nullptr) - 1);
  std::string lastId;
  TReceiveChatInfoList messages;
  Agent->ReceiveChat("10001", lastId, messages);
  const std::string after = stamp(std::time(nullptr) + 1);
  ASSERT_FALSE(messages.empty());
  for (const auto& message : messages) {
    EXPECT_GE(message->Time, before);
    EXPECT_LE(message->Time, after);
  }
}

// "DJ搜索" shows its search box; a nickname or a login name finds its DJ.
TEST_F(TrialSiteTest, TheDJSearchHasItsSearchBoxAndFindsByNicknameAndLoginName) {
  struct TCase {
    const char* Query;
    std::vector<const char*> Found;
    std::vector<const char*> NotFound;
  };
  const TCase cases[] = {
      {"", {"测试用户", "第二位"}, {}},
      {"?qString1=%E7%AC%AC%E4%BA%8C&qString2=", {"第二位"}, {"测试用户"}},
      {"?qString1=&qString2=tester2", {"第二位"}, {"测试用户"}},
      {"?qString1=nobody&qString2=", {"没有找到DJ"}, {"第二位"}},
  };
  for (const TCase& c : cases) {
    const auto page =
        Get(standin::kTrialSiteServer, std::string("/q7v/filefolder/miniweb_v2/dj_search_result.php") + c.Query);
    ASSERT_TRUE(page) << c.Query;
    const std::string html = GbkToUtf8(page->body);
    EXPECT_NE(html.find("<form"), std::string::npos) << c.Query;
    EXPECT_NE(html.find("name=\"qString1\""), std::string::npos) << c.Query;
    EXPECT_NE(html.find("name=\"qString2\""), std::string::npos) << c.Query;
    const std::string results = html.substr(html.find("</form>"));
    for (const char* name : c.Found) EXPECT_NE(results.find(name), std::string::npos) << c.Query << ": " << name;
    for (const char* name : c.NotFound) EXPECT_EQ(results.find(name), std::string::npos) << c.Query << ": " << name;
  }
}

// The client opens detail pages at "http://" + the status reply's profile
// host + the page + the id; the trial's host leads to the site's own pages.
TEST_F(TrialSiteTest, DetailPagesAtTheProfileHostOfTheServerStatusShowTheirSongProgramAndDJ) {
  const std::string host = standin::TrialProfileWebHost(*Standin);
  ASSERT_EQ(host.back(), '/');
  const std::string prefix = "127.0.0.1:" + std::to_string(Standin->Port(standin::kTrialSiteServer));
  ASSERT_EQ(host.rfind(prefix, 0), 0u) << host;
  const std::string path = host.substr(prefix.size());
  for (const char* detail :
       {"song_detail.php?SongId=1101", "program_detail.php?ProgramId=2101", "dj_detail.php?UserId=10002"}) {
    const auto page = Get(standin::kTrialSiteServer, path + detail);
    ASSERT_TRUE(page) << detail;
    EXPECT_EQ(page->status, 200) << detail;
    EXPECT_EQ(GbkToUtf8(page->body).find("没有这"), std::string::npos) << detail << " finds nothing";
  }
}

// What the friends page opens for a buddy who listens to something: the
// station page, or the details of the program his status names, with its songs.
TEST_F(TrialSiteTest, EveryPageThatListeningAlongOpensIsThere) {
  const std::string host = standin::TrialProfileWebHost(*Standin);
  const std::string path = host.substr(host.find('/'));
  std::vector<std::string> pages = {"station_index.htm"};
  for (const auto& [id, user] : Standin->State<standin::TBuddiesState>("buddies").Users) {
    const size_t bar = user.Status.find('|');
    if (user.Status.substr(0, bar) == "1" && user.Status.substr(bar + 1) != "0") {
      pages.push_back("program_detail.php?ProgramId=" + user.Status.substr(bar + 1));
    }
  }
  ASSERT_GT(pages.size(), 1u) << "a buddy listens to a program";
  for (const std::string& page : pages) {
    const auto answer = Get(standin::kTrialSiteServer, path + page);
    ASSERT_TRUE(answer) << page;
    EXPECT_EQ(answer->status, 200) << page;
    const std::string html = GbkToUtf8(answer->body);
    EXPECT_EQ(html.find("没有这"), std::string::npos) << page << " finds nothing";
    if (page.rfind("program_detail", 0) == 0) {
      TSongInfoList songs;
      Agent->GetProgramSongs(page.substr(page.find('=') + 1), "", songs, "10001");
      ASSERT_FALSE(songs.empty()) << page;
      for (const auto& song : songs) EXPECT_NE(html.find(GbkToUtf8(song->Name)), std::string::npos) << page;
    }
  }
}

// "好友档案" and "用户档案" open a user's profile page: every user the service
// knows has one, with his name and the programs he made.
TEST_F(TrialSiteTest, EveryUserHasAProfilePageWithHisNameAndPrograms) {
  const std::vector<standin::TServiceProgram> programs = standin::ServicePrograms();
  for (const auto& [id, user] : Standin->State<standin::TBuddiesState>("buddies").Users) {
    const std::string page = "/q7v/filefolder/miniweb_v2/dj_detail.php?UserId=" + id;
    const auto answer = Get(standin::kTrialSiteServer, page);
    ASSERT_TRUE(answer) << page;
    EXPECT_EQ(answer->status, 200) << page;
    const std::string html = GbkToUtf8(answer->body);
    EXPECT_EQ(html.find("没有这"), std::string::npos) << page << " finds nothing";
    EXPECT_NE(html.find(user.NickName + "的档案"), std::string::npos) << page;
    for (const auto& program : programs) {
      if (program.DJId == id) {
        EXPECT_NE(html.find(program.Name), std::string::npos) << page << " " << program.Id;
      }
    }
  }
}

// "加为好友" stands next to every DJ but the user the page is shown to.
TEST_F(TrialSiteTest, TheDJPagesOfferNoFriendshipWithOneself) {
  for (const std::string viewer : {"10001", "10002"}) {
    Host().OpenSession(viewer);
    for (const std::string page : {"/q7v/filefolder/staticfiles/dj_index.htm", "/q7v/filefolder/staticfiles/dj_hot.htm",
                                   "/q7v/filefolder/miniweb_v2/dj_detail.php?UserId=10001",
                                   "/q7v/filefolder/miniweb_v2/dj_detail.php?UserId=10002"}) {
      const auto answer = Get(standin::kTrialSiteServer, page);
      ASSERT_TRUE(answer) << page;
      const std::string html = GbkToUtf8(answer->body);
      EXPECT_EQ(html.find("http://yoxa:af:" + viewer + "\""), std::string::npos) << viewer << " " << page;
      if (page.find("dj_detail") == std::string::npos || page.find(viewer) == std::string::npos) {
        EXPECT_NE(html.find("http://yoxa:af:"), std::string::npos) << viewer << " " << page;
      }
    }
  }
}

}  // namespace
}  // namespace yoxa::test
