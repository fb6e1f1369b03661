#pragma once
// Who is at the other end of an accepted loopback TCP connection.
//
// SO_PEERCRED names the peer's user only for local (Unix) sockets; for TCP the
// kernel reports no user. The kernel's socket table does know the owner of the
// peer's socket, so the peer's end of the connection (our remote address and
// port) is looked up there through the socket-diagnostics interface.
//
// Promises: the effective uid that owns the peer's socket, or nothing when it
// cannot be told (not loopback, the peer already gone, the table unreachable).
// Callers refuse the connection when nothing is returned.

#include <cstdint>
#include <optional>

namespace zevo {

std::optional<std::uint32_t> loopbackPeerUid(int connectedFd);

// The accept rule of the link: only the launcher's own user may connect.
inline bool peerUidAllowed(std::uint32_t peerUid, std::uint32_t ownUid) { return peerUid == ownUid; }

}  // namespace zevo
