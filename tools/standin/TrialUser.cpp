#include "tools/standin/TrialUser.h"

#include <exception>
#include <string>
#include <system_error>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/session/LocalStores.h"
#include "service/stores/CatalogueFolder.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/SongDataBaseManager.h"
#include "service/stores/SongListFile.h"
#include "tools/standin/PlayerCatalogue.h"

namespace yoxa::standin {

namespace {

namespace fs = std::filesystem;

// A node store document as the client writes it (GBK text inside).
std::string Store(const std::string& records) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">" +
         Utf8ToGbk(records) + "</AllCommonInfomation>\n";
}

// The client keeps its favourites scrambled: every byte complemented.
std::string Scrambled(std::string bytes) {
  for (char& byte : bytes) byte = static_cast<char>(~static_cast<unsigned char>(byte));
  return bytes;
}

void WriteUnlessPresent(const fs::path& file, const std::string& bytes) {
  std::error_code ignored;
  if (fs::exists(file, ignored)) return;
  WriteFileAtomically(file, bytes);
}

// The song-list tree as the client starts it for the user (the search root,
// the collection and his first list, named after him), with his lists made by
// importing songs: the client adds each song the catalogue has to the
// collection ("MySongData", with the catalogue's fields) and keeps those ids
// as the list, so the my-music page, which reads a list against the
// collection, lists every song of it.
void WriteSongLists(const fs::path& installDir, const fs::path& folder) {
  const fs::path treeFile = folder / kSongStructInfoFileName;
  std::error_code ignored;
  if (fs::exists(treeFile, ignored)) return;
  const std::string catalogueBase = (CurrentCatalogueFolder(installDir / "Data") / "SongData").string();
  for (const std::string& file : TSongDataBaseManager::SongDataBaseFileNames(catalogueBase)) {
    if (!fs::exists(file, ignored)) return;  // no catalogue staged: no list to make
  }
  try {
    TSongDataBaseManager catalogue(catalogueBase, 1);
    TSongDataBaseManager collection((folder / "MySongData").string(), 1);
    TCommonInfoNodeManager tree;
    const struct {
      const char* Id;
      const char* Name;
      const char* Songs;
    } lists[] = {{"2", "测试用户自定义歌单1", "1001,1002,1003"}, {"3", "开车听的歌", "1004,1005,1006"}};
    tree.AddByParentId(TCommonInfo{"0", "-1", {{"Name", Utf8ToGbk("Yoxa音乐搜索")}}});
    tree.AddByParentId(
        TCommonInfo{"0", std::string(kCollectionRecordId), {{"Name", std::string(kCollectionRecordName)}}});
    for (const auto& list : lists) tree.AddByParentId(TCommonInfo{"0", list.Id, {{"Name", Utf8ToGbk(list.Name)}}});
    for (const auto& list : lists) {
      ImportSongIdsIntoList(list.Songs, std::stoi(list.Id), catalogue, collection, tree, treeFile);
    }
  } catch (const std::exception&) {
    // A trial user without lists still logs in; the next start tries again.
    fs::remove(treeFile, ignored);
  }
}

}  // namespace

void WriteTrialUserData(const fs::path& installDir) {
  const fs::path folder = installDir / "Data" / "10001";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return;
  // Favourites as the client writes them after "收藏" elsewhere: each with its
  // name. The home page's programs and station are not among them, so a new
  // user can add them there.
  WriteUnlessPresent(folder / "FPL.dat",
                     Scrambled(Store("<CommonInfo Id=\"p\" ParentId=\"0\">"
                                     "<CommonInfo Id=\"p2002\" ParentId=\"p\" Name=\"Evening Mix\"/></CommonInfo>")));
  WriteUnlessPresent(folder / "FSL.dat",
                     Scrambled(Store(std::string("<CommonInfo Id=\"s\" ParentId=\"0\">"
                                                 "<CommonInfo Id=\"s") +
                                     kSlotStationId +
                                     "\" ParentId=\"s\" Name=\"九档电台\"/>"
                                     "<CommonInfo Id=\"s3001\" ParentId=\"s\" Name=\"华语电台\"/></CommonInfo>")));
  WriteSongLists(installDir, folder);
}

}  // namespace yoxa::standin
