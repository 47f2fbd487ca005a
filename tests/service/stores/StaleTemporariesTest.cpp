// Every store, when it opens its files, removes what writes of them that were
// killed half-way left beside them, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/LocalDataManager.h"
#include "service/stores/SongDataBaseManager.h"
#include "service/stores/SongListFile.h"
#include "service/stores/UserLists.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::TKilledWriteLeftovers;
using test::TTempFolder;

// Runs one opening action per kind of store file and checks what is left beside the file
// afterwards. Each case puts the remains of interrupted writes next to its file, opens, reads,
// writes or exports through the store, and then compares. All cases share one folder, and those
// for an existing database need the one created first.
TEST(StaleTemporaries, EachStoreRemovesThoseOfItsFilesWhenItOpens) {
  TTempFolder folder;
  const auto path = [&](const std::string& name) { return (folder / name).string(); };
  // An existing database is opened anew; a missing one is created.
  { TSongDataBaseManager existing(path("Existing"), 1); }
  // File is the file whose leftovers are planted, and Open is the action that has to remove them.
  struct TCase {
    const char* What;
    std::string File;
    std::function<void()> Open;
  };
  // The actions capture the folder by reference and run inside this test. Databases and settings
  // are local to their action, so they are closed again before the next case.
  const std::vector<TCase> cases{
      {"the settings file", path("Cacheini.ini"), [&] { TCacheInifile settings(path("Cacheini.ini")); }},
      {"a node store", path("SongStructInfo.xml"),
       [&] { TCommonInfoNodeManager().LoadFromFile(path("SongStructInfo.xml"), false); }},
      {"a new record database's header", path("Songs.dat"),
       [&] { TLocalDataManager db(path("Songs"), 2, {{"Name"}}); }},
      {"a record database's data file", path("Existing0.dat"), [&] { TSongDataBaseManager db(path("Existing"), 1); }},
      {"a record database's index", path("ExistingPositionIndex.dat"),
       [&] { TSongDataBaseManager db(path("Existing"), 1); }},
      {"a song database's album lists", path("ExistingSonglistOverflowIndex.dat"),
       [&] { TSongDataBaseManager db(path("Existing"), 1); }},
      {"an initial-letter list", path("ExistingSongNameList_1.0_q"),
       [&] { TSongDataBaseManager db(path("Existing"), 1); }},
      {"a song-list file read", path("2001@s1.slist"),
       [&] {
         std::string ids;
         ReadSongListFile(path("2001@s1.slist"), ids);
       }},
      {"a song-list file written", path("2002@s1.slist"), [&] { WriteSongListFile(path("2002@s1.slist"), "1"); }},
      {"a favourite programs' list at a login", path("FPL.dat"),
       [&] { RemoveStaleUserListTemporaries(folder.Path().string() + "/"); }},
      {"a collection file exported", path("mine.slib"),
       [&] {
         ExportCollectionFile(path("mine.slib"), "1", TSongListRecords{{"-1", "", ""}, {"1", "", ""}});
       }},
  };
  for (const TCase& c : cases) {
    // Must be created before Open runs, since it puts the leftovers in place.
    const TKilledWriteLeftovers leftovers(c.File);
    c.Open();
    // Returns a description of what is wrong, so an empty string means that the right files were
    // removed and the others kept.
    EXPECT_EQ(leftovers.LeftAsExpected(), "") << c.What;
  }
}

}  // namespace
}  // namespace yoxa
