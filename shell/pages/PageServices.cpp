/*
 * Helpers that pages share, each falling back when the session or services lack a part: the
 * standard message box, or a log line when there is no player.
 */
#include "shell/pages/PageServices.h"

#include "service/PublicUnit.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/pages/PageDirectory.h"

namespace yoxa {

int ShowPageMessageBox(const TPageSession& session, const std::string& text, const std::string& caption, uint32_t flags,
                       QWidget* parent) {
  if (session.MessageBox) return session.MessageBox(text, caption, flags, parent);
  return ShowMessageBox(text, caption, flags, parent);
}

void PlayProgramRecord(const TPageServices& services, const TProgramInfo& program) {
  if (services.Player == nullptr) return LogAbsentPage("PlayContent");
  TProgramInfoList list;
  list.Add(program);
  // The content only points at the local one-program list, so that pointer is valid no longer than
  // this call.
  TPlayContent content;
  content.Kind = 3;
  content.Source = 5;
  content.Mode = 1;
  content.List.Programs = &list;
  services.Player->PlayContent(content);
}

}  // namespace yoxa
