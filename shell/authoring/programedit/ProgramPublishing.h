#pragma once
// Publishing the program being edited: a new program goes out with request
// 110, a changed one with 111 (name, description or keywords changed, with
// its song list when that changed too) or 119 (only the song list changed),
// after the editor's texts were cleaned and checked. It reads the user's
// programs from the session's program store, sends with the session's agent
// and talks to the user only through its host, so the page and the tests
// each give their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

// Flags of the message boxes publishing shows.
inline constexpr uint32_t kBoxInformation = 64;
inline constexpr uint32_t kBoxQuestion = 32;
inline constexpr uint32_t kBoxYesNoQuestion = 4 | 32;

// What publishing uses of the editor page (UI thread).
class IProgramPublishHost {
 public:
  virtual ~IProgramPublishHost() = default;
  // A message box with the caption "系统提示信息"; its result (6 Yes ...).
  virtual int ShowMessage(const std::string& text, uint32_t flags) = 0;
  virtual void ShowWaitHint(const std::string& text) = 0;
  virtual void CloseWaitHint() = 0;
  virtual bool IsPartnerEdition() = 0;
  virtual void StartPayment() = 0;
  // The my-music page shows the user's programs again.
  virtual void RefreshMyPrograms() = 0;
  // Request 110 made the program: its row joins the tree, the user panel counts it.
  virtual void NewProgramPublished(const std::string& programId, const std::string& name) = 0;
};

// The editor's content as publishing reads (and cleans) it.
struct TEditorContent {
  std::string ProgramId;  // edtProgrammerID: empty for a new program
  TEditorTexts Texts;
  std::string BigPictureUrl;
  std::string SmallPictureUrl;
  std::string JingleUrl;
  std::vector<std::string> SongIds;  // the grid's real rows in grid order
};

// The session user's programs in store order, and one of them (copies).
std::vector<TOwnProgram> ReadOwnPrograms(const TPageSession& session);
std::optional<TOwnProgram> ReadOwnProgram(const TPageSession& session, const std::string& programId);
// Every program of the user's program list.
int32_t CountPrograms(const TPageSession& session);

// True while the user may make one more program; otherwise tells him why
// (or offers the payment) and gives false.
bool CheckProgramQuota(const TPageSession& session, IProgramPublishHost& host);

// SendOutProgramInfoButtonClick: the texts of content are cleaned in place
// (the page writes them back into its edits). Throws EYoxaError when the
// session has no request agent.
void SendOutProgramInfo(TEditorContent& content, const TPageSession& session, IProgramPublishHost& host);

// The "StationId" (or "OwnerId") values of the program's stations, each UTF-8,
// "|"-joined; request 112 once per program and login while it succeeds.
std::string GetProgramStationIds(const std::string& programId, const TPageSession& session, IProgramPublishHost& host);
std::string GetProgramOwnerIds(const std::string& programId, const TPageSession& session, IProgramPublishHost& host);

}  // namespace yoxa
