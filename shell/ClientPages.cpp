#include "shell/ClientPages.h"

#include "shell/authoring/upload/UploadMusicFileUnit.h"
#include "shell/pages/MainFormUnit.h"

// One include and one call per page library, in slot order.

namespace yoxa {

void RegisterClientPages() {
  RegisterWebPages();
  RegisterUploadMusicFilePage();
}

}  // namespace yoxa
