// The segmented, resumable download against the stand-in's update mirror.
#include "updater/MulThreadGetUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "tests/updater/UpdaterTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::PatternBytes;
using test::TMirrorStandin;
using test::TNginxMirror;
using test::TTempFolder;

// --- the pieces without I/O ---------------------------------------------------

struct TSplitCase {
  // The expected ranges are inclusive at both ends, as in an HTTP Range header: {0, 999} is 1,000
  // bytes.
  int64_t Length;
  int Segments;
  std::vector<TSegmentRange> Expected;
};

TEST(SplitRangesOfTest, SegmentsCoverTheResourceAsTheFetcherAsksForThem) {
  // 10,000 bytes in 3 give 3,333 each, and the last segment takes the remainder: 6666 to 9999 is
  // 3,334 bytes. Resources of 1,000 and 1,023 bytes stay whole whatever is asked, while 1,024 is
  // split; 0 segments count as one, and 12 are cut to ten. The 6 GiB case needs offsets that do
  // not fit in 32 bits.
  const std::vector<TSplitCase> cases = {
      {0, 4, {}},
      {1000, 4, {{0, 999}}},
      {10000, 3, {{0, 3332}, {3333, 6665}, {6666, 9999}}},
      {1023, 10, {{0, 1022}}},
      {1024, 2, {{0, 511}, {512, 1023}}},
      {5000, 0, {{0, 4999}}},
      {100000,
       12,
       {{0, 9999},
        {10000, 19999},
        {20000, 29999},
        {30000, 39999},
        {40000, 49999},
        {50000, 59999},
        {60000, 69999},
        {70000, 79999},
        {80000, 89999},
        {90000, 99999}}},
      {int64_t{6} << 30, 2, {{0, (int64_t{3} << 30) - 1}, {int64_t{3} << 30, (int64_t{6} << 30) - 1}}},
  };
  for (const TSplitCase& each : cases) {
    EXPECT_EQ(SplitRangesOf(each.Length, each.Segments), each.Expected)
        << each.Length << " bytes in " << each.Segments << " segments";
  }
}

TEST(ResumePairsTest, PairsRoundTripIncludingOffsetsBeyondTwoGigabytes) {
  // The second pair ends at the last byte of a 6 GiB resource, the highest end that the given
  // length allows, so the bound is tested along with the 64-bit offsets.
  const std::vector<TResumePair> pairs = {{0, 99}, {int64_t{5} << 30, (int64_t{6} << 30) - 1}};
  EXPECT_EQ(ParseResumePairs(EncodeResumePairs(pairs), int64_t{6} << 30), pairs);
}

struct TBadPairsCase {
  const char* What;
  std::string Bytes;
  int64_t Length;
  // A piece of the error's text, which shows that the bytes were refused for the reason meant and
  // not for another.
  const char* MessagePart;
};

TEST(ResumePairsTest, BadResumeFilesAreRefusedWithTheReason) {
  std::vector<TResumePair> eleven;
  // Eleven pairs from {0, 9} to {100, 109}: in order, apart from each other and inside the 1,000
  // bytes, so their number is all that is wrong.
  for (int i = 0; i < 11; ++i) eleven.push_back({i * 10, i * 10 + 9});
  // Ends are inclusive, so in 100 bytes the highest end is 99 and {0, 100} is one too far. For the
  // same reason {0, 50} and {50, 99} overlap, as both hold byte 50.
  const std::vector<TBadPairsCase> cases = {
      {"empty", "", 100, "0 pairs"},
      {"odd size", std::string(20, '\0'), 100, "no whole number"},
      {"too many", EncodeResumePairs(eleven), 1000, "11 pairs"},
      {"past the end", EncodeResumePairs({{0, 100}}), 100, "outside"},
      {"negative", EncodeResumePairs({{-1, 10}}), 100, "outside"},
      {"start after end", EncodeResumePairs({{50, 40}}), 100, "outside"},
      {"overlap", EncodeResumePairs({{0, 50}, {50, 99}}), 100, "overlaps"},
  };
  for (const TBadPairsCase& each : cases) {
    // Caught by hand because the message is checked too. An exception of another type is not
    // caught here and fails the test.
    try {
      ParseResumePairs(each.Bytes, each.Length);
      ADD_FAILURE() << each.What << " was accepted";
    } catch (const EFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(each.MessagePart), std::string::npos)
          << each.What << ": " << error.what();
    }
  }
}

struct TAnswerCase {
  const char* What;
  long Status;
  std::optional<std::string> ContentRange;
  std::optional<std::string> ContentLength;
  int64_t Start;
  TRangeAnswer Expected;
  // The validator sent with the request and the one that came with the answer. Empty means none,
  // and rows that leave them out get that.
  std::string IfRange = {};
  std::string AnswerValidator = {};
};

TEST(CheckRangeAnswerTest, OnlyTheAskedRangeOrAWholeBodyFromTheFirstByteIsWritten) {
  // Without If-Range the status, the range and the total decide: a 206 must name the very range
  // asked for, and a 200 is usable just from byte 0. With If-Range a 200 means the resource
  // changed, unless the answer carries the same validator; then the server merely ignores ranges.
  // A 206 with a different validator counts as a change as well, though its range is right.
  const std::vector<TAnswerCase> cases = {
      {"exact range", 206, "bytes 100-199/1000", "100", 100, TRangeAnswer::Accepted},
      {"unknown total", 206, "bytes 100-199/*", "100", 100, TRangeAnswer::Accepted},
      {"other range", 206, "bytes 0-99/1000", "100", 100, TRangeAnswer::RangeRefused},
      {"no range header", 206, std::nullopt, "100", 100, TRangeAnswer::RangeRefused},
      {"garbage range", 206, "items 1-2/3", "100", 100, TRangeAnswer::RangeRefused},
      {"other total", 206, "bytes 100-199/1200", "100", 100, TRangeAnswer::LengthChanged},
      {"whole body at the start", 200, std::nullopt, "1000", 0, TRangeAnswer::Accepted},
      {"whole body mid-file", 200, std::nullopt, "1000", 100, TRangeAnswer::RangeRefused},
      {"whole body of another length", 200, std::nullopt, "1200", 0, TRangeAnswer::LengthChanged},
      {"range not satisfiable", 416, std::nullopt, std::nullopt, 100, TRangeAnswer::LengthChanged},
      {"not found", 404, std::nullopt, "9", 100, TRangeAnswer::Failed},
      {"same resource", 206, "bytes 100-199/1000", "100", 100, TRangeAnswer::Accepted, "\"a\"", "\"a\""},
      {"If-Range kept, no validator", 206, "bytes 100-199/1000", "100", 100, TRangeAnswer::Accepted, "\"a\""},
      {"whole body for If-Range", 200, std::nullopt, "1000", 100, TRangeAnswer::ResourceChanged, "\"a\"", "\"b\""},
      {"whole body from the start", 200, std::nullopt, "1000", 0, TRangeAnswer::ResourceChanged, "\"a\"", "\"b\""},
      {"whole body, no validator", 200, std::nullopt, "1000", 0, TRangeAnswer::ResourceChanged, "\"a\""},
      {"ranges ignored, same resource", 200, std::nullopt, "1000", 100, TRangeAnswer::RangeRefused, "\"a\"", "\"a\""},
      {"If-Range ignored", 206, "bytes 100-199/1000", "100", 100, TRangeAnswer::ResourceChanged, "\"a\"", "\"b\""},
      {"date validators", 200, std::nullopt, "1000", 100, TRangeAnswer::ResourceChanged,
       "Tue, 14 Nov 2023 22:13:21 GMT", "Tue, 14 Nov 2023 22:13:22 GMT"},
  };
  for (const TAnswerCase& each : cases) {
    // Start alone picks the range asked for: from 0 it is the whole resource, 0 to 999, and from
    // 100 it is 100 to 199. The known length is 1,000 in each case.
    const int64_t end = each.Start == 0 ? 999 : 199;
    EXPECT_EQ(CheckRangeAnswer(each.Status, each.ContentRange, each.ContentLength, each.Start, end, 1000, each.IfRange,
                               each.AnswerValidator),
              each.Expected)
        << each.What;
  }
}

struct TValidatorCase {
  std::optional<std::string> ETag;
  std::optional<std::string> LastModified;
  std::string Expected;
};

TEST(ValidatorOfTest, StrongETagElseLastModifiedElseNone) {
  const std::string date = "Tue, 14 Nov 2023 22:13:21 GMT";
  // A quoted ETag wins over the date; a weak one (W/) or one without quotes gives way to it. The
  // last two rows have no usable value: an ETag of 302 characters is too long, and the tab and the
  // 0x7f are control characters that cannot go into a request header.
  const std::vector<TValidatorCase> cases = {
      {"\"64f-1a\"", date, "\"64f-1a\""},
      {"W/\"64f-1a\"", date, date},
      {"unquoted", date, date},
      {std::nullopt, date, date},
      {"W/\"weak\"", std::nullopt, ""},
      {std::nullopt, std::nullopt, ""},
      {"\"" + std::string(300, 'x') + "\"", std::nullopt, ""},
      {"\"a\tb\"", std::string("x\x7f"), ""},
  };
  for (const TValidatorCase& each : cases) {
    EXPECT_EQ(ValidatorOf(each.ETag, each.LastModified), each.Expected)
        << each.ETag.value_or("(none)") << " / " << each.LastModified.value_or("(none)");
  }
}

// --- downloads against the stand-in --------------------------------------------

class MulThreadFileGetTest : public testing::Test {
 protected:
  // Short intervals keep the tests quick, but the stall limit of 700 ms must stay below the 2,500
  // ms pause of the stall test, or that pause would not be noticed.
  MulThreadFileGetTest() {
    TGetFileTimings timings;
    timings.WatchInterval = std::chrono::milliseconds(20);
    timings.StallLimit = std::chrono::milliseconds(700);
    timings.WindDown = std::chrono::milliseconds(5000);
    timings.ConnectTimeout = std::chrono::milliseconds(5000);
    Getter.SetTimings(timings);
    Getter.TimeoutSeconds = 60;
  }
  // Puts a file of the given size on the mirror and returns its bytes, to compare the download
  // with.
  std::string Publish(const std::string& name, size_t size) {
    std::string bytes = PatternBytes(size);
    Server.Mirror().SetResource(name, bytes);
    return bytes;
  }
  fs::path Target() const { return Folder / "blob"; }
  // A download in progress keeps three files beside its target: .fg holds the pairs still missing,
  // .ct the image being filled and .id the validator of the resource. A finished download must
  // leave none of them.
  bool ResumeFilesLeft() const {
    return fs::exists(Target().string() + ".fg") || fs::exists(Target().string() + ".ct") ||
           fs::exists(Target().string() + ".id");
  }

  // Members are destroyed in reverse order, so the getter goes before the folder it writes to and
  // the server it reads from.
  TMirrorStandin Server;
  TTempFolder Folder;
  TMulThreadFileGet Getter;
};

struct TFreshCase {
  size_t Size;
  int Segments;
  std::vector<std::string> Ranges;
};

TEST_F(MulThreadFileGetTest, FreshDownloadsAskForTheExactRangesAndWriteTheWholeFile) {
  // An empty resource needs no request for a body, so no range is expected, yet the target must
  // still be written as an empty file.
  const std::vector<TFreshCase> cases = {
      {0, 4, {}},
      {1000, 4, {"bytes=0-999"}},
      {10000, 3, {"bytes=0-3332", "bytes=3333-6665", "bytes=6666-9999"}},
  };
  for (const TFreshCase& each : cases) {
    const std::string name = "blob" + std::to_string(each.Size);
    const std::string bytes = Publish(name, each.Size);
    ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl(name), Target(), each.Segments)) << Getter.LastError();
    EXPECT_EQ(ReadWholeFile(Target()), bytes) << each.Size;
    std::vector<std::string> asked = Server.RangesAsked(name);
    // Segments run side by side and may reach the server in any order; sorting makes the
    // comparison independent of it.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, each.Ranges) << each.Size;
    EXPECT_FALSE(ResumeFilesLeft());
    fs::remove(Target());
  }
}

TEST_F(MulThreadFileGetTest, HalfDeliveredSegmentIsAskedAgainFromItsFirstMissingByteOnly) {
  const std::string bytes = Publish("cut", 10000);
  {
    // The faults are shared with the mirror, so they are set under its mutex, in a block of their
    // own that gives the lock back before the download begins.
    std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
    Server.Mirror().Faults.CutSegmentAt = 3333;
    Server.Mirror().Faults.CutAfterBytes = 1666;
  }
  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("cut"), Target(), 3)) << Getter.LastError();
  EXPECT_EQ(ReadWholeFile(Target()), bytes);
  std::vector<std::string> asked = Server.RangesAsked("cut");
  std::sort(asked.begin(), asked.end());
  // The segment from 3333 broke off after 1,666 bytes, so it goes on at 3333 + 1666 = 4999. The
  // other two ranges appear once, which shows that a cut in one segment does not repeat its
  // neighbours.
  EXPECT_EQ(asked, (std::vector<std::string>{"bytes=0-3332", "bytes=3333-6665", "bytes=4999-6665", "bytes=6666-9999"}));
}

TEST_F(MulThreadFileGetTest, StalledSegmentIsDisconnectedAndContinuedWhereItStopped) {
  const std::string bytes = Publish("stall", 20000);
  {
    std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
    // The second of two segments starts at 10000 and pauses after 4,000 bytes for longer than the
    // stall limit, so it must be asked for again from 10000 + 4000 = 14000.
    Server.Mirror().Faults.StallSegmentAt = 10000;
    Server.Mirror().Faults.StallAfterBytes = 4000;
    Server.Mirror().Faults.StallMs = 2500;
  }
  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("stall"), Target(), 2)) << Getter.LastError();
  EXPECT_EQ(ReadWholeFile(Target()), bytes);
  const std::vector<std::string> asked = Server.RangesAsked("stall");
  EXPECT_NE(std::find(asked.begin(), asked.end(), "bytes=14000-19999"), asked.end());
}

TEST_F(MulThreadFileGetTest, ServerThatIgnoresRangesGetsOneSegmentAndNoByteLandsElsewhere) {
  const std::string bytes = Publish("whole", 50000);
  {
    std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
    // Each request now gets the whole body with status 200. Just the segment that starts at byte 0
    // can use it; written by another segment, the file's first bytes would land in the middle of
    // the target.
    Server.Mirror().Faults.IgnoreRanges = true;
  }
  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("whole"), Target(), 4)) << Getter.LastError();
  EXPECT_EQ(ReadWholeFile(Target()), bytes);
  EXPECT_FALSE(ResumeFilesLeft());
}

TEST_F(MulThreadFileGetTest, ResumeFilesOfTheSameResourceAreContinuedFromTheirPairs) {
  const std::string bytes = Publish("resume", 10000);
  THttpClient http;
  const auto etag = http.Head(Server.ResourceUrl("resume")).Header("ETag");
  ASSERT_TRUE(etag);
  // The stored validator has to equal the one the server gives now; that is what allows the old
  // bytes to be kept.
  WriteFileAtomically(Target().string() + ".id", *etag);
  // An earlier run had the first half and the last 1,000 bytes.
  std::string image(10000, '\0');
  // The image has its full length from the start. Bytes 5000 to 8999 stay zero, and the pair
  // written below names exactly this gap.
  image.replace(0, 5000, bytes.substr(0, 5000));
  image.replace(9000, 1000, bytes.substr(9000));
  WriteFileAtomically(Target().string() + ".ct", image);
  WriteFileAtomically(Target().string() + ".fg", EncodeResumePairs({{5000, 8999}}));

  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("resume"), Target(), 2)) << Getter.LastError();
  EXPECT_EQ(ReadWholeFile(Target()), bytes);
  // One request although two segments were asked for: a resumed download takes its ranges from the
  // stored pairs and does not split anew.
  EXPECT_EQ(Server.RangesAsked("resume"), std::vector<std::string>{"bytes=5000-8999"});
  EXPECT_FALSE(ResumeFilesLeft());
}

// A mirror's file fetched by two runs, the first cut by its time limit about
// half way; between them the file is replaced by another of the same length,
// or left as it is. The second run must hold only the file the mirror has
// then, continued from the first run's bytes only when it is the same file.
struct TReplacedCase {
  const char* What;
  // Publishes bytes as the mirror's file (publication 1, then 2); its address.
  std::function<std::string(const std::string& bytes, int publication)> Publish;
};

void ExpectSecondRunHoldsTheMirrorsFile(const TReplacedCase& each, const fs::path& target, bool replaced,
                                        bool resumable) {
  // Each of the two segments is 128 KiB. At the 64 KiB a second that the callers set, they cannot
  // finish within the first run's limit of one second.
  const size_t size = 256 * 1024;
  const std::string before = PatternBytes(size, 1);
  // Both files have the same length, so a comparison of lengths cannot tell them apart; the
  // validator has to.
  const std::string after = replaced ? PatternBytes(size, 2) : before;
  TMulThreadFileGet first;
  first.TimeoutSeconds = 1;
  std::string url = each.Publish(before, 1);
  EXPECT_FALSE(first.GetFile(url, target, 2)) << each.What;
  // Without an image left behind the second run would have nothing to resume, and the checks below
  // would say nothing.
  ASSERT_TRUE(fs::exists(target.string() + ".ct")) << each.What << ": the first run was not cut";
  if (replaced) url = each.Publish(after, 2);
  TMulThreadFileGet second;
  second.TimeoutSeconds = 60;
  ASSERT_TRUE(second.GetFile(url, target, 2)) << each.What << ": " << second.LastError();
  const std::string got = ReadWholeFile(target);
  // Compared inside EXPECT_TRUE so that a failure names the kind of mix-up instead of printing 256
  // KiB of bytes.
  EXPECT_TRUE(got == after) << each.What << ": " << (got == before ? "the old file" : "a mix of both files");
  // Receiving exactly the full size shows that no old byte was reused; receiving less shows that
  // the first run was continued. Without a validator even an unchanged file is fetched afresh, as
  // nothing proves that it is the same.
  if (replaced || !resumable) {
    EXPECT_EQ(second.TotalReceived(), static_cast<int64_t>(size)) << each.What << ": not fetched afresh";
  } else {
    EXPECT_LT(second.TotalReceived(), static_cast<int64_t>(size)) << each.What << ": not continued";
  }
  for (const char* suffix : {".fg", ".ct", ".id"}) {
    EXPECT_FALSE(fs::exists(target.string() + suffix)) << each.What << suffix;
  }
  // The callers use the same target for a second round, which must start without it.
  fs::remove(target);
}

TEST_F(MulThreadFileGetTest, FileReplacedBetweenRunsByOneOfTheSameLengthIsFetchedAfresh) {
  const std::vector<std::pair<const char*, standin::TValidators>> kinds = {
      {"stand-in, ETag", standin::TValidators::ETagAndLastModified},
      {"stand-in, Last-Modified only", standin::TValidators::LastModifiedOnly},
      {"stand-in, no validator", standin::TValidators::None},
  };
  for (const auto& [what, validators] : kinds) {
    {
      std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
      // Set anew in each round, because all three rounds share the one mirror of the test.
      Server.Mirror().Faults.Validators = validators;
      Server.Mirror().Faults.ThrottleBytesPerSecond = 64 * 1024;
    }
    const TReplacedCase each{what, [this](const std::string& bytes, int) {
                               Server.Mirror().SetResource("replaced", bytes);
                               return Server.ResourceUrl("replaced");
                             }};
    // An ETag or a Last-Modified date is enough to continue; with neither, both calls below expect
    // a full fetch.
    const bool resumable = validators != standin::TValidators::None;
    ExpectSecondRunHoldsTheMirrorsFile(each, Target(), true, resumable);
    ExpectSecondRunHoldsTheMirrorsFile(each, Target(), false, resumable);
  }
}

TEST(NginxMirrorTest, FileReplacedBetweenRunsByOneOfTheSameLengthIsFetchedAfresh) {
  if (!TNginxMirror::Available()) {
    // On a build server a missing nginx is a failure, so that the test cannot drop out there
    // unnoticed; elsewhere it is skipped.
    if (std::getenv("CI") != nullptr) FAIL() << "nginx is not installed (scripts/setup installs nginx-light)";
    GTEST_SKIP() << "nginx is not installed";
  }
  TNginxMirror nginx(64 * 1024);
  TTempFolder folder;
  const TReplacedCase each{"nginx", [&](const std::string& bytes, int publication) {
                             const fs::path file = nginx.Root() / "TideWell.z";
                             WriteFileAtomically(file, bytes);
                             // A replacement a minute later: nginx's ETag is made of
                             // the file's time and length.
                             fs::last_write_time(file,
                                                 fs::file_time_type::clock::now() + std::chrono::minutes(publication));
                             return nginx.Url("TideWell.z");
                           }};
  // nginx sends validators for files it serves from disk, so the unchanged file of the second call
  // is expected to be continued.
  ExpectSecondRunHoldsTheMirrorsFile(each, folder / "TideWell.z", true, true);
  ExpectSecondRunHoldsTheMirrorsFile(each, folder / "TideWell.z", false, true);
}

// A mirror that sends 200 bytes a second holds the download until its time
// limit without a limit of the rate.
TEST(NginxMirrorTest, ADownloadThatTricklesFailsWithinItsSlowTransferLimit) {
  if (!TNginxMirror::Available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "nginx is not installed (scripts/setup installs nginx-light)";
    GTEST_SKIP() << "nginx is not installed";
  }
  // At 200 bytes a second the 100,000 bytes would take more than eight minutes.
  TNginxMirror nginx(200);
  TTempFolder folder;
  WriteFileAtomically(nginx.Root() / "TideWell.z", PatternBytes(100000));
  TMulThreadFileGet getter;
  TGetFileTimings timings;
  timings.WatchInterval = std::chrono::milliseconds(20);
  timings.WindDown = std::chrono::milliseconds(500);
  // Fewer than 300 bytes a second over 1,000 ms ends the download. The mirror's 200 is below that,
  // and the message checked below repeats both numbers.
  timings.SlowDownload = {300, 1000};
  getter.SetTimings(timings);
  EXPECT_FALSE(getter.GetFile(nginx.Url("TideWell.z"), folder / "TideWell.z", 1));
  EXPECT_NE(getter.LastError().find("moved fewer than 300 bytes a second for 1 s"), std::string::npos)
      << getter.LastError();
  EXPECT_FALSE(fs::exists(folder / "TideWell.z"));
}

TEST_F(MulThreadFileGetTest, FileReplacedBetweenTheHeadAndTheSegmentsIsFetchedAfresh) {
  const std::string before = Publish("swapped", 10000);
  const std::string after = PatternBytes(10000, 9);
  // An earlier run had the first half of the file the HEAD still names.
  THttpClient http;
  // This HEAD has to come before the replacement is armed below, since the next HEAD sets it off
  // and that one must be the getter's own.
  const auto etag = http.Head(Server.ResourceUrl("swapped")).Header("ETag");
  ASSERT_TRUE(etag);
  WriteFileAtomically(Target().string() + ".id", *etag);
  WriteFileAtomically(Target().string() + ".ct", before.substr(0, 5000) + std::string(5000, '\0'));
  WriteFileAtomically(Target().string() + ".fg", EncodeResumePairs({{5000, 9999}}));
  {
    std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
    // The getter's HEAD still names the old file and matches the stored validator, so it begins to
    // resume; by the time it asks for the range, the new file is in place.
    Server.Mirror().ReplaceAfterNextHead["swapped"] = after;
  }
  Server.Standin().Log().Clear();
  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("swapped"), Target(), 2)) << Getter.LastError();
  EXPECT_TRUE(ReadWholeFile(Target()) == after);
  std::vector<std::string> asked = Server.RangesAsked("swapped");
  std::sort(asked.begin(), asked.end());
  // The first request is the resumed 5000-9999, whose answer shows the change. The download then
  // starts over with two halves, so that range appears twice and 0-4999 once.
  EXPECT_EQ(asked, (std::vector<std::string>{"bytes=0-4999", "bytes=5000-9999", "bytes=5000-9999"}));
  EXPECT_FALSE(ResumeFilesLeft());
}

struct TUnusableResumeCase {
  const char* What;
  size_t ImageSize;
  std::string Pairs;
};

TEST_F(MulThreadFileGetTest, ResumeFilesThatDoNotFitStartTheDownloadAfresh) {
  // An image of 8,000 bytes does not fit a resource of 10,000; a pair ending at 10000 is one past
  // the last byte, 9999; and the third text is no list of pairs. Each must lead to the plain split
  // into two halves.
  const std::vector<TUnusableResumeCase> cases = {
      {"length changed", 8000, EncodeResumePairs({{4000, 7999}})},
      {"pair past the end", 10000, EncodeResumePairs({{4000, 10000}})},
      {"broken pairs", 10000, "garbage"},
  };
  for (const TUnusableResumeCase& each : cases) {
    // The rounds ask for the same resource name, so the requests of the round before have to be
    // cleared from the log.
    Server.Standin().Log().Clear();
    const std::string bytes = Publish("fresh", 10000);
    // Filled with x, so that old bytes kept by mistake would show when the file is compared.
    WriteFileAtomically(Target().string() + ".ct", std::string(each.ImageSize, 'x'));
    WriteFileAtomically(Target().string() + ".fg", each.Pairs);
    ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("fresh"), Target(), 2)) << each.What << Getter.LastError();
    EXPECT_EQ(ReadWholeFile(Target()), bytes) << each.What;
    std::vector<std::string> asked = Server.RangesAsked("fresh");
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"bytes=0-4999", "bytes=5000-9999"})) << each.What;
    fs::remove(Target());
  }
}

TEST_F(MulThreadFileGetTest, LengthThatChangesBetweenRunsStartsAfresh) {
  const std::string bytes = Publish("moving", 10000);
  {
    std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
    Server.Mirror().Faults.LengthChangesEachRun = true;
  }
  // The first run sees 10,001 bytes; this image is of the earlier 10,000.
  WriteFileAtomically(Target().string() + ".ct", std::string(10000, 'x'));
  WriteFileAtomically(Target().string() + ".fg", EncodeResumePairs({{5000, 9999}}));
  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("moving"), Target(), 1)) << Getter.LastError();
  // The mirror adds a line break, which makes 10,001 bytes, and the single range therefore ends at
  // 10000. The image and the pair of the shorter file are not used.
  EXPECT_EQ(ReadWholeFile(Target()), bytes + "\n");
  EXPECT_EQ(Server.RangesAsked("moving"), std::vector<std::string>{"bytes=0-10000"});
}

TEST_F(MulThreadFileGetTest, MissingResourceAndForeignSchemesFailWithoutWritingAFile) {
  EXPECT_FALSE(Getter.GetFile(Server.ResourceUrl("nothing-here"), Target(), 2));
  EXPECT_NE(Getter.LastError().find("404"), std::string::npos) << Getter.LastError();
  // The scheme is refused with a message of its own, unlike the missing resource, where the
  // server's 404 is reported.
  EXPECT_FALSE(Getter.GetFile("ftp://127.0.0.1/blob", Target(), 2));
  EXPECT_NE(Getter.LastError().find("not an http"), std::string::npos);
  EXPECT_FALSE(Getter.GetFile("file:///etc/passwd", Target(), 2));
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_FALSE(ResumeFilesLeft());
}

struct TBoundCase {
  const char* What;
  std::string Resource;
  // The largest length accepted, inclusive: 10,000 bytes pass a bound of 10,000 and fail one of
  // 9,999.
  int64_t MaxBytes;
  bool Fetched;
};

TEST_F(MulThreadFileGetTest, ResourceAnnouncedBeyondItsBoundIsRefusedAtItsHeadAndEveryFileStays) {
  const std::string bytes = Publish("bounded", 10000);
  {
    std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
    Server.Mirror().HugeResources = {"huge"};
  }
  const std::vector<TBoundCase> cases = {
      {"exactly at the bound", "bounded", 10000, true},
      {"a byte over the bound", "bounded", 9999, false},
      {"10 TiB announced", "huge", int64_t{2} << 30, false},
  };
  for (const TBoundCase& each : cases) {
    // Needed for the check that no range was asked for: the first case downloads the same
    // resource, and its requests would still be in the log.
    Server.Standin().Log().Clear();
    if (each.Fetched) {
      EXPECT_TRUE(Getter.GetFile(Server.ResourceUrl(each.Resource), Target(), 2, each.MaxBytes)) << each.What;
      EXPECT_TRUE(ReadWholeFile(Target()) == bytes) << each.What;
      fs::remove(Target());
      continue;
    }
    // An earlier run's resume files, which a refusal leaves as they are.
    WriteFileAtomically(Target().string() + ".ct", std::string(10000, 'x'));
    WriteFileAtomically(Target().string() + ".fg", EncodeResumePairs({{5000, 9999}}));
    EXPECT_FALSE(Getter.GetFile(Server.ResourceUrl(each.Resource), Target(), 2, each.MaxBytes)) << each.What;
    EXPECT_NE(Getter.LastError().find("announced length"), std::string::npos)
        << each.What << ": " << Getter.LastError();
    // The length from the HEAD settles it, so the refusal costs no transfer, and the target and
    // the resume files are not touched.
    EXPECT_TRUE(Server.RangesAsked(each.Resource).empty()) << each.What << ": no body is asked for";
    EXPECT_FALSE(fs::exists(Target())) << each.What;
    EXPECT_TRUE(ReadWholeFile(Target().string() + ".ct") == std::string(10000, 'x')) << each.What;
    EXPECT_EQ(ReadWholeFile(Target().string() + ".fg"), EncodeResumePairs({{5000, 9999}})) << each.What;
  }
}

struct TPlantedResumeCase {
  const char* What;
  const char* Suffix;
  // Puts something at the planted path that leads to the victim or, for the pipe, is no regular
  // file at all.
  std::function<void(const fs::path& victim, const fs::path& planted)> Plant;
};

TEST_F(MulThreadFileGetTest, ResumeFileThatIsNotARegularFileOfItsOwnIsNeverWrittenThrough) {
  const std::string bytes = Publish("planted", 10000);
  // A hard link looks like an ordinary file except for its link count, so a test for symbolic
  // links would miss it. A pipe opened in the usual way would block until someone opened its other
  // end, and the download would hang.
  const std::vector<TPlantedResumeCase> cases = {
      {"symbolic link as the image", ".ct",
       [](const fs::path& victim, const fs::path& planted) { fs::create_symlink(victim, planted); }},
      {"hard link as the image", ".ct",
       [](const fs::path& victim, const fs::path& planted) { fs::create_hard_link(victim, planted); }},
      {"symbolic link as the pairs", ".fg",
       [](const fs::path& victim, const fs::path& planted) { fs::create_symlink(victim, planted); }},
      {"pipe as the image", ".ct",
       [](const fs::path&, const fs::path& planted) { ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0); }},
  };
  for (const TPlantedResumeCase& each : cases) {
    Server.Standin().Log().Clear();
    const fs::path victim = Folder / "victim";
    // As long as the resource, so the planted image cannot be turned down for its length; what
    // kind of file it is must decide.
    const std::string victimBytes = PatternBytes(10000, 5);
    WriteFileAtomically(victim, victimBytes);
    // The other resume file fits, so only the planted one stands in the way.
    WriteFileAtomically(Target().string() + ".fg", EncodeResumePairs({{0, 4999}, {5000, 9999}}));
    WriteFileAtomically(Target().string() + ".ct", std::string(10000, '\0'));
    // The regular file has to go first, because links and pipes cannot be created at a name that
    // exists.
    fs::remove(Target().string() + each.Suffix);
    each.Plant(victim, Target().string() + each.Suffix);
    ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("planted"), Target(), 2)) << each.What << Getter.LastError();
    // The victim is compared as well as the target: a download through the link could give a right
    // target and still have changed the victim.
    EXPECT_TRUE(ReadWholeFile(victim) == victimBytes) << each.What;
    EXPECT_TRUE(ReadWholeFile(Target()) == bytes) << each.What;
    EXPECT_FALSE(ResumeFilesLeft()) << each.What;
    fs::remove(Target());
    fs::remove(victim);
  }
}

TEST_F(MulThreadFileGetTest, EndOfTheLastSegmentEndsTheDownloadWithoutWaitingOutTheWatchInterval) {
  // Starts from the fixture's timings, so the wind-down and the connect timeout stay short while
  // the two watch times are raised.
  TGetFileTimings timings = Getter.Timings();
  // Far beyond the test's own time limit: only the segments' end can wake it.
  timings.WatchInterval = std::chrono::hours(1);
  timings.StallLimit = std::chrono::hours(2);
  Getter.SetTimings(timings);
  const std::string bytes = Publish("prompt", 200000);
  ASSERT_TRUE(Getter.GetFile(Server.ResourceUrl("prompt"), Target(), 10)) << Getter.LastError();
  EXPECT_EQ(ReadWholeFile(Target()), bytes);
  // 200,000 bytes in ten segments make ten requests, so each segment came through in one go and
  // none was asked again.
  EXPECT_EQ(Server.RangesAsked("prompt").size(), 10u);
}

TEST(TimedGetTest, ProbeWritesTheAnswerOrGivesNoAnswerTime) {
  TMirrorStandin server;
  TTempFolder folder;
  server.Mirror().SetResource("info", "TIDEUWELL.EXEMD5:ABC\r\n");
  // An answer gives the time taken, which stays below kNoAnswerTime. That value is returned for a
  // failed request, here a missing resource, so a plain comparison ranks a server that answered
  // ahead of one that did not.
  const int32_t taken = TimedGet(server.ResourceUrl("info"), folder / "probe");
  EXPECT_LT(taken, kNoAnswerTime);
  EXPECT_EQ(ReadWholeFile(folder / "probe"), "TIDEUWELL.EXEMD5:ABC\r\n");
  EXPECT_EQ(TimedGet(server.ResourceUrl("missing"), folder / "missing"), kNoAnswerTime);
  // A failed probe leaves no file, so the caller cannot take an error page for the answer.
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
}  // namespace yoxa
