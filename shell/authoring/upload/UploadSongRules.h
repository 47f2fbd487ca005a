#pragma once
// The upload page's rules over its rows, apart from the widgets: song ids and
// their folders on the media server, the space used and left, the quota
// decision, the texts of the grid and the program that blocks a delete.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/PublicUnit.h"

namespace yoxa {

inline constexpr const char* kFillerRowName = "blank";
inline constexpr int32_t kMaxUploadNumbers = 10'000;
inline constexpr const char* kUploadMediaFolder = "/uploadmedia/";

// A row that only fills the grid's height (or a song without id).
bool IsFillerRow(const TSongInfo& row);

// The user id left-padded with "0" to 10 characters and the first number of
// 0000..9999 the rows' sorted ids leave free; empty when all are used.
std::string NewUploadSongId(const std::string& userId, const std::vector<TSongInfo>& rows);

// aa + "/" + bb + "/" of an id, read as a signed 32-bit number (0 when it is
// none): aa = n div 100,000,000, bb = (n mod 100,000,000) div 1,000,000.
std::string UploadDirOf(const std::string& id);

// Where an uploaded song lives on the media server and as its row's address:
// "/uploadmedia/" + folder + id + extension, and the same without the first "/".
std::string UploadServerPath(const std::string& id, const std::string& extension);

// The lower-cased extension of a file or address (".mp3"), trailing blanks cut.
std::string UploadExtension(const std::string& file);

int64_t UsedUploadSpaceKB(const std::vector<TSongInfo>& rows);
// The service's upload space (kind 2, KB) minus what is used; may be negative.
int64_t FreeUploadSpaceKB(int64_t serviceSpaceKB, int64_t usedKB);
// "（您已经使用了1.00M上传空间，还有2.00M上传空间可以使用）" (GBK); free shown as at least 0.
std::string UploadSpaceInfoText(int64_t usedKB, int64_t freeKB);
// "1.00/2.00M" for the user panel's SpaceLabel.
std::string UploadSpaceLabelText(int64_t usedKB, int64_t freeKB);

enum class TQuotaAnswer { Proceed, AskPayment, SayNoSpace, SayNothing };
// A file of that many bytes against the free space; editionKind: the
// payment kind of the edition (0: no payment offered); serviceState: the
// upload right's State (1 payable, 2 not).
TQuotaAnswer UploadQuotaAnswer(int64_t fileBytes, int64_t freeKB, int32_t editionKind, uint8_t serviceState);

// Grid texts: 185 seconds "3:5"; 3,072 KB "3.00 M".
std::string UploadDurationText(int32_t seconds);
std::string UploadSizeText(int32_t fileSizeKB);

// One of the user's programs as the delete check reads it.
struct TUploadProgramRef {
  std::string Id;
  std::string Name;
  std::string NewName;
  std::string Enable;  // "1": enabled
  int32_t Flag = 0;    // above 1: the new name is the one shown
};
inline constexpr const char* kUnnamedProgramText = "没有名字的节目";
// The name (GBK) of the first enabled program whose song list holds the id;
// empty when none does. songListOf gives a program's ","-separated ids.
std::string FindProgramUsingSong(const std::vector<TUploadProgramRef>& programs, const std::string& songId,
                                 const std::function<std::string(const std::string& programId)>& songListOf);

}  // namespace yoxa
