/*
 * Sends the service requests of an agent through its one transport tool, one at a time under the
 * agent's lock. Login stores the session, key and host that RunRequest and Logout then use. Key
 * and session exist twice, in the agent and in the tool, and the code keeps the two in step; a key
 * of "-1" means there is no session and stops further requests. The form posts at the end need no
 * login and return the raw reply text.
 */
#include "service/transport/CommAgent.h"

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"

namespace yoxa {

std::unique_ptr<THttpCommAgent> CommAgent;
std::unique_ptr<THttpCommAgent> SessionlessCommAgent;

void CreateCommAgents() {
  CommAgent = std::make_unique<THttpCommAgent>();
  SessionlessCommAgent = std::make_unique<THttpCommAgent>();
}

void FreeCommAgents() {
  CommAgent.reset();
  SessionlessCommAgent.reset();
}

// Any status but "000" throws, an empty one included. Called from an onReply callback, the
// exception leaves RunRequest after its copy-back has run.
void RaiseCommStatus(const std::string& status) {
  if (status != "000") throw EYoxaStatusError(status);
}

void RaiseCommStatusUnless010(const std::string& status) {
  if (status != "000" && status != "010") throw EYoxaStatusError(status);
}

std::string ToUtf8Param(const std::string& gbk) { return GbkToUtf8(gbk); }

TCustomCommAgent::TCustomCommAgent() = default;
TCustomCommAgent::~TCustomCommAgent() = default;

// The agent's type decides the transport; the shared base code uses Tool without a null test, so
// each constructor must set it.
THttpCommAgent::THttpCommAgent() { Tool = std::make_unique<THttpCommTool>(); }
THttpsCommAgent::THttpsCommAgent() { Tool = std::make_unique<THttpsCommTool>(); }

// Both copies must change together: RunRequest copies the tool's values back over the agent's, so
// a key set only in the agent would be lost.
void TCustomCommAgent::SetKey(const std::string& key) {
  Key = key;
  Tool->SetServerKey(key);
}

void TCustomCommAgent::SetSession(const std::string& session) {
  Session = session;
  Tool->Session = session;
}

// onReply runs while Lock is held and Reply still contains this request's answer, so it must read
// Reply there and must not call agent methods that lock. It is not called when the result is
// false.
bool TCustomCommAgent::RunRequest(int32_t generation, const TRequest& request,
                                  const std::function<void(const std::string& status)>& onReply) {
  std::lock_guard<std::mutex> guard(Lock);
  // Whatever happens below, the key and session the transport holds now are
  // the agent's: a session lost by the transport makes every later request
  // give up until a login sets new ones.
  struct TCopyBack {
    TCustomCommAgent& Agent;
    ~TCopyBack() {
      Agent.Key = Agent.Tool->GetServerKey();
      Agent.Session = Agent.Tool->Session;
      Agent.Tool->FailureEndsSession = true;
    }
  } copyBack{*this};
  // A request prepared under another login count is dropped, not sent with the present session.
  if (LoginCount.load() != generation || Key == "-1") return false;
  Tool->ClearParams();
  for (const auto& [name, value] : request.Params) Tool->AddParam(name, value);
  Tool->UserId = request.UserId;
  Tool->ScrambleFlag = request.Flag;
  if (request.WithAgentSession) Tool->Session = Session;
  Tool->FailureEndsSession = request.FailureEndsSession;
  const std::string status = Tool->PostCommand("HTTP://" + Host + request.Path, Reply);
  onReply(status);
  return true;
}

// ---- Session requests ---------------------------------------------------------

std::string TCustomCommAgent::Login(const std::string& loginName, const std::string& password) {
  std::lock_guard<std::mutex> guard(Lock);
  const TStringList lines = {"l=" + loginName, "p=" + password, "k=" + EditionConfig.ApKind, "mac=" + GetMacAddress(0)};
  Tool->PostStream(LoginUrl, lines, Reply);
  // Checks the index before reading, as a short reply would otherwise be read past its end.
  // Counting starts at 0: with 2 fields, field(2) throws "field 2 is missing (2 fields)".
  const auto field = [this](size_t index) -> const std::string& {
    if (index >= Reply.size()) {
      throw EFormatError("login reply: field " + std::to_string(index) + " is missing (" +
                         std::to_string(Reply.size()) + " fields)");
    }
    return Reply[index];
  };
  SetSession(field(1));
  SetKey(field(2));
  Host = field(3);
  return field(4);
}

void TCustomCommAgent::Logout(const std::string& userId) {
  const int32_t generation = LoginCount.load();
  std::lock_guard<std::mutex> guard(Lock);
  // The tool's copies are reset too, because RunRequest copies them back even when it gives up and
  // would otherwise revive the old session.
  struct TForget {
    TCustomCommAgent& Agent;
    ~TForget() {
      Agent.Key = "-1";
      Agent.Session = "-1";
      Agent.Tool->ServerKey = -1;
      Agent.Tool->Session = "-1";
    }
  } forget{*this};
  if (LoginCount.load() != generation || Key == "-1") return;
  try {
    Tool->ClearParams();
    Tool->UserId = userId;
    Tool->ScrambleFlag = "1";
    Tool->PostCommand("HTTP://" + Host + CommPath::Logout, Reply);
  } catch (...) {
    // The session ends here whatever the service says.
  }
}

// Failures come back as empty text, so callers cannot tell them from an empty reply. It locks for
// itself; callers must not hold Lock.
std::string TCustomCommAgent::PostFormWithoutSession(const std::string& url, const TStringList& lines) {
  std::lock_guard<std::mutex> guard(Lock);
  try {
    return Tool->PostRaw(url, lines);
  } catch (...) {
    return std::string();
  }
}

std::string TCustomCommAgent::GetServerStatus() {
  std::string text = "0";
  std::lock_guard<std::mutex> guard(Lock);
  try {
    text = Tool->PostRaw(ServerInfoAndStatusUrl, {"cv=2.000603313", "v=2.0", "n=1.0"});
  } catch (...) {
    text.clear();  // unreachable: the version check reads empty text
  }
  return text;
}

std::string TCustomCommAgent::CheckLoginName(const std::string& loginName) {
  return PostFormWithoutSession(CheckLoginNameUrl, {"ln=" + loginName});
}

std::string TCustomCommAgent::RegisterAccount(const std::string& loginName, const std::string& password,
                                              const std::string& eMail, const std::string& nickName) {
  return PostFormWithoutSession(RegisterUrl, {"ln=" + loginName, "pw=" + password, "nn=" + nickName, "em=" + eMail});
}

}  // namespace yoxa
