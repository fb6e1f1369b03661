#include "launcher/link/peer_identity.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zevo {
namespace {

constexpr std::uint32_t kNoUid = static_cast<std::uint32_t>(-1);

std::optional<std::uint32_t> uidFromPeerCred(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  if (cred.pid == 0 || cred.uid == kNoUid) return std::nullopt;  // TCP: not known here
  return cred.uid;
}

std::optional<std::uint32_t> uidFromSocketTable(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t llen = sizeof local, rlen = sizeof remote;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &rlen) != 0)
    return std::nullopt;
  if (local.sin_family != AF_INET || remote.sin_family != AF_INET) return std::nullopt;

  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return std::nullopt;

  struct {
    nlmsghdr hdr;
    inet_diag_req_v2 req;
  } msg{};
  msg.hdr.nlmsg_len = sizeof msg;
  msg.hdr.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.hdr.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  // The peer's socket: its source is our remote end, its destination our local end.
  msg.req.id.idiag_sport = remote.sin_port;
  msg.req.id.idiag_dport = local.sin_port;
  msg.req.id.idiag_src[0] = remote.sin_addr.s_addr;
  msg.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<std::uint32_t> uid;
  if (sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof msg)) {
    alignas(nlmsghdr) char buf[8192];
    ssize_t n;
    do {
      n = recv(nl, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      int len = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;  // NLMSG_ERROR or NLMSG_DONE
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
        auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
        if (diag->id.idiag_sport == remote.sin_port && diag->id.idiag_dport == local.sin_port &&
            diag->id.idiag_src[0] == remote.sin_addr.s_addr) {
          uid = diag->idiag_uid;
          break;
        }
      }
    }
  }
  close(nl);
  return uid;
}

}  // namespace

std::optional<std::uint32_t> loopbackPeerUid(int connectedFd) {
  if (auto uid = uidFromPeerCred(connectedFd)) return uid;
  return uidFromSocketTable(connectedFd);
}

}  // namespace zevo
