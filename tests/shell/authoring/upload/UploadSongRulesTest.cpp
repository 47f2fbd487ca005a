// The upload page's rules over its rows, as tables.
#include <gtest/gtest.h>

#include "platform/TextCodec.h"
#include "shell/authoring/upload/UploadSongRules.h"

namespace yoxa {
namespace {

// Builds ids as the user number padded with zeros to ten digits plus a four-digit song number:
// user "10001" and 3 give "00000100010003". The user must have at most ten characters, as the
// unsigned subtraction would wrap otherwise. Order and repeats are kept.
std::vector<TSongInfo> RowsWithNumbers(const std::vector<int>& numbers, const std::string& user = "10001") {
  std::vector<TSongInfo> rows;
  for (int n : numbers) {
    TSongInfo row;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", n);
    row.Id = std::string(10 - user.size(), '0') + user + digits;
    row.Name = "song";
    rows.push_back(row);
  }
  return rows;
}

TEST(UploadSongRules, ANewIdTakesTheFirstFreeNumber) {
  struct TCase {
    std::vector<int> Used;
    std::string Expected;
  };
  // All numbers from 0000 to 9999, so no four-digit number is left and the expected answer is the
  // empty string.
  std::vector<int> all(10'000);
  for (int i = 0; i < 10'000; ++i) all[static_cast<std::size_t>(i)] = i;
  // {3, 0, 1} must answer like {0, 1, 3}: the rows need no order. {1, 2} shows that a gap at the
  // front counts.
  const TCase cases[] = {
      {{}, "00000100010000"},        {{0, 1, 3}, "00000100010002"},
      {{3, 0, 1}, "00000100010002"}, {{0, 1, 2, 3, 4}, "00000100010005"},
      {{1, 2}, "00000100010000"},    {all, ""},
  };
  for (const TCase& c : cases) {
    std::vector<TSongInfo> rows = RowsWithNumbers(c.Used);
    // Filler rows count for nothing.
    TSongInfo filler;
    filler.Name = kFillerRowName;
    rows.push_back(filler);
    EXPECT_EQ(NewUploadSongId("10001", rows), c.Expected) << c.Used.size();
  }
  EXPECT_EQ(NewUploadSongId("123", {}), "00000001230000");
  // A row listed twice holds its number once: the next number is the first
  // that no row holds, never one in use.
  EXPECT_EQ(NewUploadSongId("123", RowsWithNumbers({0, 0, 1}, "123")), "00000001230002");
  // The doubled 2 must not hide the gap: 0 is taken and 1 is held by no row, so the answer ends in
  // 0001.
  EXPECT_EQ(NewUploadSongId("123", RowsWithNumbers({0, 2, 2, 3}, "123")), "00000001230001");
  // An id whose number part is no number gives no id at all.
  std::vector<TSongInfo> broken = RowsWithNumbers({0});
  // The good row stays beside the bad one, so a single bad id is enough to give no answer.
  broken.push_back(broken[0]);
  broken.back().Id = "0000010001abcd";
  EXPECT_EQ(NewUploadSongId("10001", broken), "");
}

// The number is padded to ten digits and its first two pairs name the folders: 1230000 becomes
// 0001230000, hence 00/01/, and 999999999 becomes 0999999999, hence 09/99/. Text that is no number
// reads as 0.
TEST(UploadSongRules, TheUploadFolderComesFromTheIdAsA32BitNumber) {
  const std::pair<std::string, std::string> cases[] = {
      {"00000001230000", "00/01/"},                                // user 123: every number in 00/01/
      {"00000001239999", "00/01/"}, {"00000100010000", "01/00/"},  // user 10001: 100010000
      {"00214748364799", "00/00/"},                                // above 2147483647: read as 0
      {"2147483647", "21/47/"},     {"999999999", "09/99/"},      {"abc", "00/00/"}, {"", "00/00/"},
  };
  for (const auto& [id, folder] : cases) EXPECT_EQ(UploadDirOf(id), folder) << id;
  EXPECT_EQ(UploadServerPath("00000001230000", ".mp3"), "/uploadmedia/00/01/00000001230000.mp3");
  // The extension comes back in lower case without the trailing blanks, and a dot in a folder name
  // is not taken for one.
  EXPECT_EQ(UploadExtension("/a.b/My Song.OGG  "), ".ogg");
  EXPECT_EQ(UploadExtension("/a.b/noextension"), "");
}

TEST(UploadSongRules, TheQuotaTakesTheDroppedFileSize) {
  struct TCase {
    int64_t Bytes;
    int64_t FreeKB;
    int32_t Edition;
    uint8_t State;
    TQuotaAnswer Expected;
  };
  // Bytes are cut down to whole KB before comparing, so 103,423 bytes count as 100. With -1 KB
  // free even an empty file is refused, as 0 is more than -1. Edition and State only choose the
  // answer when the file does not fit.
  const TCase cases[] = {
      {100 * 1024, 100, 0, 1, TQuotaAnswer::Proceed},         // exactly the free KB
      {100 * 1024 + 1023, 100, 0, 1, TQuotaAnswer::Proceed},  // still 100 KB
      {101 * 1024, 100, 0, 1, TQuotaAnswer::SayNoSpace},      // one KB more
      {0, -1, 0, 1, TQuotaAnswer::SayNoSpace},                // over the quota already
      {101 * 1024, 100, 1, 1, TQuotaAnswer::AskPayment},
      {101 * 1024, 100, 2, 2, TQuotaAnswer::SayNoSpace},
      {101 * 1024, 100, 3, 0, TQuotaAnswer::SayNothing},
      {101 * 1024, 100, 3, 1, TQuotaAnswer::AskPayment},
  };
  for (const TCase& c : cases) {
    // State is cast because a uint8_t would be printed as a character.
    EXPECT_EQ(UploadQuotaAnswer(c.Bytes, c.FreeKB, c.Edition, c.State), c.Expected)
        << c.Bytes << " " << c.FreeKB << " " << c.Edition << " " << int(c.State);
  }
}

TEST(UploadSongRules, SpaceAndGridTexts) {
  std::vector<TSongInfo> rows = RowsWithNumbers({0, 1});
  rows[0].FileSize = 1024;
  rows[1].FileSize = 512;
  TSongInfo filler;
  filler.Name = kFillerRowName;
  // Large enough to spoil the sum of 1024 + 512 = 1536 if the filler were counted.
  filler.FileSize = 99'999;
  rows.push_back(filler);
  EXPECT_EQ(UsedUploadSpaceKB(rows), 1536);
  // The free space may go below zero here; the info text shows it as 0.00M.
  EXPECT_EQ(FreeUploadSpaceKB(1024, 1536), -512);
  EXPECT_EQ(GbkToUtf8(UploadSpaceInfoText(1536, -512)), "（您已经使用了1.50M上传空间，还有0.00M上传空间可以使用）");
  EXPECT_EQ(UploadSpaceLabelText(1536, 2048), "1.50/2.00M");
  // 185 seconds are 3 * 60 + 5, and the seconds get no leading zero.
  EXPECT_EQ(UploadDurationText(185), "3:5");
  EXPECT_EQ(UploadDurationText(59), "0:59");
  EXPECT_EQ(UploadSizeText(3072), "3.00 M");
  // Sizes are in KB and are shown in M however large they are: 20,971,520 / 1024 = 20480.00.
  EXPECT_EQ(UploadSizeText(20 * 1024 * 1024), "20480.00 M");
}

TEST(UploadSongRules, OnlyAnEnabledProgramBlocksADelete) {
  // The fourth value switches a program on: program 1 holds the song asked for first, yet its "0"
  // keeps it from blocking.
  const std::vector<TUploadProgramRef> programs = {
      {"1", "Off", "", "0", 0},
      {"2", "Old", "\xD0\xC2", "1", 2},  // Flag above 1: the new name shows
      {"3", "", "", "1", 0},
  };
  // Stands in for reading a program's songs: program id in, ids separated by commas out.
  const auto lists = [](const std::string& id) -> std::string {
    if (id == "1") return "00000100010000";
    if (id == "2") return "7,00000100010001,9";
    return "00000100010002";
  };
  EXPECT_EQ(FindProgramUsingSong(programs, "00000100010000", lists), "");
  EXPECT_EQ(FindProgramUsingSong(programs, "00000100010001", lists), "\xD0\xC2");
  EXPECT_EQ(GbkToUtf8(FindProgramUsingSong(programs, "00000100010002", lists)), kUnnamedProgramText);
  // A part of an id is not the id.
  EXPECT_EQ(FindProgramUsingSong(programs, "0000010001000", lists), "");
}

}  // namespace
}  // namespace yoxa
