#include "shell/pages/PageServices.h"

#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/pages/PageDirectory.h"

namespace yoxa {

TPageSession ClientPageSession() {
  TPageSession session;
  session.Agent = CommAgent.get();
  session.SessionlessAgent = SessionlessCommAgent.get();
  session.User = &CurUserInfo;
  session.AppPath = &AppPath;
  session.UserDataPath = &UserDataPath;
  session.Stores.MySongDataBase = &MySongDataBase;
  session.Stores.SongDataBase = &SongDataBase;
  session.Stores.AlbumDataBase = &AlbumDataBase;
  session.Stores.ProgramInfoManager = &ProgramInfoManager;
  session.Stores.GLocalInfoManager = &GLocalInfoManager;
  session.Stores.SongStructInfoManager = &SongStructInfoManager;
  session.Stores.CacheIni = CacheIni.get();
  return session;
}

int ShowPageMessageBox(const TPageSession& session, const std::string& text, const std::string& caption, uint32_t flags,
                       QWidget* parent) {
  if (session.MessageBox) return session.MessageBox(text, caption, flags, parent);
  return ShowMessageBox(text, caption, flags, parent);
}

void PlayProgramRecord(const TPageServices& services, const TProgramInfo& program) {
  if (services.Player == nullptr) return LogAbsentPage("PlayContent");
  TProgramInfoList list;
  list.Add(program);
  TPlayContent content;
  content.Kind = 3;
  content.Source = 5;
  content.Mode = 1;
  content.List.Programs = &list;
  services.Player->PlayContent(content);
}

}  // namespace yoxa
