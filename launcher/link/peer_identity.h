#pragma once
// Who is at the other end of an accepted loopback TCP connection, and who holds
// the loopback port the launcher cannot listen on.
//
// SO_PEERCRED names the peer's user only for local (Unix) sockets; for TCP the
// kernel reports no user. The kernel's socket table does know the owner of the
// peer's socket, so the peer's end of the connection (our remote address and
// port, connected to our local ones) is looked up there: first through the
// socket-diagnostics netlink interface, and when that cannot be queried (some
// sandboxes and restricted kernels) or gives no answer, in the owner ("uid")
// column of /proc/net/tcp (and /proc/net/tcp6, where a peer's IPv6 socket holds
// the IPv4 connection as a mapped address).
//
// Promises: the effective uid that owns the peer's socket, or nothing when it
// cannot be told (not IPv4, the peer already gone or closed, neither table
// readable). Only an established peer socket counts: one that has closed is no
// longer owned by anyone, and the kernel reports it as uid 0.
// Callers refuse the connection when no uid is returned.
// The holder of a port is the owner of the socket listening where a connection
// to 127.0.0.1:port arrives (one bound to 127.0.0.1 or to every address, IPv4 or
// IPv6), looked up the same two ways.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace zevo {

// Who is at the other end of `connectedFd`, with a line for the log that says
// which way the uid was learnt, or why it could not be (the caller logs it).
struct LoopbackPeer {
  std::optional<std::uint32_t> uid;
  std::string note;
  bool noteIsDebug = false;  // an ordinary way: the note is a debug line
};
LoopbackPeer identifyLoopbackPeer(int connectedFd);

// The owner uid of the socket listening on 127.0.0.1:`port`, or nothing when
// the kernel does not tell.
std::optional<std::uint32_t> loopbackPortHolderUid(std::uint16_t port);

// A user for people to read: "name (uid N)", or "uid N" when the user has no name.
std::string describeUser(std::uint32_t uid);

// The accept rule of the link: only the launcher's own user may connect.
inline bool peerUidAllowed(std::uint32_t peerUid, std::uint32_t ownUid) { return peerUid == ownUid; }

// ---- the parts, for tests and for the curious

enum class PeerUidSource { kPeerCredentials, kSocketDiagnostics, kProcNetTcp };

struct PeerUid {
  std::uint32_t uid;
  PeerUidSource source;
};

// Where to look. Tests switch the netlink query off to take the /proc path.
struct PeerUidLookup {
  bool socketDiagnostics = true;
  std::string procNetDir = "/proc/net";  // holds "tcp" and "tcp6"
};

struct PeerUidResult {
  std::optional<PeerUid> uid;
  std::string socketDiagnosticsError;  // why that way told nothing (empty: not tried or fine)
  std::string procNetTcpError;         // likewise
};

PeerUidResult lookUpLoopbackPeerUid(int connectedFd, const PeerUidLookup& lookup);
PeerUidResult lookUpLoopbackPortHolder(std::uint16_t port, const PeerUidLookup& lookup);

// Replaces the lookup of identifyLoopbackPeer and loopbackPortHolderUid (the default:
// everything on).
void setPeerUidLookupForTesting(const PeerUidLookup& lookup);

// One end of an IPv4 TCP connection: the address as in sin_addr.s_addr, the
// port in host order.
struct Ipv4Endpoint {
  std::uint32_t address;
  std::uint16_t port;
};

// The owner uid of the socket whose local end is `local` and remote end
// `remote`, from the text of /proc/net/tcp or /proc/net/tcp6: addresses in the
// kernel's byte order (the IPv4 address as the hex of its 32-bit word in host
// order, IPv6 as four such words; an IPv4-mapped IPv6 address counts as its IPv4
// address), ports in hex. The header line, malformed lines and entries that name
// no owner of a live connection (every state but established: a peer that has
// already closed leaves a remnant whose uid column says 0) are passed over.
std::optional<std::uint32_t> socketOwnerInTable(std::istream& table, Ipv4Endpoint local, Ipv4Endpoint remote);

// The owner uid of the socket listening on `port` (host order) at 127.0.0.1 or at
// every address (0.0.0.0, or the IPv6 unspecified address), from the same text;
// an IPv4-mapped 127.0.0.1 counts as 127.0.0.1.
std::optional<std::uint32_t> loopbackListenerOwnerInTable(std::istream& table, std::uint16_t port);

// The inodes of the sockets listening on `port` as loopbackListenerOwnerInTable
// finds them, from procNetDir's "tcp" and "tcp6" (a process holds one when its
// /proc/PID/fd has a link to "socket:[inode]").
std::vector<std::uint64_t> loopbackListenerInodes(std::uint16_t port, const std::string& procNetDir = "/proc/net");

}  // namespace zevo
