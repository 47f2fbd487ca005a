#include <gtest/gtest.h>

#include <atomic>

#include "service/jobs/DownLoad.h"
#include "tests/audio/NginxSongServer.h"
#include "tests/audio/SongServerFixture.h"
#include "tools/standin/MediaServer.h"

namespace yoxa {
namespace {

class DownLoadTest : public test::SongServerFixture {
 protected:
  std::unique_ptr<TDownLoad> Start(const std::string& path, const std::string& saveFile = {}) {
    return StartUrl(Url(path), saveFile);
  }
  std::unique_ptr<TDownLoad> StartUrl(const std::string& url, const std::string& saveFile = {}) {
    // The download works on the fixture's own variables and its notice captures the fixture, so it
    // has to be destroyed before them. The tests do this by keeping it in a local variable.
    return std::make_unique<TDownLoad>(Stream, url, Position, Total, ErrorText, saveFile, [this] { Notices += 1; });
  }
  // The whole song arrived and the variables say so.
  void ExpectWholeSong(const std::string& url) {
    const std::string song = test::ReadBytes(test::SongsFolder() / "tone.mp3");
    // The fixture's variables are shared by all downloads of a test. Without this reset, the
    // notice of the previous song would end the wait below at once.
    Stream.Clear();
    Notices = 0;
    auto download = StartUrl(url);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next address.
    ASSERT_TRUE(test::WaitUntil([&] { return Notices == 1; })) << url;
    EXPECT_EQ(Stream.Snapshot(), song) << url;
    EXPECT_EQ(Total, static_cast<int32_t>(song.size())) << url;
    EXPECT_EQ(Position, Total.load()) << url;
    EXPECT_TRUE(ErrorText.Empty()) << url;
  }
  TSharedMemoryStream Stream;
  // -5 is neither a size nor the 0 of a failed transfer, so a download that never wrote its
  // results cannot pass by chance.
  std::atomic<int32_t> Position{-5};
  std::atomic<int32_t> Total{-5};
  TSharedText ErrorText;
  std::atomic<int> Notices{0};
};

TEST_F(DownLoadTest, FetchesTheWholeSongAndReportsTheEndOnTheUiThread) {
  const std::string song = test::ReadBytes(test::SongsFolder() / "tone.mp3");
  const auto copy = Folder / "copy.mp3";
  // All three rounds save to the same path, so the second and third also show that an existing
  // copy is replaced.
  for (const std::string path : {"tone.mp3", "nosize/tone.mp3", "throttle/400000/tone.mp3"}) {
    Stream.Clear();
    Notices = 0;
    auto download = Start(path, copy.string());
    ASSERT_TRUE(test::WaitUntil([&] { return Notices == 1; })) << path;
    EXPECT_EQ(Stream.Snapshot(), song) << path;
    EXPECT_EQ(Total, static_cast<int32_t>(song.size())) << path;
    EXPECT_EQ(Position, Total.load()) << path;
    EXPECT_TRUE(ErrorText.Empty()) << path;
    EXPECT_EQ(test::ReadBytes(copy), song) << path;
  }
}

// A moved song: the answer that redirects carries a body and a size of its
// own, and neither is the song's.
TEST_F(DownLoadTest, ARedirectedSongTakesItsSizeFromTheFinalAnswer) {
  for (const std::string path : {"redirect/tone.mp3", "redirect/throttle/400000/tone.mp3", "redirect/nosize/tone.mp3"})
    ExpectWholeSong(Url(path));
  const test::TNginxSongServer nginx(test::SongsFolder());
  if (!test::TNginxSongServer::Installed() && std::getenv("CI") == nullptr) GTEST_SKIP() << "nginx is not installed";
  ASSERT_TRUE(nginx.Ready());
  ExpectWholeSong(nginx.Url("/mp3/tone.mp3"));
  ExpectWholeSong(nginx.Url("/moved/tone.mp3"));
}

// A song a user uploaded plays from where the upload put it on the media
// server; nothing outside that folder is served.
TEST_F(DownLoadTest, AnUploadedSongComesFromTheMediaServersFolder) {
  const auto folder = standin::MediaRoot(Standin->Options()) / "uploadmedia" / "00" / "00";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(test::SongsFolder() / "tone.mp3", folder / "20260101000001.mp3");
  ExpectWholeSong(Standin->BaseUrl("song1") + "/uploadmedia/00/00/20260101000001.mp3");
  for (const std::string path : {"/uploadmedia/00/00/20260101000002.mp3", "/uploadmedia/00/../00/20260101000001.mp3"}) {
    Notices = 0;
    auto download = StartUrl(Standin->BaseUrl("song1") + path);
    ASSERT_TRUE(test::WaitUntil([&] { return Notices == 1; })) << path;
    EXPECT_EQ(ErrorText.Get(), "下载出错！") << path;
  }
}

TEST_F(DownLoadTest, ASavedCopyRemovesWhatKilledCopiesLeftBesideIt) {
  const auto copy = Folder / "copy.mp3";
  // Laid down before the download starts, because saving the copy is what clears them away. An
  // empty answer from LeftAsExpected further down means that there is nothing to complain about.
  const test::TKilledWriteLeftovers leftovers(copy);
  auto download = Start("tone.mp3", copy.string());
  ASSERT_TRUE(test::WaitUntil([&] { return Notices == 1; }));
  EXPECT_EQ(leftovers.LeftAsExpected(), "");
  EXPECT_EQ(test::ReadBytes(copy), test::ReadBytes(test::SongsFolder() / "tone.mp3"));
}

TEST_F(DownLoadTest, AFailedTransferEndsWithPositionZeroAndTheErrorText) {
  // The song is missing, breaks off after 50,000 bytes, or is asked for with a rate that is no
  // number. In the second case bytes have already arrived, yet the position must return to 0 and
  // not stay at the partial count.
  for (const std::string path : {"missing.mp3", "cut/50000/tone.mp3", "throttle/fast/tone.mp3"}) {
    Notices = 0;
    auto download = Start(path);
    ASSERT_TRUE(test::WaitUntil([&] { return Notices == 1; })) << path;
    EXPECT_EQ(Position, 0) << path;
    EXPECT_EQ(ErrorText.Get(), "下载出错！") << path;
  }
}

TEST_F(DownLoadTest, ThePublishedPositionNeverRunsAheadOfTheStream) {
  auto download = Start("throttle/40000/stall/30000/tone.mp3");
  ASSERT_TRUE(Songs().WaitForStall(std::chrono::seconds(20)));
  // The total is already the full size of the song while only part of it has been sent.
  EXPECT_EQ(Total, static_cast<int32_t>(std::filesystem::file_size(test::SongsFolder() / "tone.mp3")));
  // The server has sent its 30,000 bytes; they may still be on their way in.
  EXPECT_TRUE(test::WaitUntil([&] { return Stream.Size() == 30000u; }));
  // The stall keeps the stream at 30,000 bytes, so it cannot grow between the two reads and hide a
  // position that is too large.
  EXPECT_LE(static_cast<size_t>(Position.load()), Stream.Size());
  EXPECT_EQ(Notices, 0);
}

TEST_F(DownLoadTest, DestroyingARunningDownloadEndsItWithoutANotice) {
  auto download = Start("stall/1000/tone.mp3");
  ASSERT_TRUE(Songs().WaitForStall(std::chrono::seconds(20)));
  // The server is still holding the transfer, and TearDown releases it only later, so the
  // destructor has to end the download without waiting for the remaining bytes.
  download.reset();
  // A notice travels through the UI thread's queue, so one posted just before the end would only
  // show up once messages are processed.
  for (int i = 0; i < 20; ++i) ProcessMessages();
  EXPECT_EQ(Notices, 0);
  EXPECT_TRUE(ErrorText.Empty());
}

}  // namespace
}  // namespace yoxa
