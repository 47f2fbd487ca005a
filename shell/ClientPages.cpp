#include "shell/ClientPages.h"

#include "shell/authoring/programedit/ProgramEditUnit.h"
#include "shell/pages/MainFormUnit.h"

// One include and one call per page library, in slot order.

namespace yoxa {

void RegisterClientPages() {
  RegisterWebPages();
  RegisterProgramEditPage();
}

}  // namespace yoxa
