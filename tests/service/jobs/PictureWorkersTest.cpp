#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/SharedUtils.h"
#include "service/jobs/DownPicTool.h"
#include "service/transport/CommAgent.h"
#include "tests/service/jobs/DownloadTestSupport.h"
#include "tools/standin/Pictures.h"

namespace yoxa {
namespace {

// Self-freeing workers may still finish a poll after their test: their agent
// lives as long as the program.
THttpCommAgent& SharedAgent() {
  static THttpCommAgent agent;
  return agent;
}

class PictureWorkersTest : public test::TDownloadStandinTest {
 protected:
  void SetUp() override {
    TDownloadStandinTest::SetUp();
    std::filesystem::create_directories(Data);
    Settings.DataFolder = Data.string();
  }
  // The size becomes part of the path: Picture("p1.png", 40) asks for /pic/40x40/p1.png.
  std::string Picture(const std::string& name, int side = 16) const {
    return Url("pictures", "/pic/" + std::to_string(side) + "x" + std::to_string(side) + "/" + name);
  }
  // True when no temporary file is left. is_empty throws on a missing folder, so this relies on
  // SetUp having created it.
  bool DataFolderEmpty() const { return std::filesystem::is_empty(Data); }

  // Temp belongs to the base class, so it is already built when this initializer runs.
  std::filesystem::path Data = Temp / "Data";
  TPicToolSettings Settings;
};

TEST_F(PictureWorkersTest, AProgramPictureArrivesScaledOnTheUiThread) {
  TProgramInfo program;
  program.PictureUrl = Picture("p1.png", 40);
  program.Picture = NewPicture();
  TDownProgramPicTool worker(true, &SharedAgent(), Settings);
  int events = 0;
  bool onUiThread = false;
  worker.OnPicture = [&](TProgramInfo& record) {
    EXPECT_EQ(&record, &program);
    onUiThread = IsMainThread();
    events += 1;
  };
  // The same program twice: both download, the second repaints the same picture.
  worker.AddProgram(program);
  worker.AddProgram(program);
  worker.Start();
  // The handler runs on the thread that waits here, so the plain counter and flag need no lock.
  ASSERT_TRUE(test::WaitUntil([&] { return events == 2; }));
  EXPECT_TRUE(onUiThread);
  EXPECT_EQ(program.Picture->Width(), 88);
  EXPECT_EQ(program.Picture->Height(), 88);
  EXPECT_TRUE(DataFolderEmpty());
}

TEST_F(PictureWorkersTest, AFullRingKeepsItsSizeAndReportsTheDroppedJobs) {
  std::vector<TProgramInfo> programs(501);
  TDownProgramPicTool programWorker(true, &SharedAgent(), Settings);
  int queued = 0;
  // The worker has not been started, so nothing leaves the ring while it fills: of 501 programs,
  // 500 are taken and the last gets false.
  for (auto& program : programs) queued += programWorker.AddProgram(program) ? 1 : 0;
  EXPECT_EQ(queued, 500);
  EXPECT_EQ(programWorker.QueuedCount(), 500u);

  auto* userWorker = new TDownUserPicTool(true, Settings);
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(userWorker->AddUser("u" + std::to_string(i), "http://127.0.0.1:1/u.png"));
  EXPECT_FALSE(userWorker->AddUser("u200", "http://127.0.0.1:1/u.png"));
  EXPECT_EQ(userWorker->QueuedCount(), 200u);
  userWorker->Start();
  userWorker->Terminate();  // frees itself
}

TEST_F(PictureWorkersTest, FailedPicturesRaiseNothingAndLeaveNoTemporaryFile) {
  TDownProgramPicTool worker(true, &SharedAgent(), Settings);
  std::vector<std::string> raised;
  worker.OnPicture = [&](TProgramInfo& record) { raised.push_back(record.Id); };
  const std::vector<std::pair<std::string, std::string>> addresses = {
      {"unreachable", "http://127.0.0.1:1/pic/a.png"},
      {"missing", Url("pictures", "/pic/none.png")},
      {"empty", Url("pictures", "/pic/empty.jpg")},
      {"broken", Url("pictures", "/pic/broken.jpg")},
      {"no address", ""},
      {"good", Picture("good.png")},
  };
  std::vector<TProgramInfo> programs(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    programs[i].Id = addresses[i].first;
    programs[i].PictureUrl = addresses[i].second;
    programs[i].Picture = NewPicture();
    worker.AddProgram(programs[i]);
  }
  worker.Start();
  // The good picture is queued last, so once its event arrives the five before it have had their
  // turn, and an event from one of them would show in the list.
  ASSERT_TRUE(test::WaitUntil([&] { return !raised.empty(); }));
  EXPECT_EQ(raised, std::vector<std::string>{"good"});
  // Stops before the last entry: of the six programs, indexes 0 to 4 must have stayed empty, and
  // index 5 is the good one.
  for (size_t i = 0; i + 1 < programs.size(); ++i) EXPECT_TRUE(programs[i].Picture->Empty()) << programs[i].Id;
  EXPECT_TRUE(DataFolderEmpty());
}

TEST_F(PictureWorkersTest, ClearDuringADownloadRaisesNoEventForTheOldSong) {
  auto& pictures = Standin->State<standin::TPicturesState>("pictures");
  TSongInfo held;
  held.Id = "held";
  held.PictureUrl = Url("pictures", "/pic/gate/held.png");
  held.Picture = NewPicture();
  TSongInfo next;
  next.Id = "next";
  next.PictureUrl = Picture("next.png", 30);
  next.Picture = NewPicture();
  std::vector<std::string> raised;

  auto* worker = new TDownSongPicTool(true, &SharedAgent(), Settings);
  worker->OnPicture = [&](TSongInfo& song) { raised.push_back(song.Id); };
  worker->AddSong(held);
  worker->Start();
  // Clear has to meet a download in progress, so the test goes on only when the held request is
  // waiting at the server's gate.
  ASSERT_TRUE(pictures.WaitForGate(std::chrono::seconds(20)));
  worker->Clear();
  EXPECT_EQ(worker->QueuedCount(), 0u);
  // Queued before the gate opens, so the old download ends with a new job already waiting. The
  // event for this song then shows that the worker carried on after the cleared one.
  worker->AddSong(next);
  pictures.Release();
  ASSERT_TRUE(test::WaitUntil([&] { return !raised.empty(); }));
  EXPECT_EQ(raised, std::vector<std::string>{"next"});
  EXPECT_TRUE(held.Picture->Empty());
  // Natural size.
  EXPECT_EQ(next.Picture->Width(), 30);
  worker->Terminate();  // frees itself
}

TEST_F(PictureWorkersTest, AUserPictureComesWithItsIdAt120By120) {
  auto* worker = new TDownUserPicTool(true, Settings);
  std::vector<std::pair<std::string, int>> raised;
  worker->OnPicture = [&](const std::string& userId, const TPicture& picture) {
    // Packs both sides into one number: 120 by 120 gives 120 * 1000 + 120 = 120120.
    raised.emplace_back(userId, picture.Width() * 1000 + picture.Height());
  };
  // The user without an id goes first, so by the time u7 arrives an event for the empty id would
  // already be in the list.
  worker->AddUser("", Picture("nobody.png"));
  worker->AddUser("u7", Picture("u7.png", 50));
  worker->Start();
  ASSERT_TRUE(test::WaitUntil([&] { return !raised.empty(); }));
  EXPECT_EQ(raised, (std::vector<std::pair<std::string, int>>{{"u7", 120120}}));
  worker->Terminate();
}

TEST_F(PictureWorkersTest, TemporaryFilesAreSafeNamesInTheDataFolderOnePerAddress) {
  TDownProgramPicTool worker(true, &SharedAgent(), Settings);
  // Covers equal tails under different folders, an address without a slash, a tail of only dots,
  // an empty tail, one of 404 characters and one with backslashes. Only the names are computed;
  // the worker is never started, so nothing is fetched.
  const std::vector<std::string> addresses = {
      "http://h/a/pic.jpg", "http://h/b/pic.jpg", "pic.jpg",
      "http://h/..",        "http://h/x/",        "http://h/" + std::string(400, 'n') + ".gif",
      "..\\..\\evil.jpg",
  };
  std::vector<std::string> names;
  for (const auto& address : addresses) {
    const std::filesystem::path file = worker.PictureCachePath(address);
    EXPECT_EQ(file.parent_path(), Data) << address;
    const std::string name = file.filename().string();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(name.rfind("pr", 0), 0u) << address;
    EXPECT_LE(name.size(), kMaxAddressFileNameBytes) << address;
    EXPECT_EQ(name.find(".."), std::string::npos) << address;
    EXPECT_EQ(name.find('\\'), std::string::npos) << address;
    names.push_back(name);
  }
  // The reader goes by the extension for GIF pictures.
  EXPECT_TRUE(names[5].ends_with(".gif"));
  // An address without '/' is the whole tail.
  EXPECT_EQ(names[2].rfind("prpic", 0), 0u);
  // unique finds only neighbouring duplicates, hence the sort. It also reorders the names, so the
  // checks by index have to come before it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "two addresses share one file";
}

}  // namespace
}  // namespace yoxa
