#pragma once
// Where the song and album catalogues lie in "Data/", and how a new one is put
// there whole. An installed catalogue is a folder of its own in "Data/"
// ("Catalogue.XXXXXX") that the link "Data/Catalogue" names: an installation
// fills a fresh folder, makes its files and the folder durable, and switches
// the link with one rename, so a kill at any moment leaves the old catalogue
// or the new one, never files of both. Installs from before the link keep
// their files in "Data/" itself until their first installation.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace yoxa {

inline constexpr const char* kCatalogueLinkName = "Catalogue";
inline constexpr const char* kCatalogueFolderPrefix = "Catalogue.";

// The folder of the current catalogue: the folder of "Data/" the link names,
// else dataFolder itself (no link, or one that names no catalogue folder).
std::filesystem::path CurrentCatalogueFolder(const std::filesystem::path& dataFolder);

struct TCatalogueInstallHooks {
  // Before each file is copied into the new folder (tests fail or stall it).
  std::function<void(const std::string& file)> BeforeCopy;
  // When the new folder is whole and durable, just before the switch.
  std::function<void()> BeforeSwitch;
};

// Makes the catalogue of the files named the current one: each from
// sourceFolder when it is there, else the current catalogue's copy (a download
// need not carry every file), into a fresh folder, every file and the folder
// synced, then the link switched. Returns the new folder. Throws EFileError
// naming the file or step that failed; the current catalogue is then unchanged
// and the fresh folder removed. The previous folder is left for
// RemoveStaleCatalogues, once nothing reads it.
std::filesystem::path InstallCatalogueFolder(const std::filesystem::path& dataFolder,
                                             const std::filesystem::path& sourceFolder,
                                             const std::vector<std::string>& names,
                                             const TCatalogueInstallHooks& hooks = {});

// Removes what is not the current catalogue: other "Catalogue.*" folders, the
// link's temporaries, and, once the link names a folder, the files of these
// names in dataFolder itself (the layout before the link). Only entries of
// this user, never through another link. Errors are dropped. Call it only from
// the copy that holds the program's lock, with no database open over them.
void RemoveStaleCatalogues(const std::filesystem::path& dataFolder, const std::vector<std::string>& names);

}  // namespace yoxa
