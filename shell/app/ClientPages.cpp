#include "shell/app/ClientPages.h"

#include "shell/authoring/programedit/ProgramEditUnit.h"
#include "shell/authoring/upload/UploadMusicFileUnit.h"
#include "shell/collection/musiclib/MusicLibUnit.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/community/friends/YoXaIMUnit.h"
#include "shell/pages/MainFormUnit.h"

// One include and one call per page library, in slot order.

namespace yoxa {

void RegisterClientPages() {
  RegisterWebPages();
  RegisterMusicLibPage();
  RegisterMyMusicPage();
  RegisterFriendsPage();
  RegisterProgramEditPage();
  RegisterUploadMusicFilePage();
}

}  // namespace yoxa
