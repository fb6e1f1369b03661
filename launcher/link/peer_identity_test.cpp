// The peer's uid of a loopback connection: the /proc/net/tcp parser on tables of
// text, both lookups on real loopback connections (one from a child that has
// dropped to another uid, when the test runs as root), and what the link logs.
#include "launcher/link/peer_identity.h"

#include <sys/wait.h>

#include <array>
#include <bit>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "launcher/link/link_test_support.h"
#include "testing/files.h"
#include "testing/loopback_socket.h"
#include "testing/temp_dir.h"

namespace zevo::testing {
namespace {

using std::chrono::seconds;

// Differs from root's 0, and the tests that drop to it run as root, so a lookup that answered with
// this process's own uid would not pass. The last test repeats the number inside the log lines it
// expects.
constexpr std::uint32_t kOtherUid = 65534;

// The result is in network byte order, as Ipv4Endpoint wants it. The outcome of inet_pton is not
// looked at, so the text must be a well-formed dotted address.
std::uint32_t ipv4(const char* dotted) {
  in_addr a{};
  ::inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// An address as the kernel prints it: the hex of its 32-bit word in host order.
std::string kernelHex(std::uint32_t address) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", address);
  return buf;
}

// One table line: sl, local, remote, state, queues, timer, retransmits, uid, ...
std::string tableLine(const std::string& local, const std::string& remote, const char* state, const std::string& uid) {
  // Nothing is checked, and state and uid are taken as text, so the tests can also build broken
  // lines such as the state "zz" or the uid "abc". The inode is the same 81234 in every line.
  return "   3: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + uid + "        0 81234 1 0000000000000000 20 4 30 10 -1\n";
}

// Ends in a newline so that table lines can be appended directly. On its own it is a readable
// table without a single socket, which is how NothingWhenNeitherTableTells uses it.
const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::optional<std::uint32_t> owner(const std::string& text, Ipv4Endpoint local, Ipv4Endpoint remote) {
  std::istringstream in(text);
  return socketOwnerInTable(in, local, remote);
}

TEST(SocketOwnerInTable, FindsThePeersSocketByBothEnds) {
  const std::uint32_t lo = ipv4("127.0.0.1"), lo2 = ipv4("127.0.0.2");
  const std::string server = kernelHex(lo) + ":D903";  // port 55555
  const std::string client = kernelHex(lo) + ":A1B2";  // port 41394
  // The lookup goes by the entry of the peer's own socket, so the peer's end is passed as `local`
  // and ours as `remote`. 0xA1B2 is 41394 and 0xD903 is 55555.
  const Ipv4Endpoint peer{lo, 0xA1B2}, us{lo, 55555};

  struct Case {
    const char* name;
    std::string table;
    std::optional<std::uint32_t> uid;
  };
  // State 01 is an established connection and 0A a listening socket. Where bad or unowned lines
  // precede a good one, the good one comes last, so the expected 1000 shows that the parser went
  // on past them. 4294967296 is 2^32, one more than 32 bits hold. The IPv4-mapped prefix is built
  // with bit_cast from its bytes 0, 0, ff, ff, so it prints as this machine's kernel would print
  // it: "FFFF0000" on a little-endian one.
  const Case cases[] = {
      {"the peer's line", kHeader + tableLine(client, server, "01", "1000"), 1000},
      {"our own end of the connection is not the peer's", kHeader + tableLine(server, client, "01", "1000"), std::nullopt},
      {"both ends: the peer's wins", kHeader + tableLine(server, client, "01", "0") + tableLine(client, server, "01", "1000"), 1000},
      {"another loopback address", kHeader + tableLine(kernelHex(lo2) + ":A1B2", server, "01", "1000"), std::nullopt},
      {"another port", kHeader + tableLine(kernelHex(lo) + ":A1B3", server, "01", "1000"), std::nullopt},
      {"a peer that has sent and closed is a FIN-WAIT-2 remnant owned by nobody",
       tableLine(client, server, "05", "0"), std::nullopt},
      {"only an established entry names the owner",
       tableLine(client, server, "06", "0") + tableLine(client, server, "03", "0") + tableLine(client, server, "0A", "0") +
           tableLine(client, server, "04", "0") + tableLine(client, server, "05", "0") +
           tableLine(client, server, "08", "0") + tableLine(client, server, "01", "1000"),
       1000},
      {"malformed lines are passed over",
       "garbage\n\n   1: " + client + "\n" + tableLine(client, server, "01", "abc") + tableLine(client, server, "zz", "7") +
           tableLine("7F0001:A1B2", server, "01", "7") + tableLine(kernelHex(lo) + ":A1B20", server, "01", "7") +
           tableLine(kernelHex(lo) + "A1B2", server, "01", "7") + tableLine(client, server, "01", "-1") +
           "   2 " + client + " " + server + " 01 00000000:00000000 00:00000000 00000000 7 0 1\n" +
           tableLine(client, server, "01", "1000"),
       1000},
      {"a uid beyond 32 bits is malformed", tableLine(client, server, "01", "4294967296"), std::nullopt},
      {"the largest uid", tableLine(client, server, "01", "4294967294"), 4294967294u},
      {"an IPv4-mapped IPv6 socket (tcp6)",
       tableLine("0000000000000000" + kernelHex(std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0, 0, 0xff, 0xff})) +
                     kernelHex(lo) + ":A1B2",
                 "0000000000000000" + kernelHex(std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0, 0, 0xff, 0xff})) +
                     kernelHex(lo) + ":D903",
                 "01", "1001"),
       1001},
      {"a real IPv6 address is no IPv4 end",
       tableLine("000000000000000000000000" + kernelHex(lo) + ":A1B2", "000000000000000000000000" + kernelHex(lo) + ":D903",
                 "01", "1001"),
       std::nullopt},
      {"only the header", kHeader, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(owner(c.table, peer, us), c.uid);
  }
  // The table above is built with kernelHex and so follows the byte order of whatever machine runs
  // it. These two checks use literal text instead, which holds for little-endian machines alone,
  // and would notice a mistake that kernelHex and the parser shared.
  if constexpr (std::endian::native == std::endian::little) {
    // As a little-endian kernel prints 127.0.0.1:41394 -> 127.0.0.1:55555.
    EXPECT_EQ(owner(kHeader + tableLine("0100007F:A1B2", "0100007F:D903", "01", "1000"), peer, us), 1000u);
    EXPECT_EQ(owner(tableLine("7F000001:A1B2", "7F000001:D903", "01", "1000"), peer, us), std::nullopt);
  }
}

TEST(LoopbackListenerOwnerInTable, FindsTheListenerThatHoldsTheLoopbackPort) {
  const std::uint32_t lo = ipv4("127.0.0.1");
  // A listening socket has no remote end, and the kernel prints that as an all-zero address and
  // port.
  const std::string any4 = "00000000", lo4 = kernelHex(lo), none = "00000000:0000";
  const std::string zero6 = std::string(32, '0'), none6 = zero6 + ":0000";
  // The first three of the four words of a mapped address, 24 digits; the IPv4 address in
  // kernelHex form is appended as the fourth.
  const std::string mapped =
      "0000000000000000" + kernelHex(std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0, 0, 0xff, 0xff}));
  // The IPv6 address ::1, whose last word holds the bytes 0, 0, 0, 1 and so prints as "01000000"
  // on a little-endian machine.
  const std::string loopback6 = "000000000000000000000000" + kernelHex(std::bit_cast<std::uint32_t>(
                                                                 std::array<std::uint8_t, 4>{0, 0, 0, 1}));
  struct Case {
    const char* name;
    std::string table;
    std::optional<std::uint32_t> uid;
  };
  // The entries that must be passed over carry uids other than the expected one, so picking the
  // wrong line shows as a wrong number. In the case with a connection, the established entry comes
  // first and has the same local end as the listener, so the state alone tells them apart.
  const Case cases[] = {
      {"bound to 127.0.0.1", kHeader + tableLine(lo4 + ":D903", none, "0A", "1001"), 1001},
      {"bound to every address", tableLine(any4 + ":D903", none, "0A", "1001"), 1001},
      {"IPv6, every address", tableLine(zero6 + ":D903", none6, "0A", "1002"), 1002},
      {"IPv6, mapped 127.0.0.1", tableLine(mapped + lo4 + ":D903", none6, "0A", "1003"), 1003},
      {"IPv6 ::1 does not hold the IPv4 port", tableLine(loopback6 + ":D903", none6, "0A", "1004"), std::nullopt},
      {"another loopback address", tableLine(kernelHex(ipv4("127.0.0.2")) + ":D903", none, "0A", "1"), std::nullopt},
      {"another port", tableLine(lo4 + ":D904", none, "0A", "1"), std::nullopt},
      {"a connection from the port is no listener",
       tableLine(lo4 + ":D903", lo4 + ":A1B2", "01", "1") + tableLine(lo4 + ":D903", none, "0A", "1005"), 1005},
      {"malformed lines are passed over", "garbage\n" + tableLine(lo4 + ":D903", none, "0A", "x") +
                                               tableLine(lo4 + ":D903", none, "0A", "1006"),
       1006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.table);
    EXPECT_EQ(loopbackListenerOwnerInTable(in, 55555), c.uid);
  }
}

// A listener of this process bound to 127.0.0.1, to 0.0.0.0 or to IPv6's every
// address: each holds 127.0.0.1's port, and both lookups find its owner.
TEST(LoopbackPortHolder, BothWaysTellTheListenersOwner) {
  auto listenOn = [](int family, const void* address) {
    // A failed socket() needs no test of its own: bind on descriptor -1 fails as well, and the
    // caller gets -1 either way.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len;
    // The port stays 0 from the zeroed storage, so the kernel picks a free one, which the test
    // then asks for with localPortOf. The address comes as a plain pointer because its type
    // depends on the family.
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      std::memcpy(&a->sin_addr, address, sizeof a->sin_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      std::memcpy(&a->sin6_addr, address, sizeof a->sin6_addr);
      len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  const in_addr lo{htonl(INADDR_LOOPBACK)}, any{htonl(INADDR_ANY)};
  const struct {
    const char* name;
    int family;
    const void* address;
  } listeners[] = {{"127.0.0.1", AF_INET, &lo}, {"0.0.0.0", AF_INET, &any}, {"[::]", AF_INET6, &in6addr_any}};
  for (const auto& l : listeners) {
    SCOPED_TRACE(l.name);
    int fd = listenOn(l.family, l.address);
    if (fd < 0 && l.family == AF_INET6) continue;  // no IPv6 here
    ASSERT_GE(fd, 0);
    const std::uint16_t port = localPortOf(fd);
    // Naming one member leaves procNetDir at its default, the real /proc/net, so this asks the
    // kernel's text tables and nothing else.
    PeerUidResult viaTable = lookUpLoopbackPortHolder(port, {.socketDiagnostics = false});
    ASSERT_TRUE(viaTable.uid) << viaTable.procNetTcpError;
    EXPECT_EQ(viaTable.uid->uid, ::geteuid());
    EXPECT_EQ(viaTable.uid->source, PeerUidSource::kProcNetTcp);
    PeerUidResult viaDiag = lookUpLoopbackPortHolder(port, {});
    ASSERT_TRUE(viaDiag.uid);
    EXPECT_EQ(viaDiag.uid->uid, ::geteuid());
    EXPECT_EQ(viaDiag.uid->source, PeerUidSource::kSocketDiagnostics) << viaDiag.socketDiagnosticsError;
    // The socket itself, as this process's descriptor names it.
    EXPECT_EQ(loopbackListenerInodes(port).size(), 1u);
    for (std::uint64_t inode : loopbackListenerInodes(port))
      EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(),
                "socket:[" + std::to_string(inode) + "]");
    ::close(fd);
    // Free again: nobody holds it.
    PeerUidResult freed = lookUpLoopbackPortHolder(port, {});
    // With both ways switched on, the /proc error is filled in too: when socket diagnostics finds
    // no listener, the tables are still consulted before the lookup gives up.
    EXPECT_FALSE(freed.uid);
    EXPECT_EQ(freed.procNetTcpError, "no socket listening there");
  }
}

TEST(LoopbackPortHolder, AnotherUsersListenerIsToldBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ListenerOfAnotherUser listener(kOtherUid);
  ASSERT_NE(listener.port(), 0);
  // With diagnostics on, the lookup may still fall back to the tables. The source is not compared
  // here, just the uid.
  for (bool diagnostics : {false, true}) {
    PeerUidResult holder = lookUpLoopbackPortHolder(listener.port(), {.socketDiagnostics = diagnostics});
    // An empty result is compared as 0, which differs from kOtherUid, so the check fails with both
    // error texts instead of reading an empty optional.
    EXPECT_EQ(holder.uid ? holder.uid->uid : 0u, kOtherUid)
        << "diagnostics " << diagnostics << ": " << holder.socketDiagnosticsError << "; " << holder.procNetTcpError;
  }
}

// A loopback listener on an ephemeral port and one accepted connection to it.
class LoopbackConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = listenOnLoopback();
    ASSERT_GE(listener_, 0);
    timeval tv{10, 0};  // accept gives up when a child never connects
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    port_ = localPortOf(listener_);
  }
  // A test that closes a descriptor itself must set it back to -1, as
  // APeerThatHasSentAndClosedHasNoOwner does, or it would be closed a second time here. The child
  // is killed before it is waited for, so one that is stuck cannot hang the run.
  void TearDown() override {
    for (int fd : {accepted_, client_, listener_})
      if (fd >= 0) ::close(fd);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  // Connects from this process.
  void connectHere() {
    // The kernel completes the connection in the listener's backlog before anyone accepts it, so
    // one thread can connect first and accept afterwards.
    client_ = connectToLoopback(port_);
    ASSERT_GE(client_, 0);
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted_, 0);
  }

  // Connects from a child that has dropped to `uid`; it keeps the connection
  // until this side closes it.
  void connectAs(uid_t uid) {
    // If the child cannot change user or connect, no connection arrives, and accept4 below fails
    // after the ten seconds set in SetUp. The child leaves through _exit, so it runs none of the
    // test framework's exit code and flushes no buffers copied from the parent.
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // This must come before the socket is made: the kernel records the owner when the socket is
      // created, and a later change of user would leave it as root's.
      if (::setuid(uid) != 0) ::_exit(2);
      int fd = connectToLoopback(port_);
      if (fd < 0) ::_exit(3);
      // The blocking recv keeps the child and its socket alive, so the kernel still lists the
      // connection as established and owned while the parent looks it up.
      char c;
      (void)!::recv(fd, &c, 1, 0);
      ::_exit(0);
    }
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted_, 0);
  }

  int listener_ = -1, client_ = -1, accepted_ = -1;
  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(LoopbackConnection, BothWaysTellOurOwnUser) {
  connectHere();
  PeerUidResult viaTable = lookUpLoopbackPeerUid(accepted_, {.socketDiagnostics = false});
  ASSERT_TRUE(viaTable.uid) << viaTable.procNetTcpError;
  EXPECT_EQ(viaTable.uid->uid, ::geteuid());
  EXPECT_EQ(viaTable.uid->source, PeerUidSource::kProcNetTcp);
  EXPECT_EQ(viaTable.socketDiagnosticsError, "not queried");

  PeerUidResult viaDiag = lookUpLoopbackPeerUid(accepted_, {});
  ASSERT_TRUE(viaDiag.uid);
  EXPECT_EQ(viaDiag.uid->uid, ::geteuid());
  // The uid has been checked by this point, so even where the kernel refuses the netlink query,
  // the fallback's answer has been tested before the skip.
  if (viaDiag.uid->source != PeerUidSource::kSocketDiagnostics)
    GTEST_SKIP() << "socket diagnostics cannot be queried here: " << viaDiag.socketDiagnosticsError;
}

TEST_F(LoopbackConnection, AnotherUserIsToldBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  connectAs(kOtherUid);
  PeerUidResult viaTable = lookUpLoopbackPeerUid(accepted_, {.socketDiagnostics = false});
  ASSERT_TRUE(viaTable.uid) << viaTable.procNetTcpError;
  EXPECT_EQ(viaTable.uid->uid, kOtherUid);
  EXPECT_EQ(viaTable.uid->source, PeerUidSource::kProcNetTcp);
  PeerUidResult viaDiag = lookUpLoopbackPeerUid(accepted_, {});
  ASSERT_TRUE(viaDiag.uid);
  EXPECT_EQ(viaDiag.uid->uid, kOtherUid);
}

// A peer that sends and closes before it is accepted leaves a remnant the kernel
// reports as uid 0: it is nobody's, and neither way names an owner.
TEST_F(LoopbackConnection, APeerThatHasSentAndClosedHasNoOwner) {
  // Connects by hand instead of through connectHere, because the close has to happen before the
  // accept.
  client_ = connectToLoopback(port_);
  ASSERT_GE(client_, 0);
  ASSERT_EQ(::send(client_, "ZEVO-CLIENT-HELLO\r", 18, 0), 18);
  ::close(client_);
  client_ = -1;
  accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted_, 0);
  char buf[32];
  ASSERT_EQ(::recv(accepted_, buf, sizeof buf, 0), 18);  // the bytes, then the end
  // A result of 0 proves that the peer's end of stream has arrived, so its socket has left the
  // established state before the lookups start. Our own end stays open, which leaves the peer in
  // FIN-WAIT-2, the state 05 of the parser's cases.
  ASSERT_EQ(::recv(accepted_, buf, sizeof buf, 0), 0);
  for (bool diagnostics : {false, true}) {
    PeerUidResult closed = lookUpLoopbackPeerUid(accepted_, {.socketDiagnostics = diagnostics});
    // The message reads closed.uid, but it is evaluated just when the check fails, and then there
    // is a uid to read.
    EXPECT_FALSE(closed.uid) << "diagnostics " << diagnostics << ": uid " << closed.uid->uid;
  }
}

TEST_F(LoopbackConnection, NothingWhenNeitherTableTells) {
  connectHere();
  PeerUidResult none = lookUpLoopbackPeerUid(accepted_, {.socketDiagnostics = false, .procNetDir = "/nonexistent"});
  EXPECT_FALSE(none.uid);
  EXPECT_EQ(none.procNetTcpError, "cannot read /nonexistent/tcp: No such file or directory");

  // The peer's end is gone from a table that holds only other sockets.
  zevo::testing::TempDir dir("zevo-peer");
  // The directory gets no "tcp6". The error expected below shows that its absence does not hide
  // the finding that "tcp" was read and had no matching entry.
  zevo::testing::writeFile(dir / "tcp", kHeader);
  PeerUidResult missing = lookUpLoopbackPeerUid(accepted_, {.socketDiagnostics = false, .procNetDir = dir.str()});
  EXPECT_FALSE(missing.uid);
  EXPECT_EQ(missing.procNetTcpError, "no entry for the peer's socket");

  // A listening socket has no remote end to look for, so the result is empty even with both ways
  // switched on.
  EXPECT_FALSE(lookUpLoopbackPeerUid(listener_, {}).uid) << "not a connection";
}

// What the link logs, and that it refuses by the uid the fallback learnt.
class PeerIdentityLink : public LinkTest {
 protected:
  // The lookup set for testing outlives a single test. Putting the default back in the destructor
  // covers a test that an ASSERT ended early, which would otherwise leave later tests with its
  // settings.
  ~PeerIdentityLink() override { setPeerUidLookupForTesting({}); }
};

TEST_F(PeerIdentityLink, TheLogSaysWhichWayTheUidWasLearnt) {
  listen();
  const std::string me = std::to_string(::geteuid());
  {
    auto client = establishedClient();
    EXPECT_EQ(logged("The peer's uid " + me + " was learnt from the kernel's socket diagnostics"), 1);
    client->close();
    // The link must have noticed the close before the next client connects, since it serves one
    // connection at a time.
    loop_.runUntil([&] { return !link_->connected(); }, seconds(5));
  }
  setPeerUidLookupForTesting({.socketDiagnostics = false});
  {
    auto client = establishedClient();
    EXPECT_EQ(logged("The peer's uid " + me + " was learnt from /proc/net/tcp (socket diagnostics: not queried)"), 1);
    EXPECT_TRUE(link_->connected());
    client->close();
    loop_.runUntil([&] { return !link_->connected(); }, seconds(5));
  }
  setPeerUidLookupForTesting({.socketDiagnostics = false, .procNetDir = "/nonexistent"});
  TestClient refused(loop_, link_->boundPort());
  EXPECT_TRUE(refused.closedByPeer());
  // This line and the next belong to one refusal and are logged under the same permission from the
  // refusal log, so both appear although refusals are limited to one a second.
  EXPECT_EQ(logged("Cannot tell the peer's user: socket diagnostics: not queried; "
                   "/proc/net/tcp: cannot read /nonexistent/tcp: No such file or directory"),
            1);
  EXPECT_EQ(logged("Refusing connection: cannot tell which user it comes from"), 1);
}

TEST_F(PeerIdentityLink, AnotherUserIsRefusedByTheUidFromProcNetTcp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  setPeerUidLookupForTesting({.socketDiagnostics = false});
  // Listening starts before the fork, so the child knows the port and its connect can complete
  // before the loop runs.
  const std::uint16_t port = listen();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(kOtherUid) != 0) ::_exit(2);
    int fd = connectToLoopback(port);
    if (fd < 0) ::_exit(3);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The exit status carries the result to the parent: 0 for an end of stream, 4 for received
    // bytes, an error or the ten-second timeout.
    char c;
    ::_exit(::recv(fd, &c, 1, 0) == 0 ? 0 : 4);  // closed without an answer
  }
  // The loop has to run before waitpid: the link refuses the child from a loop callback, and the
  // child does not exit until its connection is closed or its recv times out.
  EXPECT_TRUE(loop_.runUntil(
      [&] { return logged("Refusing connection from uid 65534: not the launcher's user") == 1; }, seconds(10)));
  EXPECT_EQ(logged("The peer's uid 65534 was learnt from /proc/net/tcp (socket diagnostics: not queried)"), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(link_->connected());
}

}  // namespace
}  // namespace zevo::testing
