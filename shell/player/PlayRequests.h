#pragma once
// How the player window reads a play request: the mode a request is forced
// to by the kind before it, the first id of an id list, and the play request
// a window command of a second copy stands for.
#include <cstdint>
#include <functional>
#include <string>

#include "service/PublicUnit.h"

namespace yoxa {

// Kinds of a play request.
enum : uint8_t {
  kPlayProgramIds = 1,
  kPlaySongIds = 2,
  kPlayProgramRecords = 3,
  kPlaySongRecords = 4,
  kPlayStation = 5,
};

// Modes of a play request.
enum : uint8_t {
  kPlayAdd = 0,
  kPlayReplace = 1,
  kPlayAddAndPlay = 2,
};

// Programs after songs (or before any request) replace the program list, and
// songs after programs replace the play list: the mode becomes 1 then.
uint8_t ForcedPlayMode(uint8_t previousKind, uint8_t kind, uint8_t mode);

// The text before the first ",", or the whole text when it has none.
std::string FirstIdOf(const std::string& ids);

// Reads a song-list file's ids; false (ids empty) for a file it cannot read.
using TSongListFileReader = std::function<bool(const std::string& fileName, std::string& ids)>;

// The play request of a window command (CMD_PLAY_LIST_FILE, CMD_PLAY_PROGRAM,
// CMD_PLAY_SONGS, CMD_ADD_SONGS); false for any other code. reader: null for
// ReadSongListFile.
bool PlayRequestOfCommand(uint32_t code, const std::string& text, TPlayContent& request,
                          const TSongListFileReader& reader = nullptr);

}  // namespace yoxa
