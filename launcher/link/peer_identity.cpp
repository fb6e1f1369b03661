#include "launcher/link/peer_identity.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

#include "launcher/text/text_format.h"

namespace zevo {
namespace {

constexpr std::uint32_t kNoUid = static_cast<std::uint32_t>(-1);

// Socket states as the tables give them. Only an established socket names the
// owner of a live connection: a peer that has sent and closed before it is accepted
// is left as a FIN-WAIT-2 remnant of no process, whose uid column says 0, and
// SYN-received and TIME-WAIT entries name no owner either.
constexpr unsigned kEstablished = 0x01, kListen = 0x0A;

// Shared by loopbackPeerUid and loopbackPortHolderUid, and default-constructed on first use until
// setPeerUidLookupForTesting replaces it. There is no lock around the contents.
PeerUidLookup& testLookup() {
  static PeerUidLookup lookup;
  return lookup;
}

std::optional<std::uint32_t> uidFromPeerCred(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  // The call can succeed without naming a peer, so a zero pid or the all-ones uid is treated as
  // unknown and the caller moves on to the next source.
  if (cred.pid == 0 || cred.uid == kNoUid) return std::nullopt;  // TCP: not known here
  return cred.uid;
}

struct Lookup {
  std::optional<std::uint32_t> uid;
  std::string error;
  bool settled = false;  // no uid, and the tables cannot tell more (the socket was found, not in a state that counts)
};

Lookup failed(std::string what, int err) { return {std::nullopt, what + ": " + std::strerror(err)}; }

// One exact lookup in the socket-diagnostics table of IPv4 TCP sockets: the
// kernel finds the socket that `id` names (a connected one by both ends, or a
// listener by its local end alone) and `matches` checks the answer is that
// socket; only in `state` does it name an owner.
Lookup askSocketDiagnostics(const inet_diag_sockid& id, unsigned state,
                            const std::function<bool(const inet_diag_msg&)>& matches) {
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return failed("netlink socket", errno);
  // The kernel answers at once; a sandbox that never answers must not hang the loop.
  timeval timeout{1, 0};
  setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr hdr;
    inet_diag_req_v2 req;
  } msg{};
  msg.hdr.nlmsg_len = sizeof msg;
  msg.hdr.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.hdr.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = 1u << state;
  msg.req.id = id;
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup out{std::nullopt, "no answer for the socket"};
  if (sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof msg)) {
    out = failed("netlink request", errno);
  } else {
    alignas(nlmsghdr) char buf[8192];
    ssize_t n;
    do {
      n = recv(nl, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) out = failed("netlink answer", errno);
    int len = n > 0 ? static_cast<int>(n) : 0;
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        int err = -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
        out = failed("netlink answer", err);
        break;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
      auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
      if (matches(*diag)) {
        if (diag->idiag_state == state)
          out = {diag->idiag_uid, ""};
        else
          out = {std::nullopt, "the socket is in TCP state " + std::to_string(diag->idiag_state) + ", which names no owner",
                 true};
        break;
      }
    }
  }
  close(nl);
  return out;
}

// The peer's socket: its source is our remote end, its destination our local end.
Lookup uidFromSocketDiagnostics(Ipv4Endpoint local, Ipv4Endpoint remote) {
  inet_diag_sockid id{};
  id.idiag_sport = htons(remote.port);
  id.idiag_dport = htons(local.port);
  id.idiag_src[0] = remote.address;
  id.idiag_dst[0] = local.address;
  // The exact lookup also finds what is left of a socket that has closed: only an
  // established one counts (see kEstablished).
  return askSocketDiagnostics(id, kEstablished, [&](const inet_diag_msg& diag) {
    return diag.id.idiag_sport == htons(remote.port) && diag.id.idiag_dport == htons(local.port) &&
           diag.id.idiag_src[0] == remote.address;
  });
}

// The socket listening where a connection to 127.0.0.1:port would arrive.
Lookup listenerUidFromSocketDiagnostics(std::uint16_t port) {
  inet_diag_sockid id{};
  id.idiag_sport = htons(port);
  id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  return askSocketDiagnostics(id, kListen, [&](const inet_diag_msg& diag) {
    return diag.idiag_state == kListen && diag.id.idiag_sport == htons(port);
  });
}

// Accepts the text only if all of it is one number that fits T: "D903" in base 16 gives 55555,
// while "12x" fails in base 10 because parsing stops before the x.
template <typename T>
bool parseNumber(std::string_view text, T& value, int base) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:D903" (IPv4) or 32 hex digits and a port (IPv6); IPv6 only when it
// maps an IPv4 address or is the unspecified address (which stands for 0.0.0.0:
// a socket bound to every address holds the IPv4 ones too).
std::optional<Ipv4Endpoint> parseEndpoint(std::string_view field) {
  size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hex = field.substr(0, colon);
  Ipv4Endpoint out{};
  // The port must be exactly four hex digits: in "0100007F:D903" the colon is at 8 and the length
  // is 13, so 13 - 8 - 1 = 4.
  if (!parseNumber(field.substr(colon + 1), out.port, 16) || field.size() - colon - 1 != 4) return std::nullopt;
  if (hex.size() == 8) {
    // The kernel prints the network-order address as one native integer, so parsing it back
    // restores the same bytes without a swap. On a little-endian machine "0100007F" is stored as
    // 7F 00 00 01, which is 127.0.0.1.
    if (!parseNumber(hex, out.address, 16)) return std::nullopt;
    return out;
  }
  if (hex.size() != 32) return std::nullopt;
  in6_addr v6{};
  // An IPv6 address is printed as four such native words, so each group of eight digits is parsed
  // and copied on its own; treating the 32 digits as a plain byte string would reverse the bytes
  // within each word on little-endian machines.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word;
    if (!parseNumber(hex.substr(size_t(i) * 8, 8), word, 16)) return std::nullopt;
    std::memcpy(&v6.s6_addr[i * 4], &word, 4);
  }
  if (IN6_IS_ADDR_UNSPECIFIED(&v6)) {
    out.address = INADDR_ANY;
    return out;
  }
  if (!IN6_IS_ADDR_V4MAPPED(&v6)) return std::nullopt;
  // A mapped address carries the IPv4 one in its last four bytes, already in network order.
  std::memcpy(&out.address, &v6.s6_addr[12], 4);
  return out;
}

// Runs of blanks count as one separator. The views point into `line`, which must outlive them, and
// splitting stops at `max` because later columns are not needed.
std::vector<std::string_view> fieldsOf(std::string_view line, size_t max) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (fields.size() < max) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The first owner that `find` gives in /proc/net/tcp, then /proc/net/tcp6.
Lookup uidFromTables(const std::string& dir, const std::function<std::optional<std::uint32_t>(std::istream&)>& find,
                     const char* notFound) {
  Lookup out{std::nullopt, ""};
  for (const char* name : {"tcp", "tcp6"}) {
    const std::string path = dir + "/" + name;
    std::ifstream table(path);
    if (!table) {
      // Only a failure to open the IPv4 table is recorded; tcp6 may be absent on a host without
      // IPv6. An owner found in tcp6 still wins over this error, and otherwise the error takes
      // precedence over `notFound`.
      if (std::string(name) == "tcp") out = failed("cannot read " + path, errno);
      continue;
    }
    if (std::optional<std::uint32_t> uid = find(table)) return {uid, ""};
  }
  if (out.error.empty()) out.error = notFound;
  return out;
}

// One line of a table: sl local_address rem_address st tx_queue:rx_queue
// tr:tm->when retrnsmt uid timeout inode ...
struct TableEntry {
  Ipv4Endpoint local, remote;
  unsigned state;
  std::uint32_t uid;
  std::uint64_t inode;  // 0 when the line has none
};

std::optional<TableEntry> parseTableLine(std::string_view line) {
  constexpr size_t kUidField = 7, kInodeField = 9;
  std::vector<std::string_view> f = fieldsOf(line, kInodeField + 1);
  if (f.size() <= kUidField || f[0].empty() || f[0].back() != ':') return std::nullopt;
  std::optional<Ipv4Endpoint> l = parseEndpoint(f[1]);
  std::optional<Ipv4Endpoint> r = parseEndpoint(f[2]);
  TableEntry entry{};
  if (!l || !r || !parseNumber(f[3], entry.state, 16) || !parseNumber(f[kUidField], entry.uid, 10))
    return std::nullopt;
  if (f.size() <= kInodeField || !parseNumber(f[kInodeField], entry.inode, 10)) entry.inode = 0;
  entry.local = *l;
  entry.remote = *r;
  return entry;
}

const char* sourceText(PeerUidSource source) {
  switch (source) {
    case PeerUidSource::kPeerCredentials: return "its credentials";
    case PeerUidSource::kSocketDiagnostics: return "the kernel's socket diagnostics";
    case PeerUidSource::kProcNetTcp: return "/proc/net/tcp";
  }
  return "";
}

}  // namespace

std::optional<std::uint32_t> socketOwnerInTable(std::istream& table, Ipv4Endpoint local, Ipv4Endpoint remote) {
  std::string line;
  while (std::getline(table, line)) {
    std::optional<TableEntry> e = parseTableLine(line);
    if (!e) continue;
    if (e->state != kEstablished) continue;
    if (e->local.address == local.address && e->local.port == local.port && e->remote.address == remote.address &&
        e->remote.port == remote.port)
      return e->uid;
  }
  return std::nullopt;
}

namespace {

// Whether `e` is a socket listening where a connection to 127.0.0.1:port arrives.
bool listensOnLoopbackPort(const TableEntry& e, std::uint16_t port) {
  return e.state == kListen && e.local.port == port &&
         (e.local.address == htonl(INADDR_LOOPBACK) || e.local.address == htonl(INADDR_ANY));
}

}  // namespace

std::optional<std::uint32_t> loopbackListenerOwnerInTable(std::istream& table, std::uint16_t port) {
  std::string line;
  while (std::getline(table, line)) {
    std::optional<TableEntry> e = parseTableLine(line);
    if (e && listensOnLoopbackPort(*e, port)) return e->uid;
  }
  return std::nullopt;
}

std::vector<std::uint64_t> loopbackListenerInodes(std::uint16_t port, const std::string& procNetDir) {
  std::vector<std::uint64_t> inodes;
  for (const char* name : {"tcp", "tcp6"}) {
    std::ifstream table(procNetDir + "/" + name);
    std::string line;
    while (std::getline(table, line)) {
      std::optional<TableEntry> e = parseTableLine(line);
      if (e && e->inode != 0 && listensOnLoopbackPort(*e, port)) inodes.push_back(e->inode);
    }
  }
  return inodes;
}

namespace {

// The socket diagnostics first (when `lookup` asks for them), then the tables:
// the first uid found, with why each source that was asked told nothing.
PeerUidResult lookUpInOrder(const PeerUidLookup& lookup, const std::function<Lookup()>& socketDiagnostics,
                            const std::function<std::optional<std::uint32_t>(std::istream&)>& ownerInTable,
                            const char* notInTables) {
  PeerUidResult result;
  if (lookup.socketDiagnostics) {
    Lookup diag = socketDiagnostics();
    if (diag.uid) {
      result.uid = PeerUid{*diag.uid, PeerUidSource::kSocketDiagnostics};
      return result;
    }
    result.socketDiagnosticsError = diag.error;
    if (diag.settled) {  // the tables would only say the same, at the cost of reading them whole
      result.procNetTcpError = "not read";
      return result;
    }
  } else {
    result.socketDiagnosticsError = "not queried";
  }
  Lookup table = uidFromTables(lookup.procNetDir, ownerInTable, notInTables);
  if (table.uid) result.uid = PeerUid{*table.uid, PeerUidSource::kProcNetTcp};
  result.procNetTcpError = table.error;
  return result;
}

}  // namespace

PeerUidResult lookUpLoopbackPeerUid(int connectedFd, const PeerUidLookup& lookup) {
  PeerUidResult result;
  if (std::optional<std::uint32_t> uid = uidFromPeerCred(connectedFd)) {
    result.uid = PeerUid{*uid, PeerUidSource::kPeerCredentials};
    return result;
  }
  sockaddr_in local{}, remote{};
  socklen_t llen = sizeof local, rlen = sizeof remote;
  if (getsockname(connectedFd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 ||
      getpeername(connectedFd, reinterpret_cast<sockaddr*>(&remote), &rlen) != 0) {
    // Without both endpoints neither source can be asked, so both get the same reason.
    result.socketDiagnosticsError = result.procNetTcpError = std::string("no connection: ") + std::strerror(errno);
    return result;
  }
  // A connection on an IPv6 socket is refused here even if it carries a mapped IPv4 address,
  // because the addresses below are read from the IPv4 structure.
  if (local.sin_family != AF_INET || remote.sin_family != AF_INET) {
    result.socketDiagnosticsError = result.procNetTcpError = "not an IPv4 connection";
    return result;
  }
  const Ipv4Endpoint us{local.sin_addr.s_addr, ntohs(local.sin_port)};
  const Ipv4Endpoint peer{remote.sin_addr.s_addr, ntohs(remote.sin_port)};

  // The two searches take the ends in opposite order. The table is searched for the peer's own
  // row, whose local address is the peer's end; with `us` first it would find our socket and
  // return our own uid.
  return lookUpInOrder(
      lookup, [&] { return uidFromSocketDiagnostics(us, peer); },
      [&](std::istream& in) { return socketOwnerInTable(in, peer, us); }, "no entry for the peer's socket");
}

PeerUidResult lookUpLoopbackPortHolder(std::uint16_t port, const PeerUidLookup& lookup) {
  return lookUpInOrder(
      lookup, [&] { return listenerUidFromSocketDiagnostics(port); },
      [&](std::istream& in) { return loopbackListenerOwnerInTable(in, port); }, "no socket listening there");
}

// The reasons for a failure are dropped here; lookUpLoopbackPortHolder returns them to a caller
// that needs them.
std::optional<std::uint32_t> loopbackPortHolderUid(std::uint16_t port) {
  PeerUidResult result = lookUpLoopbackPortHolder(port, testLookup());
  if (!result.uid) return std::nullopt;
  return result.uid->uid;
}

void setPeerUidLookupForTesting(const PeerUidLookup& lookup) { testLookup() = lookup; }

std::string describeUser(std::uint32_t uid) {
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return formatText("%@ (uid %d)", {found->pw_name, uid});
  return formatText("uid %d", {uid});
}

LoopbackPeer identifyLoopbackPeer(int connectedFd) {
  PeerUidResult result = lookUpLoopbackPeerUid(connectedFd, testLookup());
  LoopbackPeer peer;
  if (!result.uid) {
    peer.note = formatText("Cannot tell the peer's user: socket diagnostics: %@; /proc/net/tcp: %@",
                           {result.socketDiagnosticsError, result.procNetTcpError});
    return peer;
  }
  peer.uid = result.uid->uid;
  if (result.uid->source == PeerUidSource::kProcNetTcp) {
    peer.note = formatText("The peer's uid %d was learnt from /proc/net/tcp (socket diagnostics: %@)",
                           {result.uid->uid, result.socketDiagnosticsError});
  } else {
    peer.note = formatText("The peer's uid %d was learnt from %@", {result.uid->uid, sourceText(result.uid->source)});
    peer.noteIsDebug = true;
  }
  return peer;
}

}  // namespace zevo
