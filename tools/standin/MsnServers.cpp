/*
 * Plays a small MSN service on four loopback ports: a dispatcher, notification servers for
 * protocol versions 10 and 9, and a switchboard for chats. Each port has an accepting thread and
 * each client a thread in Serve, which cuts the bytes into lines and payloads and passes them to
 * the handler for that port. A client goes from the dispatcher to a notification server, logs in
 * there, and gets a switchboard address and ticket for each chat. Mutex_ guards accounts, tickets,
 * logins and the logs; SwitchboardWrite_ guards the rooms and the writes to switchboard sockets.
 * The code here takes the two one after the other, not nested, which rules out a deadlock between
 * them.
 */
#include "tools/standin/MsnServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tools/standin/LineServer.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// Indexed like Listeners_ and Ports_; Serve tells the servers apart by the same numbers, so the
// order must stay.
constexpr const char* kServerNames[] = {"dispatch", "ns10", "ns9", "sb"};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// An absent word reads as empty, so the handlers can ask for any position of a short command
// without a range check.
std::string W(const std::vector<std::string>& words, size_t i) { return i < words.size() ? words[i] : std::string(); }

// MD5 as 32 lower-case hex digits. The comparisons with it are exact, so a client that sends
// upper-case digits is refused.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// No stop function is registered here; the destructor of the state calls Stop.
void RegisterMsn(TStandin& standin) { standin.State<TMsnServers>("msn").Start(); }
TModuleRegistrar registrar{"msn", &RegisterMsn};

}  // namespace

// What one connection has told so far. It lives on the stack of Serve and only that client's
// thread touches it, so it needs no lock.
struct TMsnServers::TConn {
  int Socket = -1;
  std::string Login;
  std::string Pending;  // received, not yet handled
  // Sent with CHL after the login; Serve checks the QRY answer against it.
  std::string Challenge;
  std::string Salt;
  std::string CalledContact;
  bool LoggedIn = false;
  // Below 0 while the connection is in no room; a chat with a scripted contact leaves it so.
  int Room = -1;
};

TMsnServers::TMsnServers() {
  TMsnAccount alice;
  alice.Password = "alicepw";
  // The mask 1 | 8 goes out as 9 in the LST line.
  alice.Contacts = {{"carol@yoxa.test", "Carol", 1 | 8, "0", true}, {"dave@yoxa.test", "Dave", 1, "0", true}};
  Accounts_["alice@yoxa.test"] = alice;
}

TMsnServers::~TMsnServers() { Stop(); }

// A second call while the servers run does nothing, as the first listener is then set.
void TMsnServers::Start() {
  if (Listeners_[0] >= 0) return;
  for (int i = 0; i < 4; ++i) {
    Listeners_[i] = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one; getsockname below reads back which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (Listeners_[i] < 0 || ::bind(Listeners_[i], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(Listeners_[i], 64) != 0 ||
        ::getsockname(Listeners_[i], reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("stand-in: the MSN servers cannot listen");
    }
    Ports_[i] = ntohs(address.sin_port);
  }
  // The threads start only after all four ports are known, because the dispatcher and the
  // notification servers hand out the ports of the others.
  for (int i = 0; i < 4; ++i) Acceptors_.emplace_back([this, i] { AcceptLoop(i); });
}

// The order matters: the flag goes up first, then shutdown wakes the threads blocked in accept,
// and only after they are joined are the listeners closed, so no thread accepts on a number that
// has been reused. The clients come last, when no new one can arrive. A repeated call finds the
// first listener at -1 and returns.
void TMsnServers::Stop() {
  if (Listeners_[0] < 0) return;
  Stopping_ = true;
  for (int& listener : Listeners_) ::shutdown(listener, SHUT_RDWR);
  for (auto& acceptor : Acceptors_) acceptor.join();
  Acceptors_.clear();
  for (int& listener : Listeners_) {
    ::close(listener);
    listener = -1;
  }
  EndClientThreads(Mutex_, Sockets_, Clients_);
}

void TMsnServers::SetAccount(const std::string& login, TMsnAccount account) {
  std::lock_guard<std::mutex> lock(Mutex_);
  Accounts_[login] = std::move(account);
}

// Copies the account out, so the caller can read it without the lock while SetAccount replaces the
// stored one. When the login is unknown, account is left as it was.
bool TMsnServers::FindAccount(const std::string& login, TMsnAccount& account) const {
  std::lock_guard<std::mutex> lock(Mutex_);
  const auto it = Accounts_.find(login);
  if (it == Accounts_.end()) return false;
  account = it->second;
  return true;
}

// With the counter going to 7 the ticket is "t=ticket7&p=prof". A new ticket replaces the login's
// earlier one, which is then refused.
std::string TMsnServers::IssueTicket(const std::string& login) {
  std::lock_guard<std::mutex> lock(Mutex_);
  const std::string ticket = "t=ticket" + std::to_string(++Counter_) + "&p=prof";
  Tickets_[login] = ticket;
  return ticket;
}

// A check does not use the ticket up; it holds until the next IssueTicket for that login.
bool TMsnServers::CheckTicket(const std::string& login, const std::string& ticket) const {
  std::lock_guard<std::mutex> lock(Mutex_);
  const auto it = Tickets_.find(login);
  return it != Tickets_.end() && it->second == ticket;
}

std::vector<std::string> TMsnServers::Lines() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return Lines_;
}

// The raw bytes received by both notification servers, in the order they arrived, with connections
// not kept apart.
std::string TMsnServers::NotificationBytes() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return NsBytes_;
}

std::vector<TMsnRecordedMessage> TMsnServers::Messages() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return Messages_;
}

// Sends bytes as they are to the client's notification connection; false when the login is not
// logged in. The lock is held over the write because Serve takes the socket out of LoggedIn_ under
// it before closing, so the number cannot go stale in between.
bool TMsnServers::Inject(const std::string& login, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(Mutex_);
  const auto it = LoggedIn_.find(login);
  if (it == LoggedIn_.end()) return false;
  WriteAll(it->second, bytes);
  return true;
}

// Clears the records only; accounts, tickets and logins stay.
void TMsnServers::ClearLog() {
  std::lock_guard<std::mutex> lock(Mutex_);
  Lines_.clear();
  NsBytes_.clear();
  Messages_.clear();
}

// Takes Mutex_ itself, so a caller must not hold it.
void TMsnServers::Log(const std::string& server, const std::string& line) {
  std::lock_guard<std::mutex> lock(Mutex_);
  Lines_.push_back(server + " " + line);
}

void TMsnServers::AcceptLoop(int index) {
  while (!Stopping_) {
    const int client = ::accept(Listeners_[index], nullptr, nullptr);
    if (client < 0) {
      if (Stopping_) return;
      continue;
    }
    // Sends short lines at once instead of gathering them.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(Mutex_);
    Sockets_.push_back(client);
    Clients_.emplace_back([this, index, client] { Serve(index, client); });
  }
}

// Runs one client from accept to close. Bytes gather in conn.Pending until a line, with its
// payload if it has one, is complete, so it makes no difference how TCP splits them.
void TMsnServers::Serve(int index, int socket) {
  TConn conn;
  conn.Socket = socket;
  char chunk[4096];
  while (!Stopping_) {
    const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
    // 0 means the client closed its side, below 0 an error; both end the connection.
    if (n <= 0) break;
    conn.Pending.append(chunk, static_cast<size_t>(n));
    if (index == 1 || index == 2) {
      std::lock_guard<std::mutex> lock(Mutex_);
      NsBytes_.append(chunk, static_cast<size_t>(n));
    }
    bool open = true;
    for (auto end = conn.Pending.find("\r\n"); end != std::string::npos && open; end = conn.Pending.find("\r\n")) {
      const std::string line = conn.Pending.substr(0, end);
      const auto words = Words(line);
      const std::string command = W(words, 0);
      // Commands that carry a payload wait for all of it.
      size_t payloadLength = 0;
      // The last word is the payload's byte count: after "QRY 5 id 32" come 32 bytes that are not
      // a line of their own.
      if (command == "QRY" || command == "MSG") payloadLength = static_cast<size_t>(std::atol(words.back().c_str()));
      // An incomplete command stays in Pending and is parsed again from its start after the next
      // recv.
      if (conn.Pending.size() < end + 2 + payloadLength) break;
      const std::string payload = conn.Pending.substr(end + 2, payloadLength);
      conn.Pending.erase(0, end + 2 + payloadLength);
      // The log shows the payload of a QRY, but only the command line of a MSG.
      Log(kServerNames[index], payloadLength > 0 && command == "QRY" ? line + "\r\n" + payload : line);
      if (command == "OUT") {
        open = false;
        break;
      }
      if (index == 0) {
        if (command == "VER") WriteAll(socket, "VER " + W(words, 1) + " MSNP10 CVR0\r\n");
        if (command == "CVR") WriteAll(socket, "CVR " + W(words, 1) + " 6.0.0602 6.0.0602 6.0.0602 x x\r\n");
        if (command == "USR") {
          TMsnAccount account;
          const int version = FindAccount(W(words, 4), account) ? account.Version : 10;
          const std::string ns = "127.0.0.1:" + std::to_string(NotificationPort(version));
          WriteAll(socket, "XFR " + W(words, 1) + " NS " + ns + " 0 " + ns + "\r\n");
        }
      } else if (index == 3) {
        // Recorded before HandleSwitchboard writes the ACK, so whoever has seen the ACK finds the
        // message in Messages().
        if (command == "MSG" && RecordMessages) {
          std::lock_guard<std::mutex> lock(Mutex_);
          Messages_.push_back({conn.Login, conn.CalledContact, payload});
        }
        HandleSwitchboard(conn, line);
        if (command == "MSG") Relay(conn, payload);
      } else if (command == "QRY") {
        // The right answer is the MD5 of the challenge followed by the key, under the expected
        // product id. It is checked here because HandleNotification gets the line without the
        // payload.
        const bool good = W(words, 2) == ProductId && payload == Md5Hex(conn.Challenge + ChallengeKey);
        ++(good ? QryGood_ : QryBad_);
        WriteAll(socket, good ? "QRY " + W(words, 1) + "\r\n" : "540 " + W(words, 1) + "\r\n");
      } else {
        HandleNotification(conn, index == 2 ? 9 : 10, line);
      }
    }
    if (!open) break;
  }
  ::shutdown(socket, SHUT_RDWR);
  {
    // The socket leaves every shared table before it is closed: the system may give the number to
    // a new connection at once, and a leftover entry would send another client's bytes there.
    std::lock_guard<std::mutex> lock(Mutex_);
    std::erase(Sockets_, socket);
    // Matches by socket, not login, so if the account has logged in again elsewhere, the newer
    // entry survives the end of the old connection.
    for (auto it = LoggedIn_.begin(); it != LoggedIn_.end();) {
      it = it->second == socket ? LoggedIn_.erase(it) : std::next(it);
    }
  }
  {
    std::lock_guard<std::mutex> lock(SwitchboardWrite_);
    for (auto it = ContactSwitchboards_.begin(); it != ContactSwitchboards_.end();) {
      it = it->second == socket ? ContactSwitchboards_.erase(it) : std::next(it);
    }
    // Only the member goes; the emptied room stays, so a late ANS still finds it.
    if (conn.Room >= 0) std::erase_if(Rooms_[conn.Room], [&](const auto& member) { return member.first == socket; });
  }
  ::close(socket);
}

// Answers one command of a notification connection. The version changes only the layout of
// replies, not the steps of the login; a command that matches no branch gets no answer.
void TMsnServers::HandleNotification(TConn& conn, int version, const std::string& line) {
  const auto words = Words(line);
  const std::string command = W(words, 0), tid = W(words, 1);
  const int s = conn.Socket;
  TMsnAccount account;
  // Looked up afresh for each line, so a change by SetAccount counts from the next command on.
  const bool known = !conn.Login.empty() && FindAccount(conn.Login, account);
  if (command == "VER") {
    WriteAll(s, "VER " + tid + (version == 9 ? " MSNP9" : " MSNP10") + " CVR0\r\n");
  } else if (command == "CVR") {
    WriteAll(s, "CVR " + tid + " 6.0.0602 6.0.0602 6.0.0602 x x\r\n");
  } else if (command == "USR" && W(words, 3) == "I") {
    // Kept even when the login is unknown; the second USR then fails because known is false.
    conn.Login = W(words, 4);
    TMsnAccount found;
    if (!FindAccount(conn.Login, found)) {
      WriteAll(s, "911 " + tid + "\r\n");
    } else if (found.DemandMd5) {
      conn.Salt = "1013928519.693957190";
      WriteAll(s, "USR " + tid + " MD5 S " + conn.Salt + "\r\n");
    } else {
      WriteAll(s, "USR " + tid + " TWN S lc=1033,id=507,tw=40,fs=1,ct=1062764229,kpp=1,kv=5,ver=2.1.0173.1,tpf=" +
                      Md5Hex(conn.Login) + "\r\n");
    }
  } else if (command == "USR" && W(words, 3) == "S") {
    // Word 2 picks the proof and word 4 holds it: the MD5 of salt and password, or the ticket from
    // the Passport login.
    const bool good = known && (W(words, 2) == "MD5" ? W(words, 4) == Md5Hex(conn.Salt + account.Password)
                                                     : CheckTicket(conn.Login, W(words, 4)));
    if (!good) {
      WriteAll(s, "911 " + tid + "\r\n");
      return;
    }
    conn.LoggedIn = true;
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      // A later login of the same account takes the entry over, so Inject and RingAccount reach
      // the newest connection.
      LoggedIn_[conn.Login] = s;
    }
    WriteAll(s, version == 9 ? "USR " + tid + " OK " + conn.Login + " Alice%20Nine 1 0\r\n"
                             : "USR " + tid + " OK " + conn.Login + " 1 0\r\n");
    const std::string profile =
        "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\nLoginTime: 1062764229\r\n"
        "EmailEnabled: 1\r\nClientIP: 127.0.0.1\r\nClientPort: 4000\r\nABCHMigrated: 0\r\n\r\n";
    WriteAll(s, "MSG Hotmail Hotmail " + std::to_string(profile.size()) + "\r\n" + profile);
    // Stored before it is sent, as the QRY branch in Serve compares against it.
    conn.Challenge = "29409134351025259292";
    WriteAll(s, "CHL 0 " + conn.Challenge + "\r\n");
  } else if (command == "URL") {
    WriteAll(s, "URL " + tid + " /cgi-bin/HoTMaiL https://127.0.0.1/md5auth.srf 2\r\n");
  } else if (command == "SYN" && conn.LoggedIn) {
    std::string reply;
    // The counts announce how many LSG and LST lines follow, so they must come from the same lists
    // as the loops below.
    const std::string count = std::to_string(account.Contacts.size()), groups = std::to_string(account.Groups.size());
    reply += version == 9 ? "SYN " + tid + " 1 " + count + " " + groups + "\r\n"
                          : "SYN " + tid + " 1 1 " + count + " " + groups + "\r\n";
    reply += version == 9 ? "GTC " + tid + " 1 A\r\nBLP " + tid + " 1 AL\r\n" : "GTC A\r\nBLP AL\r\n";
    for (const auto& [id, name] : account.Groups) {
      reply += version == 9 ? "LSG " + id + " " + name + " 0\r\n" : "LSG " + name + " " + id + "\r\n";
    }
    for (const auto& c : account.Contacts) {
      reply += version == 9 ? "LST " + c.Login + " " + c.Nick + " " + std::to_string(c.Mask) + " " + c.Groups + "\r\n"
                            : "LST N=" + c.Login + " F=" + c.Nick + " C=guid-" + c.Login + " " +
                                  std::to_string(c.Mask) + " " + c.Groups + "\r\n";
    }
    WriteAll(s, reply);
  } else if (command == "CHG") {
    WriteAll(s, "CHG " + tid + " " + W(words, 2) + " " + W(words, 3) + "\r\n");
  } else if (command == "XFR" && W(words, 2) == "SB" && conn.LoggedIn) {
    // The ticket is just the login with ".sbticket" added; the switchboard rebuilds it from the
    // login in USR and ANS, so nothing needs storing.
    WriteAll(s, "XFR " + tid + " SB 127.0.0.1:" + std::to_string(SwitchboardPort()) + " CKI " + conn.Login +
                    ".sbticket\r\n");
  } else if (command == "PRP" || command == "REA") {
    WriteAll(s, line + "\r\n");
  }
}

// Answers one command of a chat connection. The payload of a MSG is not seen here: Serve records
// it before this call and relays it after.
void TMsnServers::HandleSwitchboard(TConn& conn, const std::string& line) {
  const auto words = Words(line);
  const std::string command = W(words, 0), tid = W(words, 1);
  const int s = conn.Socket;
  if (command == "USR") {
    if (W(words, 3) != W(words, 2) + ".sbticket") {
      WriteSwitchboard(s, "911 " + tid + "\r\n");
      return;
    }
    conn.Login = W(words, 2);
    WriteSwitchboard(s, "USR " + tid + " OK " + conn.Login + " Me\r\n");
  } else if (command == "CAL" && !conn.Login.empty()) {
    TMsnAccount account;
    FindAccount(conn.Login, account);
    // A real client logged in under that name is rung first; the scripted contacts below stand in
    // only when there is none.
    if (RingAccount(conn, tid, W(words, 2))) return;
    // Sent whether or not a contact will join, so calling an unknown name rings and nobody comes.
    WriteSwitchboard(s, "CAL " + tid + " RINGING 11752013\r\n");
    for (const auto& c : account.Contacts) {
      if (c.Login == W(words, 2) && c.Joins) {
        conn.CalledContact = c.Login;
        {
          // The block lets go of the lock before WriteSwitchboard, which takes the same one and
          // would otherwise deadlock. The tab cannot occur in a login here, since Words splits at
          // white space.
          std::lock_guard<std::mutex> lock(SwitchboardWrite_);
          ContactSwitchboards_[conn.Login + "\t" + c.Login] = s;
        }
        WriteSwitchboard(s, "JOI " + c.Login + " " + c.Nick + "\r\n");
      }
    }
  } else if (command == "ANS") {
    JoinRoom(conn, tid, words);
  } else if (command == "MSG") {
    WriteSwitchboard(s, "ACK " + tid + "\r\n");
  }
}

// Other clients' threads write to the same socket through Relay and JoinRoom, and the lock keeps
// their messages from mixing. A caller must not hold it already.
void TMsnServers::WriteSwitchboard(int socket, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(SwitchboardWrite_);
  WriteAll(socket, bytes);
}

// Invites another logged-in client; false when the login is not logged in or is the caller's own,
// and CAL then falls back on the scripted contacts.
bool TMsnServers::RingAccount(TConn& conn, const std::string& tid, const std::string& login) {
  int target = -1;
  {
    std::lock_guard<std::mutex> lock(Mutex_);
    const auto it = LoggedIn_.find(login);
    if (it == LoggedIn_.end() || login == conn.Login) return false;
    target = it->second;
  }
  std::lock_guard<std::mutex> lock(SwitchboardWrite_);
  // The first call opens the room with the caller in it; later calls reuse it, which is how a
  // third person gets into the same chat.
  if (conn.Room < 0) {
    conn.Room = ++RoomCounter_;
    Rooms_[conn.Room].emplace_back(conn.Socket, conn.Login);
  }
  WriteAll(conn.Socket, "CAL " + tid + " RINGING " + std::to_string(conn.Room) + "\r\n");
  // This goes to the callee's notification connection, not to a switchboard. The ticket is made
  // from the callee's login because JoinRoom checks it against the login that answers.
  WriteAll(target, "RNG " + std::to_string(conn.Room) + " 127.0.0.1:" + std::to_string(SwitchboardPort()) + " CKI " +
                       login + ".sbticket " + conn.Login + " " + conn.Login + "\r\n");
  return true;
}

// Handles "ANS 1 bob bob.sbticket 3", where the last word is the room number from the RNG line. A
// wrong ticket or an unknown room gets 911 and leaves conn unchanged.
void TMsnServers::JoinRoom(TConn& conn, const std::string& tid, const std::vector<std::string>& words) {
  const std::string login = W(words, 2);
  const int room = std::atoi(W(words, 4).c_str());
  std::lock_guard<std::mutex> lock(SwitchboardWrite_);
  const auto it = Rooms_.find(room);
  if (W(words, 3) != login + ".sbticket" || it == Rooms_.end()) {
    WriteAll(conn.Socket, "911 " + tid + "\r\n");
    return;
  }
  conn.Login = login;
  conn.Room = room;
  const auto& members = it->second;
  // With two people present the newcomer reads "1 2" and "2 2": position and total, without
  // itself.
  for (size_t i = 0; i < members.size(); ++i) {
    WriteAll(conn.Socket, "IRO " + tid + " " + std::to_string(i + 1) + " " + std::to_string(members.size()) + " " +
                              members[i].second + " " + members[i].second + "\r\n");
  }
  WriteAll(conn.Socket, "ANS " + tid + " OK\r\n");
  for (const auto& member : members) WriteAll(member.first, "JOI " + login + " " + login + "\r\n");
  // Added last, so the newcomer is neither listed to itself nor sent its own JOI.
  it->second.emplace_back(conn.Socket, login);
}

// Passes a message to the others in the room. A chat with a scripted contact has no room, so
// nothing is sent on.
void TMsnServers::Relay(TConn& conn, const std::string& payload) {
  if (conn.Room < 0) return;
  std::lock_guard<std::mutex> lock(SwitchboardWrite_);
  for (const auto& [socket, login] : Rooms_[conn.Room]) {
    if (socket == conn.Socket) continue;
    WriteAll(socket, "MSG " + conn.Login + " " + conn.Login + " " + std::to_string(payload.size()) + "\r\n" + payload);
  }
}

// Speaks as a scripted contact over the switchboard on which the account called it; false until
// that contact has joined, or once the connection has ended. The length is counted here, so
// payload is the bare message.
bool TMsnServers::SendFromContact(const std::string& account, const std::string& contact, const std::string& payload) {
  std::lock_guard<std::mutex> lock(SwitchboardWrite_);
  const auto it = ContactSwitchboards_.find(account + "\t" + contact);
  if (it == ContactSwitchboards_.end()) return false;
  WriteAll(it->second, "MSG " + contact + " " + contact + " " + std::to_string(payload.size()) + "\r\n" + payload);
  return true;
}

}  // namespace yoxa::standin
