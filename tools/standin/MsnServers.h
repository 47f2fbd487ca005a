#pragma once
// MSN servers of the stand-in on 127.0.0.1: a dispatch server that sends
// every login on with "XFR ... NS", two notification servers (MSNP10 and
// MSNP9) with Passport or MD5 logins, checked "QRY" answers, scripted lists,
// presence and switchboards whose scripted contacts join and record every
// message; the Passport nexus and DA logins live on the HTTPS server
// (MsnPassport.cpp). Every line each server receives is logged. Tests reach
// it in-process as the module state "msn" and script accounts before use.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yoxa::standin {

struct TMsnScriptContact {
  std::string Login;
  std::string Nick;  // URL-encoded as it travels
  int Mask = 1 | 8;  // forward and reverse
  std::string Groups = "0";
  bool Joins = true;  // joins a switchboard it is called to
};

struct TMsnAccount {
  std::string Password;
  int Version = 10;  // the notification server it is sent to
  bool DemandMd5 = false;
  // How the DA answers: "ok", "nosuccess", "redirect" (to a second allowed
  // login address), "redirect-http", "redirect-foreign", "loop", "stall", "500".
  std::string Passport = "ok";
  std::vector<TMsnScriptContact> Contacts;
  std::vector<std::pair<std::string, std::string>> Groups = {{"0", "~"}};
};

struct TMsnRecordedMessage {
  std::string From;     // the account that sent it
  std::string To;       // the contact called to the switchboard
  std::string Payload;  // the MSG payload as it came
};

class TMsnServers {
 public:
  TMsnServers();
  TMsnServers(const TMsnServers&) = delete;
  TMsnServers& operator=(const TMsnServers&) = delete;
  ~TMsnServers();

  void Start();
  void Stop();
  int DispatchPort() const { return Ports_[0]; }
  int NotificationPort(int version) const { return version == 9 ? Ports_[2] : Ports_[1]; }
  int SwitchboardPort() const { return Ports_[3]; }

  void SetAccount(const std::string& login, TMsnAccount account);
  bool FindAccount(const std::string& login, TMsnAccount& account) const;
  // Passport: a ticket for the login; CheckTicket on "USR ... TWN S".
  std::string IssueTicket(const std::string& login);
  bool CheckTicket(const std::string& login, const std::string& ticket) const;
  std::string ChallengeKey = "YMM8C_H7KCQ2S_KL";
  std::string ProductId = "PROD0090YUAUV{2B";

  // "<server> <line>" of every line received, in order ("ns10", "ns9", "dispatch", "sb").
  std::vector<std::string> Lines() const;
  // The raw bytes every notification connection received, in order.
  std::string NotificationBytes() const;
  std::vector<TMsnRecordedMessage> Messages() const;
  int QryAnswersGood() const { return QryGood_.load(); }
  int QryAnswersBad() const { return QryBad_.load(); }
  // Bytes written to the notification connection of a logged-in login.
  bool Inject(const std::string& login, const std::string& bytes);
  void ClearLog();
  // A scripted contact's raw MSG payload into the switchboard where account
  // called it (display-picture requests, file offers, hostile P2P data).
  bool SendFromContact(const std::string& account, const std::string& contact, const std::string& payload);
  // Keep no copy of MSG payloads (long transfers through the switchboard).
  std::atomic<bool> RecordMessages{true};

 private:
  struct TConn;
  void AcceptLoop(int index);
  void Serve(int index, int socket);
  void HandleNotification(TConn& conn, int version, const std::string& line);
  void HandleSwitchboard(TConn& conn, const std::string& line);
  // Switchboard conversations between logged-in accounts: CAL of one rings it
  // (RNG), its ANS joins, MSG goes to every other member.
  bool RingAccount(TConn& conn, const std::string& tid, const std::string& login);
  void JoinRoom(TConn& conn, const std::string& tid, const std::vector<std::string>& words);
  void Relay(TConn& conn, const std::string& payload);
  void WriteSwitchboard(int socket, const std::string& bytes);
  void Log(const std::string& server, const std::string& line);

  int Listeners_[4] = {-1, -1, -1, -1};
  int Ports_[4] = {0, 0, 0, 0};
  std::atomic<bool> Stopping_{false};
  std::atomic<int> QryGood_{0}, QryBad_{0};
  std::vector<std::thread> Acceptors_;
  mutable std::mutex Mutex_;
  std::vector<std::thread> Clients_;
  std::vector<int> Sockets_;
  std::map<std::string, int> LoggedIn_;  // login -> notification socket
  std::map<std::string, TMsnAccount> Accounts_;
  std::map<std::string, std::string> Tickets_;
  std::vector<std::string> Lines_;
  std::string NsBytes_;
  std::vector<TMsnRecordedMessage> Messages_;
  unsigned Counter_ = 0;
  std::mutex SwitchboardWrite_;                                    // one writer at a time on a switchboard socket
  std::map<int, std::vector<std::pair<int, std::string>>> Rooms_;  // room -> socket, login
  std::map<std::string, int> ContactSwitchboards_;                 // "account\tcontact" -> socket
  int RoomCounter_ = 1000;
};

}  // namespace yoxa::standin
