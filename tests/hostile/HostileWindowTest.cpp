// The real window (offscreen) against servers that flood, reset, go silent
// or send lines at the edge of what a reply may hold: every press ends with
// the reply, mark or error text those bytes call for, nothing crashes, and
// the marks already placed stay.
#define QTEST_QPA_MOUSE_HANDLING
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QLineEdit>

#include "FakeServer.h"
#include "HostilePeers.h"
#include "IOHandlerTestPeer.h"
#include "ServerHarness.h"
#include "SignalCounter.h"
#include "WindowFixture.h"
#include "link/IOHandler.h"

namespace pinwell {
namespace {

using test::FakeServer;
using test::FloodPeer;
using test::kConnectButton;
using test::ServerProcess;
using test::WindowTest;
const QString kTooLong = QStringLiteral("Max line length exceeded.");
const QString kClosed = QStringLiteral("Connection Closed Gracefully.");
constexpr std::size_t kPendingBound = link::kMaxLineLength + link::kReceiveChunk;

bool SameMarks(const marks::MarkStore& store, const std::vector<marks::Mark>& expected) {
  if (store.Size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const marks::Mark& m = store[i];
    const marks::Mark& e = expected[i];
    // Bitwise, so that infinities compare equal too.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits are what is compared
    if (std::memcmp(&m, &e, sizeof m) != 0) return false;
  }
  return true;
}

class HostileWindowTest : public WindowTest {
 protected:
  test::IOHandlerTestPeer Io() { return test::IOHandlerTestPeer(window_->IdTCPClient1.Socket()); }

  std::vector<marks::Mark> MarksNow() {
    std::vector<marks::Mark> all;
    for (std::size_t i = 0; i < window_->Marks().Size(); ++i) all.push_back(window_->Marks()[i]);
    return all;
  }
};

// Lines at the edge of the limit and bytes the client must take as they come.
TEST_F(HostileWindowTest, EdgeRepliesGiveTheirResultsAndKeepEarlierMarks) {
  FakeServer server;
  server.Accept();
  ConnectTo(server.Port());
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  PressAnswered(server, {5, 5}, "1100 200\r\n");
  ASSERT_EQ(window_->Marks().Size(), 1u);

  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::string longest =
      "0300 400" + std::string(link::kMaxLineLength - 9, ' ') + "\r\n";  // CR included: 16384
  const struct {
    std::string reply;  // line end included
    marks::Mark mark;   // the mark the press adds
    QString error;      // empty: none
  } steps[] = {
      {longest, {300, 400, 1, 1}, {}},
      {std::string("x1\0"
                   "2 3\n",
                   7),
       {1, 3, 50, 50},
       {}},  // a NUL ends the x field's number
      {"1\x80\xff 7\r\n",
       {0, 0, 50, 50},
       QString::fromUtf16(u"'\uFFFD\uFFFD' is not a valid floating point value.")},
      {"x5\r6 7\n", {0, 0, 50, 50}, QStringLiteral("'5\r6' is not a valid floating point value.")},
      {"11E39 -1E39\n", {kInf, -kInf, 20, 20}, {}},
      {"01e38 3.5E38\r\n", {1e38f, kInf, 1, 1}, {}},  // 3.5E38 is past the largest single
      {"x1E4999 2\n",
       {0, 0, 50, 50},
       QStringLiteral("'1E4999' is not a valid floating point value.")},
      {"\r\n", {0, 0, 50, 50}, QStringLiteral("'' is not a valid floating point value.")},
  };
  std::vector<marks::Mark> expected = MarksNow();
  int press = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.reply.substr(0, 20));
    errors_.clear();
    // Presses run along the top edge, away from the marks.
    PressAnswered(server, {590 - 10 * press++, 1}, step.reply);
    expected.push_back(step.mark);
    EXPECT_TRUE(SameMarks(window_->Marks(), expected));
    EXPECT_EQ(errors_, step.error.isEmpty() ? QStringList{} : QStringList{step.error});
  }
  EXPECT_TRUE(window_->Edit2->text().isEmpty());  // the last reply was empty

  // One byte more than the limit: refused, and refused again on every press,
  // while all marks stay.
  errors_.clear();
  std::string overLong(link::kMaxLineLength + 2,
                       '7');  // flag, 16384 bytes, LF: one too many
  overLong.front() = '1';
  overLong.back() = '\n';
  PressAnswered(server, {400, 1}, overLong);
  Press({390, 1});
  EXPECT_EQ(errors_, (QStringList{kTooLong, kTooLong}));
  EXPECT_TRUE(SameMarks(window_->Marks(), expected));
  EXPECT_EQ(Io().PendingSize(), link::kMaxLineLength + 2);

  // No read can ever get past that line: the button connects anew, and the
  // next press is answered on the new connection.
  server.Accept();
  Press(kConnectButton);
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  EXPECT_EQ(errors_, (QStringList{kTooLong, kTooLong}));
  EXPECT_EQ(server.AcceptedCount(), 2u);
  PressAnswered(server, {380, 1}, "1380 1\r\n");
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("1380 1"));
  EXPECT_EQ(window_->Marks().Size(), expected.size() + 1);
}

// A reply with no line end that never stops: each press fails at once and
// memory stays bounded however much the server pushes; the button then
// drops that connection and opens a new one.
TEST_F(HostileWindowTest, FloodWithoutLineEndIsRefusedWithinTheBoundUntilTheButtonStartsOver) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  constexpr std::size_t kFloodPieces = 128;  // 8 MiB
  FloodPeer peer([](std::size_t index) {
    if (index == 0) return std::string("1100 200\r\n");
    return index <= kFloodPieces ? std::string(kPiece, 'x') : std::string();
  });
  ConnectTo(peer.Port());
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
  Press({5, 5});
  ASSERT_EQ(window_->Marks().Size(), 1u);
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();

  for (int round = 0; round < 50; ++round) {
    errors_.clear();
    Press({500 - round, 5});
    ASSERT_EQ(errors_, QStringList{kTooLong});
    EXPECT_LE(Io().PendingSize(), kPendingBound);
  }
  EXPECT_EQ(window_->Marks().Size(), 1u);
  // The server pushes more than the client holds; the rest waits in the system.
  ASSERT_TRUE(peer.WaitSentMoreThan(2 * kPendingBound, std::chrono::seconds(5)))
      << peer.BytesSent();
  RecordProperty("flood_bytes_taken_by_the_system", std::to_string(peer.BytesSent()));
  EXPECT_TRUE(peer.Failure().empty()) << peer.Failure();

  // The peer's listener still takes the new connection into its backlog.
  errors_.clear();
  Press(kConnectButton);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
  EXPECT_EQ(Io().State(), link::ConnectionState::Connected);
  EXPECT_EQ(Io().PendingSize(), 0u);
}

// Many lines for one request: each press takes the next one, in order, and
// the pending input holds no more than the socket delivered at once.
TEST_F(HostileWindowTest, FloodOfLinesIsTakenOneLinePerPressInOrder) {
  constexpr std::size_t kLines = 1000;
  // Marks land left of the window, far from every press.
  FloodPeer peer([](std::size_t index) {
    return index < kLines
               ? "1-" + std::to_string(index + 100) + " " + std::to_string(index) + "\r\n"
               : std::string();
  });
  ConnectTo(peer.Port());
  for (std::size_t press = 0; press < kLines; ++press) {
    Press({static_cast<int>(10 + press % 500), static_cast<int>(10 + press / 500)});
    ASSERT_TRUE(errors_.isEmpty()) << "press " << press << ": " << errors_.join(u'|').toStdString();
    ASSERT_EQ(window_->Marks().Size(), press + 1);
    const marks::Mark m = window_->Marks()[press];
    ASSERT_EQ(m.x, -static_cast<float>(press + 100));
    ASSERT_EQ(m.y, static_cast<float>(press));
    ASSERT_LE(Io().PendingSize(), kPendingBound);
  }
  EXPECT_TRUE(peer.WaitFinished(std::chrono::seconds(5)));
  EXPECT_EQ(Io().PendingSize(), 0u);
  EXPECT_TRUE(peer.Failure().empty()) << peer.Failure();
}

// The server resets the connection while the client waits for the reply.
// The press fails with the socket error; the connection stays as it was, so
// the next press tries the same socket and fails again; a click on the
// button then finds the connection gone and connects anew.
TEST_F(HostileWindowTest, ResetDuringTheReadFailsThePressAndTheNextConnectStartsOver) {
  const test::SignalCounter sigpipes(SIGPIPE);
  FakeServer server;
  server.Accept();
  ConnectTo(server.Port());
  PressAnswered(server, {5, 5}, "1100 200\r\n");
  const std::vector<marks::Mark> placed = MarksNow();

  server.ReceiveBytes(server.Received().size() + 5);  // "9 9\r\n"
  server.Reset();
  Press({9, 9});
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_[0], QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."));
  EXPECT_TRUE(Io().SocketOpen());
  EXPECT_FALSE(Io().ClosedGracefully());

  Press({12, 12});
  ASSERT_EQ(errors_.size(), 2);
  EXPECT_TRUE(errors_[1].startsWith(QStringLiteral("Socket Error # "))) << errors_[1].toStdString();
  EXPECT_TRUE(SameMarks(window_->Marks(), placed));
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("1100 200"));

  server.Accept();
  Press(kConnectButton);
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  ASSERT_EQ(errors_.size(), 2) << errors_.join(u'|').toStdString();
  PressAnswered(server, {15, 15}, "x150 250\r\n");
  EXPECT_EQ(window_->Marks().Size(), 2u);

  EXPECT_EQ(sigpipes.Count(), 0) << "a send raised SIGPIPE";
}

// The server sends part of a reply and closes: the press fails, the next
// fails before sending, and the bytes left can never be read, so the button
// connects anew at once.
TEST_F(HostileWindowTest, PartialReplyThenCloseLetsTheButtonConnectAnew) {
  FakeServer server;
  server.Accept();
  ConnectTo(server.Port());
  server.ReplyToLines(1, [](const std::string&) { return std::string("1100"); });
  server.Close();
  Press({5, 5});
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  Press({6, 6});
  EXPECT_EQ(errors_, (QStringList{kClosed, kClosed}));
  EXPECT_EQ(Io().PendingBytes(), "1100");

  server.Accept();
  Press(kConnectButton);
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  EXPECT_EQ(errors_, (QStringList{kClosed, kClosed}));
  PressAnswered(server, {7, 7}, "x150 250\r\n");
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("x150 250"));
  EXPECT_EQ(window_->Marks().Size(), 1u);
}

// What the button does once the server has ended the connection, or can no
// longer be read past its first line. Each case is a script: the server's
// bytes and its end, presses (the reply they show, or their error) and
// clicks of the button ("Already connected.", or a new connection). A line
// that a press can still read keeps the connection; once a receive has
// returned the server's close, or the first pending line is over the limit,
// nothing pending can be read any more and the button connects anew.
enum class Do { Reply, Send, Fin, Close, Reset, AwaitClient, PressShows, PressFails, Button };

struct EndStep {
  Do kind;
  std::string bytes;  // Reply: the answer to the next request line; Send: bytes sent unasked
  QString text;       // PressShows: the reply field; PressFails: the error; Button: its error
};

// The steps, by what they do.
EndStep Replies(std::string bytes) {
  return {Do::Reply, std::move(bytes), {}};
}
EndStep Sends(std::string bytes) {
  return {Do::Send, std::move(bytes), {}};
}
EndStep Just(Do kind) {
  return {kind, {}, {}};
}
EndStep PressShows(QString reply) {
  return {Do::PressShows, {}, std::move(reply)};
}
EndStep PressFails(QString error) {
  return {Do::PressFails, {}, std::move(error)};
}
EndStep ButtonSays(QString error) {
  return {Do::Button, {}, std::move(error)};
}

struct EndCase {
  const char* name;
  std::vector<EndStep> steps;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const QString kAlreadyConnected = QStringLiteral("Already connected.");
const QString kNewConnection;  // a button that connects anew shows no error
const QString kReset = QStringLiteral("Socket Error # 10054\r\nConnection reset by peer.");
const std::string kOverlongLine = std::string(link::kMaxLineLength + 1, 'x') + "\n1100 100\r\n";

const EndCase kEndCases[] = {
    {"LateLineThenFinStaysReadable",
     {Replies("1100 100\r\n"), PressShows("1100 100"),  //
      Sends("1105 105\r\n"), Just(Do::Fin), Just(Do::AwaitClient),
      ButtonSays(kAlreadyConnected),  // one receive: the line, not yet the close
      PressShows("1105 105"), PressFails(kClosed), ButtonSays(kNewConnection)}},
    {"TwoLinesAndTheCloseTogether",
     {Replies("1100 100\r\n1105 105\r\n"), Just(Do::Close), PressShows("1100 100"),
      Just(Do::AwaitClient), ButtonSays(kNewConnection)}},
    {"PartialLineThenClose",
     {Sends("1100"), Just(Do::Close), Just(Do::AwaitClient), ButtonSays(kAlreadyConnected),
      ButtonSays(kNewConnection)}},
    {"PartialLineThenCloseMetByAPress",
     {Replies("1100"), Just(Do::Close), PressFails(kClosed), ButtonSays(kNewConnection)}},
    {"PartialLineThenReset",
     {Sends("1100"), Just(Do::Reset), Just(Do::AwaitClient), ButtonSays(kAlreadyConnected),
      ButtonSays(kNewConnection)}},
    {"PartialLineThenResetMetByAPress",
     {Replies("1100"), Just(Do::Reset), PressFails(kReset), ButtonSays(kNewConnection)}},
    {"OverlongFirstLineKeptOpen",
     {Replies(kOverlongLine), PressFails(kTooLong), ButtonSays(kNewConnection)}},
    {"OverlongFirstLineThenClose",
     {Replies(kOverlongLine), Just(Do::Close), PressFails(kTooLong), ButtonSays(kNewConnection)}},
};

class ServerEndTest : public HostileWindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ServerEndTest, TheButtonConnectsAnewOnlyOnceNoReadCanReturnThePendingBytes) {
  FakeServer server;
  server.Accept();
  window_->IdTCPClient1.ReadTimeout = static_cast<int>(test::kDefaultWait.count());
  ConnectTo(server.Port());
  ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();

  int press = 0;
  for (const EndStep& step : GetParam().steps) {
    SCOPED_TRACE(&step - GetParam().steps.data());
    errors_.clear();
    switch (step.kind) {
      case Do::Reply:
        server.ReplyToLines(1, [bytes = step.bytes](const std::string&) { return bytes; });
        break;
      case Do::Send:
        server.Send(step.bytes);
        break;
      case Do::Fin:
        server.ShutdownSending();
        break;
      case Do::Close:
        server.Close();
        break;
      case Do::Reset:
        server.Reset();
        break;
      case Do::AwaitClient:
        // Whatever the server sent or did has reached the client's socket.
        ASSERT_TRUE(server.WaitIdle()) << server.Failure();
        ASSERT_TRUE(test::WaitUntilReadable(Io().NativeSocket()));
        break;
      case Do::PressShows:
      case Do::PressFails:
        // Along the top edge, away from the marks the replies place.
        Press({590 - 10 * press++, 1});
        ASSERT_TRUE(server.WaitIdle()) << server.Failure();
        if (step.kind == Do::PressShows) {
          EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
          EXPECT_EQ(window_->Edit2->text(), step.text);
        } else {
          EXPECT_EQ(errors_, QStringList{step.text});
        }
        break;
      case Do::Button: {
        const std::size_t accepted = server.AcceptedCount();
        if (step.text == kNewConnection) server.Accept();
        Press(kConnectButton);
        ASSERT_TRUE(server.WaitIdle()) << server.Failure();
        if (step.text == kNewConnection) {
          EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
          EXPECT_EQ(server.AcceptedCount(), accepted + 1);
          EXPECT_EQ(Io().State(), link::ConnectionState::Connected);
          EXPECT_EQ(Io().PendingSize(), 0u);
        } else {
          EXPECT_EQ(errors_, QStringList{step.text});
          EXPECT_EQ(server.AcceptedCount(), accepted);
        }
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that accepts the request and never answers blocks the press for
// as long as it stays silent: the read has no time limit. Here the server is
// stopped from another thread after a short while, which closes the
// connection, and the blocked read then fails.
TEST_F(HostileWindowTest, SilentServerBlocksThePressUntilItCloses) {
  ServerProcess server({"--mode", "silent"});
  ASSERT_TRUE(server.Listening()) << "the reference server did not start";
  ConnectTo(server.Port());
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
  ASSERT_EQ(window_->IdTCPClient1.ReadTimeout, -1);

  std::atomic<bool> stopIssued{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopIssued = true;
    server.StopWith(SIGTERM);
  });
  Press({20, 20});
  const bool stoppedBeforeTheReadEnded = stopIssued;
  stopper.join();
  EXPECT_TRUE(stoppedBeforeTheReadEnded) << "the read ended before the server closed";
  EXPECT_EQ(errors_, QStringList{kClosed});
  EXPECT_EQ(window_->Marks().Size(), 0u);
  EXPECT_TRUE(Io().ClosedGracefully());

  // The close was seen: the next press fails before sending.
  Press({30, 30});
  EXPECT_EQ(errors_, (QStringList{kClosed, kClosed}));
}

}  // namespace
}  // namespace pinwell
