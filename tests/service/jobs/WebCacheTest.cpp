#include "service/jobs/WebCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/Errors.h"
#include "service/SharedUtils.h"
#include "tests/KillLoop.h"
#include "tests/service/jobs/DownloadTestSupport.h"
#include "tools/standin/Pictures.h"

namespace yoxa {
namespace {

class WebCacheTest : public test::TDownloadStandinTest {
 protected:
  void SetUp() override {
    TDownloadStandinTest::SetUp();
    Cache = std::make_unique<TWebCache>();
    Cache->SetCacheFolder((Temp / "MiniWebCache").string());
    // The clock reads the member on each call, so a test moves the cache's time just by assigning
    // Now.
    Cache->SetClock([this] { return Now; });
  }
  void TearDown() override {
    Cache.reset();
    TDownloadStandinTest::TearDown();
  }
  std::string Page(const std::string& name) const { return Url("cache-pages", "/cache/" + name); }
  // Counts the logged requests whose path matches exactly; tests use it to prove that something
  // was fetched once, or not at all.
  size_t Requests(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : Standin->Log().ForServer("cache-pages")) count += request.Path == path ? 1 : 0;
    return count;
  }
  // Waits until the entry's save has ended.
  bool Saved(const std::string& address) {
    return test::WaitUntil([&] {
      const TCacheInfo* entry = Cache->FindEntry(address);
      // An entry without a saver counts as saved too, because a sweep frees idle savers. An
      // address without an entry does not, and the wait then runs out.
      return entry && (!entry->Saver || !entry->Saver->Busy());
    });
  }
  // Reads the copy of the Address member, so a test has to set Address before calling it.
  std::string Saved() const { return ReadWholeFile(Cache->LocalPageFile(Address)); }

  // A fixed time that moves only when a test moves it. Files on disk still get real write times,
  // so a test that compares file ages must first set Now from the real clock.
  std::chrono::system_clock::time_point Now = std::chrono::system_clock::time_point(std::chrono::hours(500000));
  std::unique_ptr<TWebCache> Cache;
  std::string Address;
};

TEST_F(WebCacheTest, APageNotCachedYetIsItsOwnAddressAndStoresNothing) {
  Address = Page("page.htm");
  std::string result;
  Cache->GetPageUrl(Address, result);
  EXPECT_EQ(result, Address);
  EXPECT_EQ(Cache->CachedPageFile(Address), "");
  EXPECT_EQ(Cache->FindEntry(Address), nullptr);
  EXPECT_EQ(Standin->Log().Count(), 0u);
}

TEST_F(WebCacheTest, APageIsSavedWithItsResourcesAndItsLinksMadeAbsolute) {
  Address = Page("page.htm");
  Cache->Store(Address, nullptr);
  ASSERT_TRUE(Saved(Address));
  const std::string page = Saved();
  // The reference lives only as long as the entry keeps its saver; a Sweep here would free it.
  const TBrowserSaver& saver = *Cache->FindEntry(Address)->Saver;
  const std::string prefix = saver.RelativePrefix();
  // Two references to one picture: fetched once, both point at one local file.
  EXPECT_EQ(Requests("/cache/pic.jpg"), 1u);
  std::vector<const THttpImage*> picture;
  for (const auto& image : saver.Resources()) {
    if (image.Reference == "pic.jpg") picture.push_back(&image);
  }
  ASSERT_EQ(picture.size(), 2u);
  EXPECT_EQ(picture[0]->LocalFile, picture[1]->LocalFile);
  const std::string local = picture[0]->Replacement;
  EXPECT_EQ(local.rfind(prefix, 0), 0u);
  EXPECT_NE(page.find("<img src=\"" + local + "\"><img src=\"" + local + "\">"), std::string::npos) << page;
  // Bytes 1 to 3 of a PNG signature, after its non-text first byte. The content is a PNG although
  // the reference ends in .jpg.
  EXPECT_EQ(ReadWholeFile(picture[0]->LocalFile).substr(1, 3), "PNG");
  // The style sheet and the script are kept too.
  EXPECT_NE(page.find("href=\"" + prefix), std::string::npos) << page;
  EXPECT_NE(page.find("src='" + prefix), std::string::npos) << page;
  // An empty picture and one that cannot be fetched keep their absolute addresses.
  EXPECT_NE(page.find("src=\"" + Page("empty.gif") + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("src=\"http://127.0.0.1:1/gone.jpg\""), std::string::npos) << page;
  // Links become absolute against the page's folder.
  EXPECT_NE(page.find("href=\"" + Page("next.php") + "?id=1\""), std::string::npos) << page;
  EXPECT_NE(page.find("href='" + Page("other.htm") + "'"), std::string::npos) << page;
  // Nothing may stay behind in the temp folder once the save has ended.
  EXPECT_TRUE(std::filesystem::is_empty(saver.TempFolder()));
  // Now the view opens the copy.
  EXPECT_EQ(Cache->CachedPageFile(Address), Cache->LocalPageFile(Address));
}

TEST_F(WebCacheTest, APageWithoutResourcesIsWrittenAtOnce) {
  Address = Page("links.htm");
  // Covers both quote styles and an address that is already absolute, which must come through
  // unchanged.
  const std::string shown = "<a href=\"list.php\">l</a><a href='about.htm'>a</a><a href=\"http://x/y.html\">y</a>";
  Cache->Store(Address, &shown);
  // Written before Store returns: nothing to fetch.
  EXPECT_FALSE(Cache->FindEntry(Address)->Saver->Busy());
  EXPECT_EQ(Saved(), "<a href=\"" + Page("list.php") + "\">l</a><a href='" + Page("about.htm") +
                         "'>a</a><a href=\"http://x/y.html\">y</a>");
  // The text was handed in, so not even the page itself is requested.
  EXPECT_EQ(Standin->Log().Count(), 0u);
}

TEST(PageReferenceTest, ReferencesResolveAgainstThePagesHostAndFolder) {
  const std::string base = "http://127.0.0.1:8080/q7v/staticfiles/";
  struct TCase {
    const char* Reference;
    const char* Address;
  };
  // A leading slash replaces the whole path, two slashes also replace the host, and a full address
  // in any letter case stays as it is. Dot segments are resolved: in "/a/./b/../c.htm" the "." is
  // dropped and ".." cancels "b", which gives "/a/c.htm". More ".." than there are folders stop at
  // the host's root, so "../../../../top.php" ends as "/top.php".
  const std::vector<TCase> cases = {
      {"list.php", "http://127.0.0.1:8080/q7v/staticfiles/list.php"},
      {"sub/list.php", "http://127.0.0.1:8080/q7v/staticfiles/sub/list.php"},
      {"/q7v/filefolder/miniweb_v2/program_detail.php",
       "http://127.0.0.1:8080/q7v/filefolder/miniweb_v2/program_detail.php"},
      {"/a/./b/../c.htm", "http://127.0.0.1:8080/a/c.htm"},
      {"./next.htm", "http://127.0.0.1:8080/q7v/staticfiles/next.htm"},
      {"../up.php", "http://127.0.0.1:8080/q7v/up.php"},
      {"../../../../top.php", "http://127.0.0.1:8080/top.php"},
      {"//pictures.example/x.jpg", "http://pictures.example/x.jpg"},
      {"HTTP://other/x.jpg", "HTTP://other/x.jpg"},
      {"https://other/x.css", "https://other/x.css"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePageReference(base, c.Reference), c.Address) << c.Reference;
  // A page shown from a file has no host: the plain rule only.
  EXPECT_EQ(ResolvePageReference("folder/", "/x.php"), "folder//x.php");
}

TEST_F(WebCacheTest, RootRelativeLinksOfASavedPageNameThePagesHost) {
  Address = Url("cache-pages", "/q7v/staticfiles/guide.htm");
  // The query stays behind the resolved path, and ".." climbs from /q7v/staticfiles/ to /q7v/.
  const std::string shown = "<a href=\"/q7v/filefolder/detail.php?id=1\">d</a><a href='../up.htm'>u</a>";
  Cache->Store(Address, &shown);
  EXPECT_EQ(Saved(), "<a href=\"" + Url("cache-pages", "/q7v/filefolder/detail.php") + "?id=1\">d</a><a href='" +
                         Url("cache-pages", "/q7v/up.htm") + "'>u</a>");
}

TEST_F(WebCacheTest, TheSweepRemovesWhatNoPageRefersTo) {
  namespace fs = std::filesystem;
  Address = Page("page.htm");
  Cache->Store(Address, nullptr);
  ASSERT_TRUE(Saved(Address));
  const fs::path folder = Cache->CacheFolder();
  const fs::path resources = Cache->FindEntry(Address)->Saver->ResourceFolder();
  // What earlier runs left: a page of an address no longer shown (old and
  // young), its pictures, a folder without its page, and a picture of an
  // earlier save of the page still shown.
  const auto write = [](const fs::path& file) { WriteFileAtomically(file.string(), "x"); };
  write(folder / "gone~1.htm");
  ForceDirectories(folder / "gone~1");
  write(folder / "gone~1" / "1-0-1.jpg");
  write(folder / "young~2.htm");
  ForceDirectories(folder / "lonely~3");
  write(folder / "lonely~3" / "2-0-2.jpg");
  write(resources / "9-9-9.jpg");
  const auto realNow = std::chrono::system_clock::now();
  // Files written just now are MaxAge + 60 seconds old by this clock and so past the limit.
  // young~2.htm is stamped 120 seconds later, which makes it MaxAge - 60 old and still young
  // enough to stay.
  Now = realNow + std::chrono::seconds(Cache->MaxAge + 60);
  fs::last_write_time(folder / "young~2.htm", std::chrono::file_clock::from_sys(realNow + std::chrono::seconds(120)));
  // Counted before the sweep, so it includes the stray picture and the temp folder.
  const size_t picturesBefore = static_cast<size_t>(std::distance(fs::directory_iterator(resources), {}));

  Cache->RemoveUnreferencedFiles();
  // An old page without an entry goes together with the folder of its pictures; the young one
  // below stays although no entry knows it either.
  EXPECT_FALSE(fs::exists(folder / "gone~1.htm"));
  EXPECT_FALSE(fs::exists(folder / "gone~1"));
  EXPECT_FALSE(fs::exists(folder / "lonely~3"));
  EXPECT_FALSE(fs::exists(resources / "9-9-9.jpg"));
  EXPECT_TRUE(fs::exists(folder / "young~2.htm"));
  // The page still shown keeps its copy and every picture it names.
  const std::string page = Saved();
  // The shown page's file is as old as gone~1.htm, but its entry protects it.
  EXPECT_EQ(Cache->CachedPageFile(Address), Cache->LocalPageFile(Address));
  size_t named = 0;
  // Whatever is left in the folder must be named in the page text, so a leftover temp folder would
  // fail here as well.
  for (const auto& file : fs::directory_iterator(resources)) {
    EXPECT_NE(page.find(file.path().filename().string()), std::string::npos) << file.path();
    named += 1;
  }
  EXPECT_EQ(named + 2, picturesBefore);  // the stray picture and the empty temp folder
}

TEST_F(WebCacheTest, AnEmptyPageTextStoresNothingAndKeepsTheOldCopy) {
  Address = Page("links.htm");
  const std::string empty;
  // Empty text is ignored without an error, and it does not make the cache fetch the page instead.
  EXPECT_NO_THROW(Cache->Store(Address, &empty));
  EXPECT_EQ(Cache->CachedPageFile(Address), "");

  const std::string shown = "<p>kept</p>";
  Cache->Store(Address, &shown);
  // Moves past the maximum age, so the empty text is refused for being empty and not because the
  // copy is still fresh.
  Now += std::chrono::hours(2);
  EXPECT_NO_THROW(Cache->Store(Address, &empty));
  EXPECT_EQ(Saved(), shown);
}

TEST_F(WebCacheTest, APageIsStoredOnceWithinTheMaximumAge) {
  Address = Page("links.htm");
  struct TStep {
    int SecondsLater;
    bool StoredAgain;
  };
  // The age counts from the last store, not from the first: 3599 is one second too early, 3600
  // stores again, and 3601 is then only one second after that new store.
  const std::vector<TStep> steps = {{0, true}, {1, false}, {3599, false}, {3600, true}, {3601, false}};
  const auto start = Now;
  std::string shown = "<p>0</p>";
  for (const auto& step : steps) {
    Now = start + std::chrono::seconds(step.SecondsLater);
    // Each step has its own text without any reference, so it is saved unchanged and comparing it
    // with the file tells whether this step was stored.
    shown = "<p>" + std::to_string(step.SecondsLater) + "</p>";
    const std::string before = Cache->FindEntry(Address) ? Saved() : std::string();
    Cache->Store(Address, &shown);
    EXPECT_EQ(Saved() == shown, step.StoredAgain) << step.SecondsLater;
    if (!step.StoredAgain) {
      EXPECT_EQ(Saved(), before) << step.SecondsLater;
    }
  }
}

// The pages differ by who is logged in: after a guest, the next account of
// the run is shown the page itself and keeps its own copy, within the hour.
TEST_F(WebCacheTest, ALoginAsAnotherAccountIsNotShownThePreviousAccountsCopy) {
  Address = Page("links.htm");
  std::string result;
  Cache->SetAccount("guest");
  const std::string guestView = "<p>测试用户 加为好友</p>";
  Cache->Store(Address, &guestView);
  Cache->GetPageUrl(Address, result);
  EXPECT_EQ(result, Cache->LocalPageFile(Address));

  // Only ten seconds pass, so the guest's copy is still fresh by age; the change of account alone
  // has to keep it from being handed out.
  Now += std::chrono::seconds(10);
  Cache->SetAccount("10001");
  Cache->GetPageUrl(Address, result);
  EXPECT_EQ(result, Address) << "the guest's copy was handed out";
  // The page this account's view then shows is kept as its own copy.
  Now += std::chrono::seconds(10);
  const std::string ownView = "<p>测试用户</p>";
  Cache->Store(Address, &ownView);
  Cache->GetPageUrl(Address, result);
  EXPECT_EQ(result, Cache->LocalPageFile(Address));
  EXPECT_EQ(Saved(), ownView);
  // Within the hour the copy stays this account's.
  const std::string later = "<p>later</p>";
  // The account's own copy was stored at this same clock time, so this newer text is not due and
  // must be ignored.
  Cache->Store(Address, &later);
  EXPECT_EQ(Saved(), ownView);
}

// The next run's cache (a new object on the same folder) knows whose copy it
// holds: only the account it was saved for is handed it; a copy that nothing
// vouches for (of an older version, or torn from its record) goes to nobody.
TEST_F(WebCacheTest, ACopyOfAnEarlierRunIsHandedOnlyToTheAccountItWasSavedFor) {
  Address = Page("links.htm");
  Cache->SetAccount("guest");
  const std::string guestView = "<p>测试用户 加为好友</p>";
  Cache->Store(Address, &guestView);
  const std::string file = Cache->LocalPageFile(Address);
  // Replaces the fixture's cache with a new one on the same folder, so no entry is left in memory
  // and the answer rests on the files alone.
  const auto nextRun = [&](const std::string& account) {
    Cache = std::make_unique<TWebCache>();
    Cache->SetCacheFolder((Temp / "MiniWebCache").string());
    Cache->SetClock([this] { return Now; });
    Cache->SetAccount(account);
    std::string result;
    Cache->GetPageUrl(Address, result);
    return result;
  };
  EXPECT_EQ(nextRun("10001"), Address) << "the guest's copy was handed to another account";
  EXPECT_EQ(nextRun("guest"), file);
  // Changes the page behind the back of its record, which still describes the guest's text.
  WriteFileAtomically(file, "<p>another version</p>");
  EXPECT_EQ(nextRun("guest"), Address) << "a copy its record does not vouch for was handed out";
  // The reverse case: the page has its right text again, but the record beside it is gone.
  std::filesystem::remove(file + ".account");
  WriteFileAtomically(file, guestView);
  EXPECT_EQ(nextRun("guest"), Address) << "a copy without a record was handed out";
}

TEST_F(WebCacheTest, TheSweepFreesIdleSaversAndRefreshesDuePages) {
  Address = Page("links.htm");
  const std::string shown = "<p>old</p>";
  Cache->Store(Address, &shown);
  // The entry is not due yet, so this sweep only frees the idle saver and requests nothing.
  Cache->Sweep();
  EXPECT_EQ(Cache->FindEntry(Address)->Saver, nullptr);
  EXPECT_EQ(Requests("/cache/links.htm"), 0u);
  Now += std::chrono::seconds(3600);
  Cache->Sweep();
  ASSERT_TRUE(Saved(Address));
  EXPECT_EQ(Requests("/cache/links.htm"), 1u);
  // "list.php" occurs in the server's page but not in the stored "<p>old</p>", so the copy was
  // really replaced.
  EXPECT_NE(Saved().find("list.php"), std::string::npos);
  // A refresh through GetPageUrl when due.
  Now += std::chrono::seconds(3600);
  std::string result;
  // A due page is still answered with the local copy, and the request for the new version goes out
  // as well.
  Cache->GetPageUrl(Address, result);
  EXPECT_EQ(result, Cache->LocalPageFile(Address));
  ASSERT_TRUE(Saved(Address));
  EXPECT_EQ(Requests("/cache/links.htm"), 2u);
}

TEST_F(WebCacheTest, AFailedFetchLeavesTheOldCopy) {
  Address = "http://127.0.0.1:1/cache/page.htm";
  const std::string shown = "<p>kept</p>";
  Cache->Store(Address, &shown);
  // Makes the entry due. Without this the second Store would be skipped for age and the failing
  // fetch never tried.
  Now += std::chrono::seconds(3600);
  Cache->Store(Address, nullptr);
  ASSERT_TRUE(Saved(Address));
  EXPECT_EQ(Saved(), shown);
}

TEST_F(WebCacheTest, LocalFilesAreSafeNamesInsideTheFolderOnePerAddress) {
  // Two pages that differ only in their folder, a name that is "..", an empty name after the last
  // slash, an address without a slash, and a name of 300 characters.
  const std::vector<std::string> addresses = {"http://a/x/index.php", "http://a/y/index.php",
                                              "http://a/..",          "http://a/x/",
                                              "noslash.htm",          "http://a/" + std::string(300, 'q')};
  std::vector<std::string> files;
  for (const auto& address : addresses) {
    const std::filesystem::path file = Cache->LocalPageFile(address);
    EXPECT_EQ(WithTrailingSlash(file.parent_path().string()), Cache->CacheFolder()) << address;
    EXPECT_LE(file.filename().string().size(), kMaxAddressFileNameBytes) << address;
    EXPECT_NE(file.filename().string(), "..") << address;
    files.push_back(file.string());
  }
  // std::unique only drops equal neighbours, so the names are sorted first; two addresses sharing
  // a file would then show up.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::unique(files.begin(), files.end()), files.end());
}

TEST(UserWebCacheTest, TheCacheLivesInTheUsersCacheFolder) {
  test::TTempFolder home;
  {
    test::TScopedEnv cache{"XDG_CACHE_HOME", (home / "cache").string()};
    EXPECT_EQ(UserWebCacheFolder(), (home / "cache").string() + "/YoxaMusicNetwork/MiniWebCache/");
  }
  // With XDG_CACHE_HOME unset the folder falls back to .cache below HOME.
  test::TScopedEnv noCache{"XDG_CACHE_HOME", std::nullopt};
  test::TScopedEnv user{"HOME", home.File("user")};
  EXPECT_EQ(UserWebCacheFolder(), home.File("user") + "/.cache/YoxaMusicNetwork/MiniWebCache/");
}

TEST(BrowserSaverTest, SavingWithNeitherTextNorAddressFails) {
  test::TTempFolder temp;
  TBrowserSaver saver;
  try {
    // Neither LoadHtml nor SetPageUrl was called, so there is no text and nowhere to fetch it
    // from.
    saver.SaveTo(temp.File("page.htm"));
    ADD_FAILURE() << "nothing was saved without an error";
  } catch (const EYoxaError& error) {
    EXPECT_STREQ(error.what(), "Can't save, here nothing");
  }
  EXPECT_FALSE(saver.Busy());
}

TEST(BrowserSaverTest, AddressesAndFoldersFollowThePage) {
  test::TTempFolder temp;
  TBrowserSaver saver;
  saver.SetPageUrl("http://h/dir/page.htm");
  // The base is the page address cut after its last slash. A base set by hand is taken as a folder
  // and gets a slash added instead: "/other" becomes "/other/".
  EXPECT_EQ(saver.BaseUrl(), "http://h/dir/");
  saver.SetBaseUrl("http://127.0.0.1:1/other");
  EXPECT_EQ(saver.BaseUrl(), "http://127.0.0.1:1/other/");
  // The title's quote is not closed before the next tag, and the picture's name holds a blank;
  // neither may be taken for a file to fetch, so the text is saved unchanged.
  const std::string text = "<p title=\"see <b>c.css</b></p><img src=\"x y.jpg\">";
  ASSERT_TRUE(saver.LoadHtml(text));
  saver.SaveTo(temp.File("page~1.htm"));
  // The folder takes the page's file name without its extension.
  EXPECT_EQ(saver.ResourceFolder(), temp.File("page~1") + "/");
  EXPECT_EQ(saver.TempFolder(), temp.File("page~1") + "/temp/");
  EXPECT_EQ(saver.RelativePrefix(), "page~1/");
  // Text that runs across markup or blanks is no reference.
  EXPECT_EQ(saver.ResourceCount(), 0);
  EXPECT_FALSE(saver.Busy());
  EXPECT_EQ(ReadWholeFile(temp / "page~1.htm"), text);
  // One byte over the limit is refused with false, not with an exception.
  EXPECT_FALSE(saver.LoadHtml(std::string(kMaxCachedPageBytes + 1, 'x')));
}

constexpr const char* kPageWriterEnv = "YOXA_TEST_PAGE_WRITER";

// One of two versions of a page, each naming its own picture at the same place.
std::string PageVersion(int version) {
  // Both versions have the same length and the same layout, so a mixture would still look like a
  // page; only the picture's bytes give it away.
  return version % 2 == 0 ? "<p>0</p><img src=\"pic.jpg\">" : "<p>1</p><img src=\"p01.jpg\">";
}

// Runs only as the copy the kill test below starts: saves the two versions of
// a page in turn until it is killed.
TEST(WebCacheKilledWriter, SavesAPageUntilKilled) {
  const char* folder = std::getenv(kPageWriterEnv);
  if (folder == nullptr) GTEST_SKIP() << "only as the copy the kill test starts";
  TBrowserSaver saver;
  for (int i = 0;; ++i) {
    // Signals only in the second round, when a complete first version is on disk and each further
    // save replaces an existing page.
    if (i == 1) test::KillLoopWritesStart();
    // Clears the page address, so the text comes from LoadHtml and its references resolve against
    // the base address handed over in the environment.
    saver.SetPageUrl(std::string());
    saver.SetBaseUrl(std::getenv("YOXA_TEST_PAGE_BASE"));
    ASSERT_TRUE(saver.LoadHtml(PageVersion(i)));
    saver.SaveTo(std::string(folder) + "/page.htm");
    // The pictures have to arrive before the same saver is loaded with the other version.
    ASSERT_TRUE(test::WaitUntil([&] { return !saver.Busy(); }));
  }
}

// A kill at any moment of the saves leaves one version of the page whole: the
// page names the picture of its own version.
TEST_F(WebCacheTest, AKillLeavesOneVersionOfAPageWhole) {
  const std::filesystem::path folder = Temp / "killed";
  ForceDirectories(folder);
  // Indexed by version: pic.jpg belongs to 0 and p01.jpg to 1. The different sizes make their
  // bytes differ.
  const std::string pictures[] = {standin::MakeTestPicture(16, 16), standin::MakeTestPicture(64, 64)};
  int seen = 0;
  test::KillWriterAtRandomMoments(
      "WebCacheKilledWriter.SavesAPageUntilKilled",
      {{kPageWriterEnv, folder.string()}, {"YOXA_TEST_PAGE_BASE", Page("")}}, 40, 30000, [&](int round) {
        SCOPED_TRACE(round);
        const auto page = TryReadWholeFile(folder / "page.htm");
        // A kill before the first page was written is no failure; it is just not counted in seen.
        if (!page) return;
        const size_t from = page->find("src=\"");
        ASSERT_NE(from, std::string::npos) << *page;
        // The 5 skips src=" itself. With from at 13 the name starts at 18 and runs up to the
        // closing quote.
        const size_t end = page->find('"', from + 5);
        const std::string named = page->substr(from + 5, end - from - 5);
        const int version = page->rfind("<p>1</p>", 0) == 0 ? 1 : 0;
        // A missing picture fails too, since an absent file never equals the expected bytes. So
        // does a page that still names the absolute address.
        EXPECT_EQ(TryReadWholeFile(folder / named), pictures[version]) << "version " << version << " names " << named;
        ++seen;
      });
  // Without this the test would pass even if every round had returned early for want of a page.
  EXPECT_GT(seen, 0) << "no kill came after a first page was written";
}

}  // namespace
}  // namespace yoxa
