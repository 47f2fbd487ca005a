#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "msn/net/zConnection.h"
#include "msn/net/zIcqTCPServer.h"
#include "platform/Thread.h"
#include "tests/TestSupport.h"
#include "tests/msn/ProxyProcess.h"
#include "tools/standin/LineServer.h"
#include "tools/standin/Standin.h"

namespace yoxa {
namespace {

using test::TProxyProcess;
using test::WaitUntil;

// A session-like connection that takes whole lines off its buffer.
class TLineConnection : public TzCustomConnection {
 public:
  using TzCustomConnection::TzCustomConnection;
  std::vector<std::string> Lines;
  int Connects = 0, Disconnects = 0, ConnectErrors = 0, Errors = 0, DataEvents = 0;
  int LastErrorCode = 0;

  // Must be called before Connect, or the early events go uncounted.
  void Record() {
    OnConnect = [this](TzCustomConnection*) { ++Connects; };
    OnDisconnect = [this](TzCustomConnection*) { ++Disconnects; };
    OnConnectError = [this](TzCustomConnection*) { ++ConnectErrors; };
    OnError = [this](TzCustomConnection*, int code, const std::string&) {
      ++Errors;
      LastErrorCode = code;
    };
    OnDataRecv = [this](TzCustomConnection*, const char*, size_t) { ++DataEvents; };
  }
  // Feeds bytes in as if they came from the socket, so buffering can be tested without a peer.
  void Receive(const char* buffer, size_t length) { DoReceive(buffer, length); }

 protected:
  void ProcessBuffer(std::string&) override {
    std::string line;
    while (ExtractLine(line)) Lines.push_back(line);
  }
};

class ConnectionTest : public testing::Test {
 protected:
  // One server is shared by the tests of a suite. This fixture and the proxied one derived from it
  // are separate suites using the same pointer, so the teardown resets it and the next suite
  // starts its own server.
  static void SetUpTestSuite() {
    Line = new standin::TLineServer;
    Line->Start();
  }
  static void TearDownTestSuite() {
    delete Line;
    Line = nullptr;
  }
  static std::string LineAddress() { return "127.0.0.1:" + std::to_string(Line->Port()); }
  // Records the connection's events, connects it to the line server and
  // waits for the connect; false when it never came.
  static bool ConnectedToLine(TLineConnection& connection) {
    connection.Record();
    connection.Connect(LineAddress());
    return WaitUntil([&] { return connection.Connects == 1; });
  }
  static standin::TLineServer* Line;
};
standin::TLineServer* ConnectionTest::Line = nullptr;

struct TProxyCase {
  const char* Name;
  int Type;
  // Ignored when Type is P_NONE, since no proxy is started then.
  TProxyProcess::TKind Kind;
  bool ProxyNeedsAuth;
  // Kept apart from ProxyNeedsAuth, so a row can ask for a password that the client does not send
  // and expect the connect to fail.
  bool ClientSendsAuth;
  bool Resolve;
  std::string Host;  // the line server's name as the client gives it
  bool Connects;
};

class ProxiedConnectionTest : public ConnectionTest, public testing::WithParamInterface<TProxyCase> {};

TEST_P(ProxiedConnectionTest, ConnectsAndReadsLinesInOrderOverSplitWrites) {
  const auto& c = GetParam();
  std::unique_ptr<TProxyProcess> proxy;
  TzProxySettings settings;
  settings.ProxyType = c.Type;
  if (c.Type != P_NONE) {
    proxy = c.ProxyNeedsAuth ? std::make_unique<TProxyProcess>(c.Kind, "msnuser", "s3cret")
                             : std::make_unique<TProxyProcess>(c.Kind);
    ASSERT_TRUE(proxy->Ready());
    settings.ProxyHost = "127.0.0.1";
    settings.ProxyPort = proxy->Port();
    settings.ProxyAuth = c.ClientSendsAuth;
    settings.ProxyUser = "msnuser";
    settings.ProxyPass = "s3cret";
    settings.ProxyResolve = c.Resolve;
  }
  // Declared after the proxy and the settings it points to, so it is destroyed before them.
  TLineConnection connection(&settings);
  connection.Record();
  connection.Connect(c.Host + ":" + std::to_string(Line->Port()));
  // Already true when Connect returns; the result comes later as an event.
  EXPECT_TRUE(connection.Connecting());
  // Waits for either outcome, so a row that is meant to fail ends at its error and not at the
  // timeout.
  ASSERT_TRUE(WaitUntil([&] { return connection.Connects + connection.ConnectErrors > 0; }));
  if (!c.Connects) {
    EXPECT_EQ(connection.Connects, 0);
    EXPECT_FALSE(connection.GetConnected());
    return;
  }
  ASSERT_EQ(connection.Connects, 1);
  EXPECT_TRUE(connection.GetConnected());
  connection.SendLine("LINES 3");
  connection.SendLine("SPLIT split");
  connection.SendLine("SLOW slow words");
  // SendText sends the bytes as given, so the line end must be written out, while SendLine adds
  // it.
  connection.SendText("echo\r\n");
  ASSERT_TRUE(WaitUntil([&] { return connection.Lines.size() >= 6; }));
  // Three lines from LINES, one each from SPLIT and SLOW, and the echoed text make six, in the
  // order of sending.
  EXPECT_EQ(connection.Lines, (std::vector<std::string>{"line 1", "line 2", "line 3", "split", "slow words", "echo"}));
  EXPECT_GT(connection.DataEvents, 3);
  connection.Disconnect();
  // The event fires inside Disconnect itself. Messages are then processed to show that the closing
  // socket does not report it a second time.
  EXPECT_EQ(connection.Disconnects, 1);
  EXPECT_FALSE(connection.GetConnected());
  ProcessMessages();
  EXPECT_EQ(connection.Disconnects, 1);
  EXPECT_EQ(connection.Errors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxiedConnectionTest,
    testing::Values(
        TProxyCase{"Direct", P_NONE, TProxyProcess::Tinyproxy, false, false, false, "127.0.0.1", true},
        TProxyCase{"DirectByName", P_NONE, TProxyProcess::Tinyproxy, false, false, false, "localhost", true},
        TProxyCase{"HttpsConnect", P_HTTPS, TProxyProcess::Tinyproxy, false, false, false, "127.0.0.1", true},
        TProxyCase{"HttpsConnectWithPassword", P_HTTPS, TProxyProcess::Tinyproxy, true, true, false, "127.0.0.1", true},
        TProxyCase{"HttpsConnectWithoutThePassword", P_HTTPS, TProxyProcess::Tinyproxy, true, false, false, "127.0.0.1",
                   false},
        TProxyCase{"HttpAsConnect", P_HTTP, TProxyProcess::Tinyproxy, true, true, false, "127.0.0.1", true},
        TProxyCase{"Socks5", P_SOCKS5, TProxyProcess::Microsocks, false, false, true, "localhost", true},
        TProxyCase{"Socks5WithPassword", P_SOCKS5, TProxyProcess::Microsocks, true, true, false, "127.0.0.1", true},
        TProxyCase{"Socks5WrongOrNoPassword", P_SOCKS5, TProxyProcess::Microsocks, true, false, false, "127.0.0.1",
                   false},
        TProxyCase{"DanteSocks5", P_SOCKS5, TProxyProcess::Dante, false, false, false, "127.0.0.1", true},
        TProxyCase{"DanteSocks4", P_SOCKS4, TProxyProcess::Dante, false, false, false, "127.0.0.1", true},
        TProxyCase{"DanteSocks4LocalName", P_SOCKS4, TProxyProcess::Dante, false, false, false, "localhost", true}),
    [](const testing::TestParamInfo<TProxyCase>& info) { return std::string(info.param.Name); });

// Dante speaks no SOCKS4a: a proxy of the test's own checks the request.
TEST_F(ConnectionTest, Socks4aHandsTheNameToTheProxyAndAReplyOtherThanGrantedFails) {
  // In SOCKS4 replies 90 means granted and 91 rejected. Each round gets its own proxy and
  // connection.
  for (const char reply : {char(90), char(91)}) {
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    QTcpSocket* peer = nullptr;
    bool answered = false;
    const QByteArray expected = QByteArray("\x04\x01\x07\x47\x00\x00\x00\x01msnuser\0localhost\0", 26);
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
      peer = proxy.nextPendingConnection();
      QObject::connect(peer, &QIODevice::readyRead, [&] {
        if (answered) {
          peer->write(peer->readAll());  // an echo once the tunnel stands
          return;
        }
        // TCP may deliver the request in pieces, so it is gathered until it has the expected
        // length.
        request += peer->readAll();
        if (request.size() >= expected.size()) {
          answered = true;
          // The reply is eight bytes, and "early" follows in the same write. The connection must
          // take off just those eight and pass the rest on as received data, not drop it.
          peer->write(QByteArray("\x00", 1) + reply + QByteArray(6, '\0') + "early\r\n");
        }
      });
    });
    TzProxySettings settings;
    settings.ProxyType = P_SOCKS4;
    settings.ProxyHost = "127.0.0.1";
    settings.ProxyPort = proxy.serverPort();
    settings.ProxyAuth = true;
    settings.ProxyUser = "msnuser";
    settings.ProxyResolve = true;
    TLineConnection connection(&settings);
    connection.Record();
    connection.Connect("localhost:1863");
    ASSERT_TRUE(WaitUntil([&] { return connection.Connects + connection.ConnectErrors > 0; }));
    EXPECT_EQ(request, expected);
    if (reply != char(90)) {
      EXPECT_EQ(connection.Connects, 0);
      EXPECT_EQ(connection.ConnectErrors, 1);
      continue;
    }
    EXPECT_EQ(connection.Connects, 1);
    connection.SendLine("hi");
    ASSERT_TRUE(WaitUntil([&] { return connection.Lines.size() == 2; }));
    EXPECT_EQ(connection.Lines, (std::vector<std::string>{"early", "hi"}));
  }
}

TEST_F(ConnectionTest, AnAddressWithoutANumberUsesTheDefaultPort) {
  // A port that is no number, a missing one and an empty one must each fall back to the default,
  // which is set before Connect.
  for (const std::string address : {"127.0.0.1:x", "127.0.0.1", "127.0.0.1:"}) {
    TLineConnection connection(nullptr);
    connection.Record();
    connection.SetDefaultPort(static_cast<uint16_t>(Line->Port()));
    connection.Connect(address);
    ASSERT_TRUE(WaitUntil([&] { return connection.Connects + connection.ConnectErrors > 0; })) << address;
    EXPECT_EQ(connection.Connects, 1) << address;
  }
}

TEST_F(ConnectionTest, ReceivingNothingFiresNothing) {
  TLineConnection connection(nullptr);
  connection.Record();
  connection.Receive("", 0);
  EXPECT_EQ(connection.DataEvents, 0);
  // Four bytes hold one full line and the start of another: "a" is extracted and "b" stays in the
  // buffer.
  connection.Receive("a\r\nb", 4);
  EXPECT_EQ(connection.DataEvents, 1);
  EXPECT_EQ(connection.Lines, std::vector<std::string>{"a"});
  EXPECT_EQ(connection.ReceiveBuffer(), "b");
}

TEST_F(ConnectionTest, APeerCloseFiresOneDisconnect) {
  TLineConnection connection(nullptr);
  ASSERT_TRUE(ConnectedToLine(connection));
  connection.SendLine("DROP");
  ASSERT_TRUE(WaitUntil([&] { return connection.Disconnects > 0; }));
  EXPECT_EQ(connection.Disconnects, 1);
  EXPECT_EQ(connection.Errors, 0);
}

TEST_F(ConnectionTest, APeerThatSendsWithoutEndIsCutOff) {
  TLineConnection connection(nullptr);
  ASSERT_TRUE(ConnectedToLine(connection));
  // Asks for 70000 bytes more than the receive buffer may hold, so the limit must be passed. The
  // wait below is longer because of the amount of data.
  connection.SendLine("FLOOD " + std::to_string(TzCustomConnection::kMaxReceiveBufferBytes + 70000));
  ASSERT_TRUE(WaitUntil([&] { return connection.Disconnects > 0; }, 60000));
  EXPECT_EQ(connection.LastErrorCode, TzCustomConnection::kReceiveBufferFull);
  // The overflow is reported as an error and still ends in a single disconnect, with the buffered
  // bytes dropped.
  EXPECT_EQ(connection.Disconnects, 1);
  EXPECT_TRUE(connection.ReceiveBuffer().empty());
}

TEST_F(ConnectionTest, ARefusedConnectReportsAConnectError) {
  TLineConnection connection(nullptr);
  connection.Record();
  // Nothing listens on a port just found to be free, so the connect is refused at once.
  connection.Connect("127.0.0.1:" + std::to_string(test::FreeLoopbackPort()));
  ASSERT_TRUE(WaitUntil([&] { return connection.ConnectErrors > 0; }));
  EXPECT_EQ(connection.Connects, 0);
  EXPECT_FALSE(connection.Connecting());
}

// With a proxy type it does not know, the connection gets no socket, yet sending still fires
// OnDataSent: "x" and its line end count as 3 bytes.
TEST_F(ConnectionTest, AnUnknownProxyTypeLeavesNoSocketButReportsSends) {
  TzProxySettings settings;
  settings.ProxyType = 9;
  TLineConnection connection(&settings);
  size_t sent = 0;
  connection.OnDataSent = [&](TzCustomConnection*, const char*, size_t length) { sent += length; };
  connection.Connect(LineAddress());
  connection.SendLine("x");
  EXPECT_EQ(sent, 3u);
  EXPECT_EQ(connection.SocketHandle(), -1);
  EXPECT_EQ(connection.LocalIP(), "");
}

TEST_F(ConnectionTest, ConnectivityComparesWhatTheServerSees) {
  TLineConnection connection(nullptr);
  ASSERT_TRUE(ConnectedToLine(connection));
  const std::string ip = connection.LocalIP();
  EXPECT_EQ(ip, "127.0.0.1");
  // The port is compared in network byte order, written as a decimal number. On a little-endian
  // machine 1863, which is 0x0747, becomes 0x4707 = 18183.
  const std::string port = std::to_string(htons(connection.LocalPort()));
  const std::string otherPort = std::to_string(htons(static_cast<uint16_t>(connection.LocalPort() + 1)));
  // Address and port as seen by the server are compared with the local ones: both equal is a
  // direct connection, only the port different is port restricted, only the address different is
  // address restricted, and both different is symmetric. An empty address gives no verdict.
  EXPECT_EQ(connection.GetConnectivity(ip, port), TConnectivity::DirectConnect);
  EXPECT_EQ(connection.GetConnectivity(ip, otherPort), TConnectivity::PortRestrictNat);
  EXPECT_EQ(connection.GetConnectivity("10.1.1.1", port), TConnectivity::IpRestrictNat);
  EXPECT_EQ(connection.GetConnectivity("10.1.1.1", otherPort), TConnectivity::SymmetricNat);
  EXPECT_EQ(connection.GetConnectivity("", port), TConnectivity::UnknownConnect);
}

// --- listener ---

class TRecordingServer : public TzIcqTCPServer {
 public:
  using TzIcqTCPServer::TzIcqTCPServer;
  int SendFailures = 0;
  int PeerErrors = 0;

 protected:
  void DoSendFailed() override { ++SendFailures; }
  void DoPeerError(int, const std::string&) override { ++PeerErrors; }
};

TEST(TzIcqTCPServer, SkipsATakenPortAndFailsWhenTheRangeIsTaken) {
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  const int port = taken.serverPort();
  // Both ends of the range are included, so this one holds just the taken port.
  TRecordingServer single(port, port);
  EXPECT_FALSE(single.Listen());
  // The ports after the taken one may be held by other programs for a
  // moment: the server takes the first free one of its range, never the taken.
  TRecordingServer range(port, port + 20);
  ASSERT_TRUE(range.Listen());
  EXPECT_GT(range.Port(), port);
  EXPECT_LE(range.Port(), port + 20);
  // A first port above the last leaves nothing to try, so Listen fails.
  TRecordingServer backwards(port + 1, port);
  EXPECT_FALSE(backwards.Listen());
}

TEST(TzIcqTCPServer, ServesOnePeerAndRefusesTheNext) {
  TRecordingServer server(test::FreeLoopbackPort(), 65535);
  ASSERT_TRUE(server.Listen());
  // Without a peer Send returns false and also calls DoSendFailed, which the counter shows.
  EXPECT_FALSE(server.Send("x", 1));
  EXPECT_EQ(server.SendFailures, 1);

  QTcpSocket peer;
  peer.connectToHost("127.0.0.1", static_cast<quint16>(server.Port()));
  ASSERT_TRUE(WaitUntil([&] { return server.PeerConnected(); }));
  EXPECT_TRUE(server.Accepted());
  peer.write("VER MSNFTP\r\nUSR a");
  // Waits for all 17 bytes, a line of 10 with its end and 5 more, as they may arrive in parts.
  ASSERT_TRUE(WaitUntil([&] { return server.ReceiveBuffer().size() == 17; }));
  std::string line;
  EXPECT_TRUE(server.ExtractLine(line));
  EXPECT_EQ(line, "VER MSNFTP");
  EXPECT_FALSE(server.ExtractLine(line));
  // A failed extraction empties the caller's string, so the line from the previous call cannot be
  // taken for a new one.
  EXPECT_EQ(line, "");
  EXPECT_TRUE(server.SendLine("VER MSNFTP"));
  ASSERT_TRUE(WaitUntil([&] { return peer.bytesAvailable() >= 12; }));
  EXPECT_EQ(peer.readAll(), "VER MSNFTP\r\n");

  QTcpSocket second;
  bool refused = false;
  QObject::connect(&second, &QAbstractSocket::errorOccurred, [&] { refused = true; });
  second.connectToHost("127.0.0.1", static_cast<quint16>(server.Port()));
  ASSERT_TRUE(WaitUntil([&] { return refused; }));
  // Refused, and not accepted and then closed: once it has its peer, the server no longer listens
  // on the port.
  EXPECT_EQ(second.error(), QAbstractSocket::ConnectionRefusedError);

  peer.disconnectFromHost();
  ASSERT_TRUE(WaitUntil([&] { return !server.PeerConnected(); }));
  EXPECT_FALSE(server.Send("x", 1));
}

}  // namespace
}  // namespace yoxa
