#pragma once
// The eight small buttons the song grids draw (heart, phone, arrows, plus,
// cross), cut from the edition's skin once at the start and kept in
// SongListButtonBitmaps until the client ends.
#include <string>

namespace yoxa {

// The song-list button strip of the skin folder: eight 14 x 14 pictures side
// by side, white being transparent.
inline constexpr const char* kSongListButtonsFile = "SongListButtons.bmp";
inline constexpr int kSongListButtonSize = 14;

// Fills SongListButtonBitmaps with the eight buttons cut from the strip of
// skinFolder (found in any letter case), white made transparent, or with
// transparent squares when the folder has no strip.
void LoadSongListButtons(const std::string& skinFolder);
void FreeSongListButtons();

}  // namespace yoxa
