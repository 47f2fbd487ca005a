/*
 * Checks how one copy of the program hands a command to another through a Unix socket found by
 * window class name. A THandOverServer listens for the class and passes what arrives to a local
 * window, here a TReceiver that records it; the receiver's answer travels back as an
 * acknowledgement and becomes the sender's result. Delivery needs the UI thread, which is the
 * test's own, so tests that send from another thread or process keep serving in a wait instead of
 * blocking in a join. The receiver has to outlive the server that holds its handle, and is
 * therefore declared first.
 */
#include "platform/HandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

using test::WaitUntil;

// The socket's path follows from this name, so the second process finds the parent's server by
// using the same constant.
constexpr const char* kTestClass = "HandOverTest8A79C0AE-7913";
constexpr std::uint32_t kPlayProgram = 0x48795B00;

// Child mode of this test program: the second copy of the two-process test.
constexpr const char* kChildEnv = "YOXA_HANDOVER_TEST_CHILD";
// Path of a file the second copy writes once its send has returned. While the file is absent, the
// sender is still waiting.
constexpr const char* kChildMarkerEnv = "YOXA_HANDOVER_TEST_MARKER";

// One recorded delivery. Sender starts at -1 so that it differs from the 0 a delivery through the
// socket is expected to bring.
struct TReceivedCopy {
  std::uint32_t Code = 0;
  std::string Bytes;
  HWND Sender = -1;
};

// The local window behind a served class, registered under a class of its own
// so that only the socket can reach it.
class TReceiver : public TMessageTarget {
 public:
  TReceiver() : Handle(RegisterWindow(this, "HandOverTestTarget")) {}
  ~TReceiver() override { UnregisterWindow(Handle); }
  // The hook runs before the return value exists, hence before any acknowledgement can go out, so
  // it can observe the sender still waiting. Takes is the answer the sender gets to see.
  bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes) override {
    if (OnCopyData) OnCopyData();
    Copies.push_back({code, bytes, sender});
    return Takes;
  }
  // Keeps a posted message as the triple {msg, wParam, lParam}, which a test can compare in one
  // go.
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override {
    Posted.push_back({msg, wParam, lParam});
    return 0;
  }
  HWND Handle;
  bool Takes = true;
  std::function<void()> OnCopyData;
  std::vector<TReceivedCopy> Copies;
  std::vector<std::vector<std::intptr_t>> Posted;
};

// Each test gets its own runtime folder through XDG_RUNTIME_DIR.
class HandOverTest : public testing::Test {
 protected:
  // A raw connection to the class's socket, for frames no sender of ours writes.
  int ConnectRaw(const std::string& className) {
    const fs::path path = HandOverSocketPath(className);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array; snprintf keeps within it and ends the path with a NUL.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return -1;
    }
    // If the server neither answers nor closes, recv gives up after 20 seconds with -1, and the
    // test fails instead of hanging.
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
  }

  // The order of these three members matters: Folder is taken from Temp, and Runtime points the
  // environment at Folder. They are destroyed in reverse, so the override ends before the folder
  // goes.
  test::TTempFolder Temp;
  const fs::path Folder = Temp.Path();
  test::TScopedEnv Runtime{"XDG_RUNTIME_DIR", Folder.string()};
};

TEST(HandOverFrame, EncodesLittleEndianWordsThenTheBytes) {
  // The header is three 32-bit words, kind, code and length, with the lowest byte first:
  // 0x48795A00 becomes 00 5A 79 48. With the two bytes of "ab" that makes 12 + 2 = 14. The literal
  // is split because "\x00ab" would read as one hex escape.
  const std::string frame = EncodeHandOverFrame({kHandOverCopyData, 0x48795A00, "ab"});
  EXPECT_EQ(frame, std::string("\x01\x00\x00\x00\x00\x5A\x79\x48\x02\x00\x00\x00"
                               "ab",
                               14));
  const THandOverHeader header = DecodeHandOverHeader(frame);
  EXPECT_EQ(header.Kind, kHandOverCopyData);
  EXPECT_EQ(header.Code, 0x48795A00u);
  EXPECT_EQ(header.Length, 2u);
}

// MessagePart is a piece of text the error must contain, so a header refused for the wrong reason
// still fails its case.
struct TMalformedHeader {
  const char* Name;
  std::string Bytes;
  const char* MessagePart;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TMalformedHeader& testCase, std::ostream* out) { *out << testCase.Name; }

class HandOverMalformedHeader : public testing::TestWithParam<TMalformedHeader> {};

// Encodes a frame with no bytes, then overwrites the length word at offsets 8 to 11, lowest byte
// first: 3 becomes 03 00 00 00. The header can thus claim bytes that do not follow, and a length
// above the limit needs no block of that size.
std::string Header(std::uint32_t kind, std::uint32_t code, std::uint32_t length) {
  std::string out = EncodeHandOverFrame({kind, code, {}});
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return out;
}

TEST_P(HandOverMalformedHeader, IsRejectedWithAMessageNamingTheFault) {
  try {
    DecodeHandOverHeader(GetParam().Bytes);
    FAIL() << "accepted " << GetParam().Name;
  } catch (const EFormatError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().MessagePart), std::string::npos) << e.what();
  }
}

// Kinds 0 and 5 are both unknown, and the length goes just one byte over the limit. An
// acknowledgement carries its result in the code word, so one that announces 3 bytes is malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverMalformedHeader,
    testing::Values(TMalformedHeader{"Short", std::string("\x01\x00\x00\x00", 4), "header of 4 bytes"},
                    TMalformedHeader{"KindZero", Header(0, 1, 0), "unknown kind 0"},
                    TMalformedHeader{"KindFive", Header(5, 1, 0), "unknown kind 5"},
                    TMalformedHeader{"TooLong", Header(kHandOverCopyData, 1, kMaxHandOverBytes + 1), "above the limit"},
                    TMalformedHeader{"AckWithBytes", Header(kHandOverAck, 1, 3), "acknowledgement"}),
    [](const testing::TestParamInfo<TMalformedHeader>& info) { return std::string(info.param.Name); });

TEST_F(HandOverTest, SocketLivesInAPrivateFolderUnderTheRuntimeFolder) {
  // The folder exists beforehand with the wider mode 0755, so the server has to tighten it to 0700
  // and not merely create it that way.
  ASSERT_EQ(::mkdir((Folder / "yoxa").c_str(), 0755), 0);
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  EXPECT_EQ(server.SocketPath().parent_path(), Folder / "yoxa");
  struct stat info {};
  // lstat does not follow links, so a link standing in for the folder would be judged by its own
  // mode and owner.
  ASSERT_EQ(::lstat((Folder / "yoxa").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
  ASSERT_EQ(::lstat(server.SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST_F(HandOverTest, ARuntimeFolderTooDeepForASocketGivesAShortPrivateOne) {
  // A name of 120 characters alone exceeds the 108 bytes Linux allows for a socket path, so no
  // socket could be bound below this folder.
  const fs::path deep = Folder / std::string(120, 'd');
  fs::create_directories(deep);
  test::TScopedEnv runtime("XDG_RUNTIME_DIR", deep.string());
  // Looking for a copy that is not there (Updrift's check, a second start)
  // leaves nothing in /tmp.
  const fs::path shortFolder = ServedHandOverSocketPath(kTestClass).parent_path();
  EXPECT_EQ(shortFolder.parent_path(), fs::path("/tmp"));
  // None of these three lookups may create the folder as a side effect; the exists check after
  // them proves it.
  EXPECT_FALSE(WindowClassIsServed(kTestClass));
  EXPECT_FALSE(FindWindow(kTestClass));
  EXPECT_FALSE(SendCopyDataToClass(kTestClass, kPlayProgram, "1"));
  EXPECT_FALSE(fs::exists(shortFolder));
  TReceiver receiver;
  // Held in an optional so that the server can be ended with reset while the test goes on to look
  // at the folder.
  std::optional<THandOverServer> server;
  ASSERT_NO_THROW(server.emplace(kTestClass, receiver.Handle));
  const fs::path socket = server->SocketPath();
  EXPECT_EQ(socket.parent_path(), shortFolder);
  EXPECT_TRUE(WindowClassIsServed(kTestClass));
  // Strictly less than the array's size, which leaves room for the closing NUL.
  EXPECT_LT(socket.native().size(), sizeof(sockaddr_un::sun_path));
  EXPECT_EQ(socket.parent_path().parent_path(), fs::path("/tmp"));
  struct stat info {};
  ASSERT_EQ(::lstat(socket.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
  // A second copy of the same session finds it there.
  EXPECT_EQ(HandOverSocketPath(kTestClass), socket);
  EXPECT_TRUE(SendCopyDataToClass(kTestClass, kPlayProgram, "1"));
  EXPECT_EQ(receiver.Copies.size(), 1u);
  // The folder goes with the last server of the session.
  server.reset();
  EXPECT_FALSE(fs::exists(shortFolder));
  fs::remove_all(socket.parent_path());
}

TEST_F(HandOverTest, AFolderThatIsNoFolderIsRefused) {
  // The stream is a temporary, closed at the end of this statement, so the file is on the disk
  // before the folder is asked for.
  std::ofstream(Folder / "yoxa") << "not a folder";
  EXPECT_THROW(HandOverFolder(), EYoxaError);
  // A lookup answers false where HandOverFolder throws: a folder that cannot be used means only
  // that no other copy was found.
  EXPECT_FALSE(FindWindow(kTestClass));
}

// The sender here is the UI thread itself: it keeps serving the delivery that
// its own process's server hands to it.
TEST_F(HandOverTest, CopyDataReachesTheServedWindowBeforeTheSenderReturns) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  // The length of 6 counts the closing NUL, which must arrive as part of the block.
  const std::string block("12345\0", 6);
  EXPECT_TRUE(SendCopyDataToClass(kTestClass, kPlayProgram, block));
  // Checked with no wait in between, so the delivery has to be over when the send returns.
  ASSERT_EQ(receiver.Copies.size(), 1u);
  EXPECT_EQ(receiver.Copies[0].Code, kPlayProgram);
  EXPECT_EQ(receiver.Copies[0].Bytes, block);
  EXPECT_EQ(receiver.Copies[0].Sender, 0);
}

TEST_F(HandOverTest, CopyDataFromAWorkerThreadIsAcknowledgedAfterDelivery) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  // -1 stands for not finished yet; the thread replaces it with 1 for taken or 0 for refused.
  std::atomic<int> result{-1};
  std::thread sender([&] { result = SendCopyDataToClass(kTestClass, kPlayProgram, std::string("1\0", 2)) ? 1 : 0; });
  // The wait has to come before the join. The sender returns only after this thread has taken the
  // delivery, so joining first would leave both waiting for each other.
  ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));
  sender.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(receiver.Copies.size(), 1u);
}

// False does not mean undelivered: the block is recorded once, and the receiver's refusal is what
// comes back.
TEST_F(HandOverTest, AReceiverThatDoesNotTakeTheBlockAnswersFalse) {
  TReceiver receiver;
  receiver.Takes = false;
  THandOverServer server(kTestClass, receiver.Handle);
  EXPECT_FALSE(SendCopyDataToClass(kTestClass, kPlayProgram, std::string("1\0", 2)));
  EXPECT_EQ(receiver.Copies.size(), 1u);
}

TEST_F(HandOverTest, ALocalWindowOfTheClassIsServedFirst) {
  TReceiver remote;
  THandOverServer server(kTestClass, remote.Handle);
  TReceiver local;
  // Registers the window under the served class itself, so the name now fits both this window and
  // the socket. The block must go to the local one and must not be delivered twice.
  const HWND localHandle = RegisterWindow(&local, kTestClass);
  EXPECT_TRUE(SendCopyDataToClass(kTestClass, kPlayProgram, std::string("x\0", 2)));
  UnregisterWindow(localHandle);
  EXPECT_EQ(local.Copies.size(), 1u);
  EXPECT_TRUE(remote.Copies.empty());
}

TEST_F(HandOverTest, PostedMessageArrivesLaterWithZeroParameters) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  EXPECT_TRUE(PostMessageToClass(kTestClass, UM_ACTIVATE));
  // A posted message is handled after the call has returned, so the test waits here instead of
  // checking at once.
  ASSERT_TRUE(WaitUntil([&] { return receiver.Posted.size() == 1; }));
  EXPECT_EQ(receiver.Posted[0], (std::vector<std::intptr_t>{UM_ACTIVATE, 0, 0}));
}

TEST_F(HandOverTest, FindWindowAnswersWhileAServerOrALocalWindowExists) {
  EXPECT_FALSE(FindWindow(kTestClass));
  {
    TReceiver receiver;
    THandOverServer server(kTestClass, receiver.Handle);
    EXPECT_TRUE(FindWindow(kTestClass));
    EXPECT_TRUE(fs::exists(server.SocketPath()));
  }
  EXPECT_FALSE(FindWindow(kTestClass));
  // Ending the server must also remove its socket file, not just close the socket.
  EXPECT_FALSE(fs::exists(HandOverSocketPath(kTestClass)));
  TReceiver local;
  const HWND handle = RegisterWindow(&local, kTestClass);
  // FindWindow also counts a window of this process, unlike WindowClassIsServed, which asks for a
  // listening socket.
  EXPECT_TRUE(FindWindow(kTestClass));
  UnregisterWindow(handle);
  EXPECT_FALSE(SendCopyDataToClass(kTestClass, kPlayProgram, std::string("x\0", 2)));
  EXPECT_FALSE(PostMessageToClass(kTestClass, UM_ACTIVATE));
}

TEST_F(HandOverTest, WindowClassIsServedOnlyWhileAServerListensAndWithoutTheUiThread) {
  EXPECT_FALSE(WindowClassIsServed(kTestClass));
  {
    TReceiver receiver;
    THandOverServer server(kTestClass, receiver.Handle);
    bool servedSeenFromWorker = false;
    // Joined at once while this thread serves nothing, so the question must be settled without an
    // answer from the UI thread.
    std::thread([&] { servedSeenFromWorker = WindowClassIsServed(kTestClass); }).join();
    EXPECT_TRUE(servedSeenFromWorker);
  }
  EXPECT_FALSE(WindowClassIsServed(kTestClass));
  // A local window of this process is no socket: other processes cannot see it.
  TReceiver local;
  const HWND handle = RegisterWindow(&local, kTestClass);
  EXPECT_FALSE(WindowClassIsServed(kTestClass));
  UnregisterWindow(handle);
}

TEST_F(HandOverTest, ASocketFileLeftByADeadCopyIsReplaced) {
  // The bind below needs the folder to exist, and in this test it is this call that provides it.
  const fs::path path = HandOverSocketPath(kTestClass);
  {
    // Bound and closed without unlinking, as a crashed copy leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(path));
  // The file alone proves nothing: nobody listens on it, so a connection is refused and the class
  // counts as not served.
  EXPECT_FALSE(FindWindow(kTestClass));
  TReceiver receiver;
  // Binding to a path that already exists fails, so the server has to clear the dead file away
  // first.
  THandOverServer server(kTestClass, receiver.Handle);
  EXPECT_TRUE(FindWindow(kTestClass));
  EXPECT_TRUE(SendCopyDataToClass(kTestClass, kPlayProgram, std::string("x\0", 2)));
}

TEST_F(HandOverTest, AClassServedByALiveProcessCannotBeServedTwice) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  // Here the socket still answers, so the second server must give up and leave the file alone. The
  // FindWindow check after it shows that the first server can still be reached.
  EXPECT_THROW(THandOverServer(kTestClass, receiver.Handle), EYoxaError);
  EXPECT_TRUE(FindWindow(kTestClass));
}

struct TBadFrame {
  const char* Name;
  std::string Bytes;
};

// The first two are refused by their header alone. The third is well formed but runs the wrong
// way: only a receiver sends acknowledgements.
std::vector<TBadFrame> BadFrames() {
  return {{"UnknownKind", Header(9, kPlayProgram, 0)},
          {"LengthAboveTheLimit", Header(kHandOverCopyData, kPlayProgram, kMaxHandOverBytes + 1)},
          {"AcknowledgementSentToTheReceiver", Header(kHandOverAck, 1, 0)}};
}

TEST_F(HandOverTest, AMalformedFrameClosesTheConnectionAndTheServerGoesOn) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  for (const TBadFrame& bad : BadFrames()) {
    SCOPED_TRACE(bad.Name);
    const int fd = ConnectRaw(kTestClass);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, bad.Bytes.data(), bad.Bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.Bytes.size()));
    char answer[16];
    // recv returns 0 when the other side has closed; a positive count would be an answer and -1
    // the time limit. This thread is blocked here, so the server has to refuse the frame without
    // its help.
    EXPECT_EQ(::recv(fd, answer, sizeof(answer), 0), 0) << "the connection was answered, not closed";
    ::close(fd);
  }
  EXPECT_TRUE(receiver.Copies.empty());
  // A good block sent after the bad frames shows that the server is still listening.
  EXPECT_TRUE(SendCopyDataToClass(kTestClass, kPlayProgram, std::string("x\0", 2)));
}

TEST_F(HandOverTest, SeveralFramesOnOneConnectionAreEachAcknowledged) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  std::atomic<int> acknowledged{0};
  std::atomic<bool> done{false};
  // The raw peer needs a thread of its own, because its acknowledgements depend on the test's
  // thread taking the deliveries.
  std::thread peer([&] {
    const int fd = ConnectRaw(kTestClass);
    if (fd >= 0) {
      for (const char* text : {"first", "second"}) {
        const std::string frame = EncodeHandOverFrame({kHandOverCopyData, kPlayProgram, text});
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char ack[kHandOverHeaderBytes];
        // MSG_WAITALL collects the whole header even if it arrives in pieces. Code 1 means that
        // the receiver took the block.
        if (::recv(fd, ack, sizeof(ack), MSG_WAITALL) == static_cast<ssize_t>(sizeof(ack)) &&
            DecodeHandOverHeader(std::string_view(ack, sizeof(ack))).Code == 1) {
          ++acknowledged;
        }
      }
      ::close(fd);
    }
    // Set even when the connection failed, so the wait below ends and the count of 0 reports the
    // fault.
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  peer.join();
  EXPECT_EQ(acknowledged.load(), 2);
  ASSERT_EQ(receiver.Copies.size(), 2u);
  EXPECT_EQ(receiver.Copies[1].Bytes, "second");
}

// Runs only as the second copy started by the test below.
TEST(HandOverChild, SecondCopyHandsItsCommandOver) {
  const char* marker = std::getenv(kChildMarkerEnv);
  // Both variables must be set; a normal run of the test program has neither and skips this test.
  if (std::getenv(kChildEnv) == nullptr || marker == nullptr) GTEST_SKIP() << "only as the second copy";
  const bool taken = SendCopyDataToClass(kTestClass, kPlayProgram, std::string("12345\0", 6));
  // Written only after the send has returned. The parent relies on that order to tell whether this
  // copy was still waiting.
  std::ofstream(marker) << (taken ? "taken" : "lost");
  EXPECT_TRUE(taken);
}

TEST_F(HandOverTest, ASecondProcessHandsOverAndReturnsOnlyAfterTheFirstTookIt) {
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  const fs::path marker = Folder / "second-copy-returned";
  bool secondCopyWasWaiting = false;
  // Runs in the middle of the delivery. A marker that already exists at that moment would mean the
  // second copy returned before its command was taken.
  receiver.OnCopyData = [&] { secondCopyWasWaiting = !fs::exists(marker); };

  // The child cannot finish before this process has taken its block, so the delivery has to get
  // through while this call waits for the child.
  const std::optional<int> exitCode = test::RunAsSecondCopy("HandOverChild.SecondCopyHandsItsCommandOver",
                                                            {{kChildEnv, "1"}, {kChildMarkerEnv, marker.string()}});
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
  ASSERT_EQ(receiver.Copies.size(), 1u);
  EXPECT_EQ(receiver.Copies[0].Code, kPlayProgram);
  EXPECT_EQ(receiver.Copies[0].Bytes, std::string("12345\0", 6));
  EXPECT_TRUE(secondCopyWasWaiting);
  std::string written;
  std::ifstream(marker) >> written;
  EXPECT_EQ(written, "taken");
}

// Even a socket that another user can reach answers nothing to them.
TEST_F(HandOverTest, APeerOfAnotherUserIsClosedUnanswered) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  constexpr uid_t kNobody = 65534;
  TReceiver receiver;
  THandOverServer server(kTestClass, receiver.Handle);
  // Others may now pass through both folders and connect to the socket, so file modes no longer
  // keep them out. What remains to be tested is the server's own check of who is connecting.
  ASSERT_EQ(::chmod(Folder.c_str(), 0711), 0);
  ASSERT_EQ(::chmod((Folder / "yoxa").c_str(), 0711), 0);
  ASSERT_EQ(::chmod(server.SocketPath().c_str(), 0777), 0);

  // Everything the child needs is made before fork: it only makes system calls.
  const std::string frame = EncodeHandOverFrame({kHandOverCopyData, kPlayProgram, std::string("evil\0", 5)});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", server.SocketPath().c_str());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it neither runs on into the remaining tests
  // nor flushes output buffers copied from the parent.
  if (child == 0) {
    // The group has to change first: once the user is no longer root, setgid would be refused.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(2);
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char answer[16];
    // Only received bytes count as an answer. An orderly close gives 0 and a reset gives -1, and
    // both end in exit code 0.
    const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
    ::_exit(n > 0 ? 1 : 0);
  }
  int status = 0;
  // Polls with WNOHANG instead of blocking, so this thread can go on serving; a block that was
  // wrongly accepted would then show up in Copies.
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60000));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not become nobody";
  EXPECT_TRUE(receiver.Copies.empty());
}

}  // namespace
}  // namespace yoxa
