// The stand-in's site of the trial run as the client meets it: every page it
// links is there, and every command link names songs, programs and a station
// that the request host describes and whose songs the song servers hold.
#include <httplib.h>

#include <deque>
#include <regex>
#include <set>

#include "platform/TextCodec.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/Login.h"
#include "tools/standin/SongServers.h"
#include "tools/standin/TrialSite.h"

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

TEST_F(TrialSiteTest, PagesOfUnknownNamesAndDetailsOfUnknownIdsSayWhatIsMissing) {
  EXPECT_EQ(Get(standin::kTrialSiteServer, "/q7v/filefolder/staticfiles/nosuchpage.htm")->status, 404);
  EXPECT_EQ(Get(standin::kTrialSiteServer, "/news/99.htm")->status, 404);
  const auto detail = Get(standin::kTrialSiteServer, "/q7v/filefolder/miniweb_v2/program_detail.php?ProgramId=9");
  ASSERT_TRUE(detail);
  EXPECT_NE(GbkToUtf8(detail->body).find("没有这个节目"), std::string::npos);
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

}  // namespace
}  // namespace yoxa::test
