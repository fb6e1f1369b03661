#include "launcher/link/zevo_link.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include "launcher/link/link_test_support.h"
#include "launcher/link/peer_identity.h"
#include "launcher/link/refusal_log.h"

namespace zevo::testing {
namespace {

using Call = RecordingHost::Call;
using std::chrono::seconds;

const std::string kAnswer = "ZEVO-LAUNCHER\r#REQ|version\r\n#REQ|location\r\n";

// Reads exactly as many bytes as `expected` holds.
std::string readLike(TestClient& c, const std::string& expected) { return c.read(expected.size()); }

TEST_F(LinkTest, HandshakeAnswersWithExactBytesAndEstablishesTheLink) {
  listen();
  EXPECT_TRUE(link_->ZEVODied());
  TestClient client(loop_, link_->boundPort());
  client.send("ZEVO-CLIENT-HELLO\r");
  EXPECT_EQ(client.read(kAnswer.size()), kAnswer);
  EXPECT_FALSE(link_->ZEVODied());
  EXPECT_TRUE(link_->heartbeatRunning());
  // The first change comes from startSocket(), which turns the initial false of ZEVODied into
  // true; the second from the accepted greeting.
  EXPECT_EQ(host_.diedChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(logged("Established connection to ZEVO"), 1);
  EXPECT_EQ(logged("ZEVODiedStateChange 0"), 1);
  EXPECT_EQ(logged("Processing line: ZEVO-CLIENT-HELLO"), 1);
}

TEST_F(LinkTest, GreetingSplitAnywhereIsRecognisedOnceItsCarriageReturnArrives) {
  listen();
  const std::string greeting = "ZEVO-CLIENT-HELLO\r";
  // The greeting is 18 bytes, so the cuts run from 1 to 17; the last one sends everything but the
  // carriage return.
  for (std::size_t cut = 1; cut < greeting.size(); ++cut) {
    TestClient client(loop_, link_->boundPort());
    client.send(greeting.substr(0, cut));
    EXPECT_EQ(client.readAvailable(), "") << "cut at " << cut;
    client.send(greeting.substr(cut));
    EXPECT_EQ(client.read(kAnswer.size()), kAnswer) << "cut at " << cut;
    client.close();
    // The link serves one client at a time, so this pass waits until the link has seen the end
    // before the next client connects.
    loop_.runUntil([&] { return !link_->connected(); }, seconds(5));
    ASSERT_TRUE(link_->ZEVODied());
  }
}

TEST_F(LinkTest, LinesAreFramedAsBytesAndDecodedOneByOne) {
  listen();
  auto client = establishedClient();
  // A character split across reads, an empty line, CR LF leaving the LF in front
  // of the next line, two lines in one read, a line that is not UTF-8 between two
  // good ones, and an incomplete tail that waits.
  client->send("#INFO|users|Zo\xC3");
  EXPECT_TRUE(host_.calls.empty());
  // Ends the users line left open above: decoding each read by itself would reject both halves of
  // the two-byte character, C3 there and AB here.
  client->send("\xAB#Busy\r\r#INFO|orgs\r\n#INFO|zevrooms|a\r");
  client->send("#INFO|orgs|\xFF\xFE\r#INFO|version|ZEVO 1.2.3\r#INFO|orgs|W");
  EXPECT_EQ(host_.calls, (std::vector<Call>{{"users", {"Zo\xC3\xAB#Busy"}},
                                            {"orgs", {}},
                                            {"version", {"ZEVO 1.2.3"}}}));
  EXPECT_EQ(logged("Unrecognised message from ZEVO "), 1);   // the empty line
  EXPECT_EQ(logged("Processing line: \n#INFO|zevrooms|a"), 1);
  EXPECT_EQ(logged("Unrecognised message from ZEVO a"), 1);  // "\n#INFO" names no handler
  // #INFO|orgs| is 11 bytes and the two invalid ones make 13; the carriage return is not counted.
  EXPECT_EQ(logged("Dropping a line from ZEVO that is not valid UTF-8 (13 bytes)"), 1);
  client->send("\xC3\xA9\r");
  EXPECT_EQ(host_.calls.back(), (Call{"orgs", {"W\xC3\xA9"}}));
  EXPECT_TRUE(link_->connected());
}

TEST_F(LinkTest, AnIncompleteLineAboveOneMebibyteClosesTheConnection) {
  listen();
  auto client = establishedClient();
  // The prefix #INFO|users| is 12 bytes, so the line now holds exactly 1048576, which is still
  // allowed; the two bytes sent next make 1048578 and pass the limit.
  client->send("#INFO|users|" + std::string(ZEVOLink::kMaxIncompleteLine - 12, 'x'));
  EXPECT_TRUE(link_->connected());
  client->send("yz");
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_FALSE(link_->connected());
  EXPECT_TRUE(link_->ZEVODied());
  EXPECT_EQ(logged("Closing the connection: ZEVO sent more than 1048576 bytes without a line end"), 1);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(LinkTest, ASecondConnectionIsClosedAtOnceAndTheNextOneMustGreetAgain) {
  listen();
  auto first = establishedClient();
  TestClient second(loop_, link_->boundPort());
  EXPECT_TRUE(second.closedByPeer());
  EXPECT_EQ(logged("Already have connection!"), 1);
  first->send("#INFO|orgs|A\r");
  EXPECT_EQ(host_.calls, (std::vector<Call>{{"orgs", {"A"}}}));

  first->close();
  loop_.runUntil([&] { return !link_->connected(); }, seconds(5));
  loop_.advanceBy(RefusalLog::kInterval);  // the refusals' second is over
  TestClient third(loop_, link_->boundPort());
  third.send("#INFO|orgs|B\r");
  EXPECT_TRUE(third.closedByPeer());
  EXPECT_EQ(logged("Handshake error #INFO|orgs|B"), 1);
  EXPECT_EQ(host_.calls.size(), 1u);
  TestClient fourth(loop_, link_->boundPort());
  fourth.send("ZEVO-CLIENT-HELLO\r");
  EXPECT_EQ(fourth.read(kAnswer.size()), kAnswer);
  fourth.send("#INFO|orgs|C\r");
  EXPECT_EQ(host_.calls.back(), (Call{"orgs", {"C"}}));
}

// The first line of a connection must be the greeting. A browser's request to the
// link's port (a page's cross-origin POST needs no preflight) carries the greeting
// in its body; so does a peer that sends other lines first. Both are closed at the
// first byte that departs from the greeting, before any line is handled.
TEST_F(LinkTest, TheFirstBytesMustBeTheGreetingOrTheConnectionCloses) {
  listen();
  const std::string body = "\rZEVO-CLIENT-HELLO\r#INFO|currentLoc|hidden|Page|Lobby\r#INFO|orgs|Page#Active\r";
  struct Case {
    const char* name;
    std::string bytes;
    std::string logLine;
  };
  const Case cases[] = {
      {"a browser's POST",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1:55555\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body,
       "Refusing a connection that sent an HTTP request (POST) instead of the greeting"},
      {"a request line without its line end", "GET /",
       "Refusing a connection that sent an HTTP request (GET) instead of the greeting"},
      {"a greeting after an empty line", body, "Refusing a connection whose first line is not the greeting"},
      {"a greeting after another line", "#INFO|orgs|Early\rZEVO-CLIENT-HELLO\r",
       "Refusing a connection whose first line is not the greeting"},
      {"a greeting that goes wrong at its last byte", "ZEVO-CLIENT-HELLX",
       "Refusing a connection whose first line is not the greeting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = logged(c.logLine);
    TestClient client(loop_, link_->boundPort());
    client.send(c.bytes);
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(logged(c.logLine), before + 1);
    EXPECT_TRUE(link_->ZEVODied());
    EXPECT_FALSE(link_->connected());
    loop_.advanceBy(RefusalLog::kInterval);
  }
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(logged("Established connection to ZEVO"), 0);
  EXPECT_EQ(logged("Handshake error "), 1);  // the empty first line, as received
  EXPECT_EQ(logged("Handshake error #INFO|orgs|Early"), 1);
  EXPECT_EQ(logged("Handshake error ZEVO-CLIENT-HELLX"), 1);
  EXPECT_EQ(logged("Processing line: ZEVO-CLIENT-HELLO"), 0);
  // The real client still links.
  establishedClient();
  EXPECT_FALSE(link_->ZEVODied());
}

// A flood of refused connections adds one line a second to the log (file, window,
// system log): the first refusal in full, then the count of those after it.
TEST_F(LinkTest, RefusalsAreLoggedOnceASecondWithACount) {
  listen();
  const std::string refusal = "Refusing a connection that sent an HTTP request (GET) instead of the greeting";
  auto refuse = [&](int n) {
    for (int i = 0; i < n; ++i) {
      TestClient client(loop_, link_->boundPort());
      client.send("GET / HTTP/1.1\r\n\r\n");
      EXPECT_TRUE(client.closedByPeer());
    }
  };
  const std::size_t systemLines = syslog_.lines.size();
  refuse(30);
  EXPECT_EQ(logged(refusal), 1);
  loop_.advanceBy(std::chrono::milliseconds(999));
  EXPECT_EQ(logged("more connections were refused in the last second"), 0);
  loop_.advanceBy(std::chrono::milliseconds(1));
  EXPECT_EQ(logged("29 more connections were refused in the last second"), 1);
  refuse(5);  // the flood goes on: its count alone, a second later
  loop_.advanceBy(RefusalLog::kInterval);
  EXPECT_EQ(logged("5 more connections were refused in the last second"), 1);
  EXPECT_EQ(logged(refusal), 1);
  loop_.advanceBy(RefusalLog::kInterval);  // a quiet second
  EXPECT_EQ(loop_.pendingTimerCount(), 0u);
  refuse(1);
  EXPECT_EQ(logged(refusal), 2);
  EXPECT_EQ(syslog_.lines.size() - systemLines, 4u);
  std::size_t windowLines = 0;
  for (std::size_t at = 0; (at = log_->txtLog().find("refused", at)) != std::string::npos; ++at) ++windowLines;
  EXPECT_EQ(windowLines, 2u);
  const std::string file = files_.readFile("/zevo.log").value_or("");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), std::count(log_->txtLog().begin(), log_->txtLog().end(), '\n'));
}

TEST_F(LinkTest, AConnectionThatHasEndedUnreadMakesWayForTheNextClient) {
  listen();
  auto first = establishedClient();
  first->send("#INFO|orgs|Last\r");
  first->close();
  // The next client connects before the loop has seen the first one's end.
  const int next = connectToLoopback(link_->boundPort());
  ASSERT_GE(next, 0);
  // Called directly instead of through the loop, so the link itself must find that the first
  // connection has ended, dispatch its last line and release it before it takes the new one.
  link_->socketConnect();
  EXPECT_EQ(host_.calls, (std::vector<Call>{{"orgs", {"Last"}}})) << "the ended connection's lines still count";
  EXPECT_TRUE(link_->connected());
  EXPECT_EQ(logged("Already have connection!"), 0);

  const std::string greeting = "ZEVO-CLIENT-HELLO\r";
  ASSERT_EQ(::write(next, greeting.data(), greeting.size()), static_cast<ssize_t>(greeting.size()));
  std::string answer;
  // Client and link share this thread, so a blocking recv would stop the loop that has to produce
  // the answer; the condition polls with MSG_DONTWAIT and gathers whatever has come.
  loop_.runUntil(
      [&] {
        char buf[256];
        const ssize_t n = ::recv(next, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
        return answer.size() >= kAnswer.size();
      },
      seconds(5));
  EXPECT_EQ(answer, kAnswer);
  ::close(next);
}

// Only equal uids pass. Root gets no exception in either direction: a launcher of uid 1000 refuses
// uid 0, and one running as root refuses uid 1000.
TEST(PeerUidTest, OnlyTheLaunchersOwnUserIsAllowed) {
  struct Case { std::uint32_t peer, own; bool allowed; };
  for (Case c : {Case{1000, 1000, true}, Case{0, 1000, false}, Case{1000, 0, false}, Case{0, 0, true},
                 Case{0xFFFFFFFFu, 1000, false}})
    EXPECT_EQ(peerUidAllowed(c.peer, c.own), c.allowed) << c.peer << " vs " << c.own;
}

TEST_F(LinkTest, APeerOfAnotherUserIsClosedAtOnceWithItsUid) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const std::uint16_t port = listen();
  const uid_t other = 65534;
  pid_t child = ::fork();
  // The child leaves through _exit on every path, so it never runs the rest of the test program or
  // the parent's cleanup. Its codes tell the failing step: 2 for setuid, 3 for connect, 4 for a
  // wrong end of the connection.
  if (child == 0) {
    if (::setuid(other) != 0) ::_exit(2);
    int fd = connectToLoopback(port);
    if (fd < 0) ::_exit(3);
    const char greeting[] = "ZEVO-CLIENT-HELLO\r";
    (void)!::write(fd, greeting, sizeof greeting - 1);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    // Closed without a byte of answer (a reset when the greeting was still unread).
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(loop_.runUntil([&] { return logged("Refusing connection from uid 65534: not the launcher's user") == 1; },
                             seconds(10)));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(link_->connected());
  EXPECT_TRUE(link_->ZEVODied());
  // The launcher's own user still gets in.
  establishedClient();
  EXPECT_FALSE(link_->ZEVODied());
}

// A peer that sends the greeting and closes before the launcher accepts it leaves
// a socket the kernel reports as root's: it is refused as one whose user cannot
// be told, never taken for root (nor for the launcher's user, when that is root).
TEST_F(LinkTest, APeerThatHasAlreadyClosedIsRefused) {
  const std::uint16_t port = listen();
  int fd = connectToLoopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "ZEVO-CLIENT-HELLO\r", 18, 0), 18);
  ::close(fd);
  loop_.runUntil([&] { return logged("Refusing connection: cannot tell which user it comes from") == 1; },
                 seconds(5));
  EXPECT_EQ(logged("Refusing connection: cannot tell which user it comes from"), 1);
  EXPECT_EQ(logged("Established connection to ZEVO"), 0);
  EXPECT_EQ(logged("Refusing connection from uid 0: not the launcher's user"), 0);
  EXPECT_TRUE(link_->ZEVODied());
}

TEST_F(LinkTest, AWriteLargerThanTheSocketBufferArrivesComplete) {
  listen();
  auto client = establishedClient();
  std::string big(8 << 20, '\0');
  // The pattern repeats every 23 bytes, which shares no factor with power-of-two buffer sizes, so
  // a block lost or doubled would shift the letters and fail the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 23);
  link_->sendZEVOCommand({"#ZEVO|load", big});
  EXPECT_GT(link_->pendingOutput(), 0u);  // the socket took only part of it
  link_->sendZEVOCommand("#ZEVO|restore");  // queued behind the rest
  const std::string expected = "#ZEVO|load|" + big + "\r\n#ZEVO|restore\r\n";
  // Reading makes room in the socket while the loop runs, so writable events drain the queue; the
  // second command must not overtake the rest of the first.
  std::string got = client->read(expected.size(), seconds(30));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(link_->pendingOutput(), 0u);
}

TEST_F(LinkTest, CommandsAreJoinedWithBarsAndEndInCarriageReturnLineFeed) {
  listen();
  link_->sendZEVOCommand("#ZEVO|restore");  // no connection: lost, still logged
  EXPECT_EQ(logged("Sending ZEVO command: #ZEVO|restore"), 1);
  auto client = establishedClient();
  link_->sendZEVOCommand({"#ZEVO|setDND", "True"});
  link_->sendZEVOCommand(std::vector<std::string>{"#ZEVO|chat", "Ada"});
  link_->sendZEVOCommand(std::vector<std::string>{});
  // The restore command given before the connection is absent, since it was not queued for a later
  // client; the empty list of parts still yields a bare line end.
  const std::string sent = "#ZEVO|setDND|True\r\n#ZEVO|chat|Ada\r\n\r\n";
  EXPECT_EQ(readLike(*client, sent), sent);
}

// What an opening means for the client waits for the link: kept while there is no
// connection and while a connection has not greeted (nothing may reach the client
// before the handshake's answer), sent in order right after the link's requests,
// and sent at once while linked. The kept ones are bounded, and a new client's
// start drops them.
TEST_F(LinkTest, CommandsMeantForTheClientWaitForTheLinkAndArriveAfterIt) {
  listen();
  link_->sendZEVOCommandWhenLinked({"#ZEVO|load", "/tmp/a b.zbl"});
  TestClient client(loop_, link_->boundPort());
  link_->sendZEVOCommandWhenLinked({"#ZEVO|restore"});
  EXPECT_EQ(client.readAvailable(), "") << "nothing before the handshake";
  EXPECT_EQ(link_->commandsKeptForLink(), 2u);
  client.send("ZEVO-CLIENT-HELLO\r");
  const std::string expected = kAnswer + "#ZEVO|load|/tmp/a b.zbl\r\n#ZEVO|restore\r\n";
  EXPECT_EQ(client.read(expected.size()), expected);
  EXPECT_EQ(link_->commandsKeptForLink(), 0u);
  link_->sendZEVOCommandWhenLinked({"#ZEVO|restore"});
  EXPECT_EQ(client.read(15), "#ZEVO|restore\r\n") << "linked: sent at once";

  client.close();
  client.pump();
  ASSERT_TRUE(link_->ZEVODied());
  for (std::size_t i = 0; i < ZEVOLink::kMaxCommandsForLink + 2; ++i)
    link_->sendZEVOCommandWhenLinked({"#ZEVO|load", std::to_string(i)});
  EXPECT_EQ(link_->commandsKeptForLink(), ZEVOLink::kMaxCommandsForLink);
  EXPECT_EQ(logged("Dropping the ZEVO command #ZEVO|load|0 kept for the link: too many are waiting"), 1);
  link_->dropCommandsForLink();
  auto next = establishedClient();
  EXPECT_EQ(next->readAvailable(), "") << "dropped: nothing for the next client";
}

TEST_F(LinkTest, HeartbeatEveryTwoSecondsOnlyTheFirstOneLogged) {
  listen();
  auto client = establishedClient();
  loop_.advanceBy(std::chrono::milliseconds(1999));
  EXPECT_EQ(client->readAvailable(), "");
  loop_.advanceBy(std::chrono::milliseconds(1));
  // #CHECK|heartbeat is 16 bytes, 18 with CR LF; the four seconds after it bring two beats, 36
  // bytes.
  EXPECT_EQ(client->read(18), "#CHECK|heartbeat\r\n");
  loop_.advanceBy(seconds(4));
  EXPECT_EQ(client->read(36), "#CHECK|heartbeat\r\n#CHECK|heartbeat\r\n");
  EXPECT_EQ(logged("Sending ZEVO command: #CHECK|heartbeat"), 1);
  EXPECT_EQ(logged("No more heartbeats will be reported."), 1);

  // A reconnect restarts the heartbeat, still unlogged.
  client->close();
  loop_.runUntil([&] { return !link_->connected(); }, seconds(5));
  // loggedFirstHeartbeat belongs to the link and not to the connection, so a new client does not
  // bring the log lines back.
  client = establishedClient();
  loop_.advanceBy(seconds(2));
  EXPECT_EQ(client->read(18), "#CHECK|heartbeat\r\n");
  EXPECT_EQ(logged("Sending ZEVO command: #CHECK|heartbeat"), 1);
}

TEST_F(LinkTest, ClientGoingAwayMarksItDiedClearsItsStateAndStopsTheHeartbeat) {
  listen();
  auto client = establishedClient();
  host_.state = sZEVO{true, "1.2.3", "Acme", "Design"};
  client->close();
  EXPECT_TRUE(loop_.runUntil([&] { return !link_->connected(); }, seconds(5)));
  EXPECT_TRUE(link_->ZEVODied());
  EXPECT_FALSE(link_->heartbeatRunning());
  EXPECT_TRUE(host_.state.Hidden);
  EXPECT_FALSE(host_.state.Version || host_.state.ActiveOrg || host_.state.ActiveZevroom);
  EXPECT_EQ(host_.diedChanges, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(logged("ZEVODiedStateChange 1"), 2);
  const std::size_t timers = loop_.pendingTimerCount();
  EXPECT_EQ(timers, 0u);

  // Reported twice: nothing more happens.
  link_->ZEVODiedStateChange(true);
  EXPECT_EQ(host_.diedChanges.size(), 3u);
  EXPECT_EQ(logged("ZEVODiedStateChange 1"), 2);
}

TEST_F(LinkTest, StartingTwiceAndShuttingDown) {
  listen();
  const std::uint16_t port = link_->boundPort();
  link_->startSocket();
  EXPECT_EQ(logged("startSocket already started!"), 1);
  EXPECT_EQ(link_->boundPort(), port);
  auto client = establishedClient();
  link_->closeStreams();
  link_->closeServerSocket();
  EXPECT_FALSE(link_->listening());
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_TRUE(link_->ZEVODied());
}

// The link's port is held by another socket of this machine: one listening in
// this process, or (as root) one of another user.
class TakenPortTest : public LinkTest {
 protected:
  void TearDown() override {
    if (holder_ >= 0) ::close(holder_);
  }
  // Points the link at `port`.
  void useLinkPort(std::uint16_t port) {
    port_ = port;
    settings_.linkPort = port;
    link_ = std::make_unique<ZEVOLink>(loop_, host_, settings_, *log_);
  }
  std::string cannotListen() const {
    return "Cannot listen on 127.0.0.1:" + std::to_string(port_) + ": Address already in use";
  }

  int holder_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(TakenPortTest, ATakenPortIsLoggedWatchedForNothingAndTriedAgainEveryFiveSeconds) {
  holder_ = listenOnLoopback();
  ASSERT_GE(holder_, 0);
  useLinkPort(localPortOf(holder_));
  link_->startSocket();
  EXPECT_EQ(logged(cannotListen()), 1);
  EXPECT_FALSE(link_->listening());
  EXPECT_FALSE(link_->portHeldByAnotherUser()) << "held by the launcher's own user";
  EXPECT_EQ(loop_.watchCount(), 0u);
  EXPECT_TRUE(loop_.runUntilIdle()) << "the loop keeps finding work";
  EXPECT_EQ(loop_.nextTimerDue(), loop_.now() + seconds(5));
  link_->startSocket();
  EXPECT_EQ(logged("startSocket already started!"), 1);

  loop_.advanceBy(seconds(5));  // still taken: tried again, not said again
  EXPECT_EQ(logged(cannotListen()), 1);
  EXPECT_FALSE(link_->listening());
  EXPECT_EQ(loop_.watchCount(), 0u);

  ::close(holder_);
  holder_ = -1;
  loop_.advanceBy(std::chrono::milliseconds(4999));
  EXPECT_FALSE(link_->listening());
  loop_.advanceBy(std::chrono::milliseconds(1));
  ASSERT_TRUE(link_->listening());
  EXPECT_EQ(link_->boundPort(), port_);
  EXPECT_EQ(logged("Listening on 127.0.0.1:" + std::to_string(port_)), 1);
  auto client = establishedClient();
  EXPECT_FALSE(link_->ZEVODied());
  EXPECT_EQ(loop_.pendingTimerCount(), 1u);  // the heartbeat alone
}

TEST_F(TakenPortTest, ShuttingDownEndsTheRetries) {
  holder_ = listenOnLoopback();
  ASSERT_GE(holder_, 0);
  useLinkPort(localPortOf(holder_));
  link_->startSocket();
  link_->closeServerSocket();
  EXPECT_EQ(loop_.pendingTimerCount(), 0u);
  ::close(holder_);
  holder_ = -1;
  // Long enough for two retries with the port free, so a surviving timer would show up as a
  // listening link.
  loop_.advanceBy(seconds(10));
  EXPECT_FALSE(link_->listening());
}

TEST_F(TakenPortTest, AnotherUsersListenerIsNamedAndItsPortTakenOnceFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // SO_REUSEPORT as the launcher sets it: the kernel still keeps the port to its user.
  ListenerOfAnotherUser other(65534, /*reusePort=*/true);
  ASSERT_NE(other.port(), 0);
  useLinkPort(other.port());

  link_->startSocket();
  EXPECT_EQ(logged(cannotListen()), 1);
  EXPECT_EQ(logged("127.0.0.1:" + std::to_string(port_) + " is held by another user (uid 65534)"), 1);
  EXPECT_FALSE(link_->listening());
  EXPECT_TRUE(link_->portHeldByAnotherUser());

  other.stop();
  loop_.advanceBy(seconds(5));
  EXPECT_TRUE(link_->listening());
  EXPECT_FALSE(link_->portHeldByAnotherUser());
  establishedClient();
  EXPECT_FALSE(link_->ZEVODied());
}

TEST_F(LinkTest, DispatchWalksDownTheFieldsToOneOfFiveHandlers) {
  struct Case {
    std::vector<std::string> fields;
    std::vector<Call> calls;
    std::string console;  // the unrecognised-message line, or empty
  };
  // A name with # starts the handler name afresh, so #INFO then #version gives
  // ZNCommandHandler_version and not the version handler. Unknown names are passed over until the
  // fields run out, and the last one is logged: bogus, x, y logs y. An empty argument differs from
  // none: orgs alone passes an empty list, users with an empty field passes one empty string.
  const Case cases[] = {
      {{"#INFO", "version", "ZEVO 1.2.3 (b)"}, {{"version", {"ZEVO 1.2.3 (b)"}}}, ""},
      {{"#INFO", "currentLoc", "hidden", "#LoggedOut", ""}, {{"currentLoc", {"hidden", "#LoggedOut", ""}}}, ""},
      {{"#INFO", "orgs"}, {{"orgs", {}}}, ""},
      {{"#INFO", "zevrooms", "a", "b"}, {{"zevrooms", {"a", "b"}}}, ""},
      {{"#INFO", "users", ""}, {{"users", {""}}}, ""},
      {{"#INFO"}, {}, "ZNCommandHandler_INFO"},
      {{"#INFO", "bogus", "x", "y"}, {}, "y"},
      {{"INFO", "version", "v"}, {}, "v"},
      {{"#ZEVO", "quit"}, {}, "quit"},
      {{"#INFO", "#version"}, {}, "ZNCommandHandler_version"},
      {{"#CHECK", "heartbeat"}, {}, "heartbeat"},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    host_.calls.clear();
    syslog_.lines.clear();
    link_->ZNCommandHandler(c.fields);
    EXPECT_EQ(host_.calls, c.calls) << ::testing::PrintToString(c.fields);
    if (c.console.empty())
      EXPECT_TRUE(syslog_.lines.empty()) << ::testing::PrintToString(c.fields);
    else
      EXPECT_EQ(syslog_.lines, std::vector<std::string>{"Unrecognised message from ZEVO " + c.console});
  }
  // A given prefix joins the first name with "_".
  host_.calls.clear();
  link_->ZNCommandHandler({"orgs", "A"}, "ZNCommandHandler_INFO");
  EXPECT_EQ(host_.calls, (std::vector<Call>{{"orgs", {"A"}}}));
}

TEST_F(LinkTest, ALineOfManyFieldsIsWalkedWithoutDeepCalls) {
  // One nested call per field would go 300000 deep and could exhaust the stack, so the walk must
  // not recurse.
  std::vector<std::string> fields(300000, "#");
  fields.back() = "last";
  syslog_.lines.clear();
  link_->ZNCommandHandler(fields);
  EXPECT_EQ(syslog_.lines, std::vector<std::string>{"Unrecognised message from ZEVO last"});
}

}  // namespace
}  // namespace zevo::testing
