#include "shell/ClientPages.h"

#include "shell/community/friends/YoXaIMUnit.h"
#include "shell/pages/MainFormUnit.h"

// One include and one call per page library, in slot order.

namespace yoxa {

void RegisterClientPages() {
  RegisterWebPages();
  RegisterFriendsPage();
}

}  // namespace yoxa
