#pragma once
// ZEVOLink: the launcher's side of the client link. It listens on 127.0.0.1, serves
// one client connection at a time, cuts the client's input into lines, runs the
// handshake, dispatches the client's messages by name to the host's five handlers,
// sends the launcher's commands, runs the 2-second heartbeat while the link is
// established and notices the client going away.
//
// Promises: nothing a client sends can stall, crash or exhaust the launcher: a
// complete line that is not UTF-8 is dropped with a log line; an incomplete line
// above kMaxIncompleteLine closes the connection with a log line; a peer that is not
// the launcher's own user (or whose user cannot be told), and a second connection
// while one exists, are closed at once with a log line. A connection must begin
// with the greeting: the first byte that departs from it (an HTTP request line, a
// greeting after other lines) closes the connection at once, without waiting for
// a carriage return. The lines about refused connections are rate-limited
// (RefusalLog). The link tells the host when its socket starts listening, and
// when the port is held by someone else. Writes never block; what the socket does not take waits for
// the next writable event. A port it cannot bind or listen on is logged (with the
// other user who holds it, when the kernel tells) and tried again every
// kListenRetryInterval on the loop's clock; nothing is watched meanwhile.
// Requires: all calls on the run loop's thread; `loop`, `host` and `log` outlive the link.
// The owner calls closeStreams() and closeServerSocket() when it shuts down (the
// destructor releases sockets and timers without telling the host anything).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/link/line_framer.h"
#include "launcher/link/peer_identity.h"
#include "launcher/link/refusal_log.h"
#include "launcher/link/zevo_link_host.h"
#include "launcher/platform/run_loop.h"
#include "launcher/config/settings.h"

namespace zevo {

class Log;

class ZEVOLink {
 public:
  static constexpr std::size_t kMaxIncompleteLine = std::size_t(1) << 20;
  static constexpr RunLoop::Duration kHeartbeatInterval = std::chrono::seconds(2);
  static constexpr int kMaxReadsPerEvent = 64;  // then the loop serves others first
  static constexpr RunLoop::Duration kListenRetryInterval = std::chrono::seconds(5);
  static constexpr std::size_t kMaxCommandsForLink = 16;

  // Uses settings.linkPort (0 picks a free port, see boundPort()), settings.greeting
  // and settings.greetingAnswer. Reports to `log`.
  ZEVOLink(RunLoop& loop, ZEVOLinkHost& host, const Settings& settings, Log& log);
  ~ZEVOLink();
  ZEVOLink(const ZEVOLink&) = delete;
  ZEVOLink& operator=(const ZEVOLink&) = delete;

  // --- socket server ---
  // Listens on 127.0.0.1 at the settings' port; a bind or listen that fails is
  // tried again until it succeeds or closeServerSocket() is called.
  void startSocket();
  // The listening socket is readable: takes every pending connection.
  void socketConnect();
  // Takes the connected socket `fd` (non-blocking) or closes it.
  void accept(int fd);
  void streamHandleEvent(unsigned ready);
  void readInputStream();
  // The bytes of one read: appended to inputData, then processInputBuffer().
  void received(std::string_view bytes);
  void processInputBuffer();
  void processLine(const std::string& line);
  void writeOutputStream();
  void closeStreams();
  // Releases the listening socket and ends the retries (the rest of the
  // launcher's shutdown).
  void closeServerSocket();
  // Before startSocket: `fd` is a socket listening on 127.0.0.1 at the link's
  // port, handed on by the launcher this one replaces; startSocket listens on it
  // instead of binding anew. The link owns it from now on.
  void adoptListeningSocket(int fd);
  // The listening socket, -1 while none (to hand on across a relaunch).
  int serverSocketFd() const { return serverSocket; }

  // --- command protocol ---
  using Fields = ZEVOLinkHost::Fields;
  void ZNCommandHandler(const Fields& fields, std::optional<std::string> prefix = std::nullopt);
  void sendZEVOCommand(std::string_view command);
  void sendZEVOCommand(const std::vector<std::string>& parts);
  void sendZEVOCommand(std::initializer_list<std::string_view> parts);
  // A command meant for the client whenever it is linked: sent now while the link
  // is established, otherwise kept (in order, at most kMaxCommandsForLink, the
  // oldest dropped with a log line) and sent as soon as the next link is, after
  // its requests. A command sent while no link is established is otherwise lost.
  void sendZEVOCommandWhenLinked(const std::vector<std::string>& parts);
  // Forgets the commands kept for the next link (a new client is being started
  // with a command line of its own).
  void dropCommandsForLink();
  std::size_t commandsKeptForLink() const { return forLink_.size(); }
  void heartbeat();
  void ZEVOGetInfo();
  void ZEVODiedStateChange(bool died);

  // --- state ---
  bool ZEVODied() const { return ZEVODied_; }
  bool connected() const { return inputStream >= 0; }
  bool listening() const { return serverWatch_ != 0; }
  // The last try at listening found the port held by a socket that is not known
  // to be the launcher's user's (another user's, or one whose owner the kernel
  // does not tell): a client started now could link to it.
  bool portHeldByAnotherUser() const { return portHeldByOther_; }
  // The port the listening socket is bound to, 0 when not listening.
  std::uint16_t boundPort() const;
  bool heartbeatRunning() const { return tmrHeartbeat != 0; }
  // Bytes queued for the client and not yet taken by the socket (0 without a connection).
  std::size_t pendingOutput() const { return outputData ? outputData->size() : 0; }
  // Bytes of the incomplete line waiting for its carriage return (0 without a connection).
  std::size_t pendingInput() const { return inputData ? inputData->pendingBytes() : 0; }

  // --- test seam (fuzz targets, benchmarks) ---
  // Opens the connection's buffers as accept() does, with no socket behind them:
  // received() then stands for a read, and what is queued for the client stays in
  // outputData (nothing is written). closeStreams() ends it as usual. Only when no
  // connection exists: returns whether it opened one.
  bool openStreamsWithoutSocketForTesting();
  // Everything queued for the client and not taken (all of it, without a socket).
  const std::string& queuedOutputForTesting() const;

 private:
  // One try at listening; schedules the next one when the bind or listen fails.
  void openServerSocket();
  // Serves the listening socket: clears what a failed try left and tells the host.
  void serveListeningSocket();
  // Logs a failed bind or listen, once for each new error.
  void cannotListen(int error);
  void updateWatch();
  void sendLine(const std::string& line);
  // The first line (`bytes`, complete or not) is not the greeting: logs the
  // refusal (rate-limited) and closes the connection.
  void refuseFirstLine(std::string_view bytes);

  RunLoop& loop_;
  ZEVOLinkHost& host_;
  Log& log_;
  RefusalLog refusals_;
  std::uint16_t port_;
  std::string greeting_;
  std::string greetingAnswer_;

  // The link's fields of the launcher object.
  int inputStream = -1;                      // the connected socket, -1 while none
  RunLoop::WatchId outputStream = 0;         // the connected socket's watch, 0 while none
  std::optional<LineFramer> inputData;       // received bytes not yet consumed as lines
  std::optional<std::string> outputData;     // queued bytes not yet taken by the socket
  std::array<char, 1024> inputBuffer{};      // one read
  RunLoop::TimerId tmrHeartbeat = 0;         // 0 while no heartbeat runs
  bool ZEVODied_ = false;                    // false until startSocket, as at creation
  int serverSocket = -1;                     // the listening socket, -1 while none
  bool loggedFirstHeartbeat = false;
  LoopbackPeer peer_;  // who the connection comes from; its note is logged once it greets

  RunLoop::WatchId serverWatch_ = 0;
  RunLoop::TimerId tmrListenRetry_ = 0;  // the next try at listening, 0 while none
  int listenError_ = 0;                  // the last bind or listen error, 0 after success
  bool portHeldByOther_ = false;         // see portHeldByAnotherUser()
  int adopted_ = -1;                     // a listening socket handed over, until startSocket
  std::optional<std::uint32_t> portHolder_;  // its owner, when told
  bool watchingWritable_ = false;
  std::uint64_t connection_ = 0;  // counts accepted connections; detects a close mid-call
  std::vector<std::string> forLink_;  // lines kept for the next link, oldest first
};

}  // namespace zevo
