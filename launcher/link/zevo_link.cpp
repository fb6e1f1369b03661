#include "launcher/link/zevo_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "launcher/text/printable_text.h"
#include "launcher/text/utf8.h"
#include "launcher/ui/log.h"

namespace zevo {
namespace {

constexpr std::string_view kHeartbeat = "#CHECK|heartbeat";
// How many finished connections the kernel may queue until socketConnect takes them.
constexpr int kListenBacklog = 8;

using Handler = void (ZEVOLinkHost::*)(const ZEVOLinkHost::Fields&);
struct HandlerEntry {
  std::string_view name;
  Handler handler;
};
// The handler table: exactly these five names can be reached from a line.
constexpr HandlerEntry kHandlers[] = {
    {"ZNCommandHandler_INFO_version", &ZEVOLinkHost::ZNCommandHandler_INFO_version},
    {"ZNCommandHandler_INFO_currentLoc", &ZEVOLinkHost::ZNCommandHandler_INFO_currentLoc},
    {"ZNCommandHandler_INFO_orgs", &ZEVOLinkHost::ZNCommandHandler_INFO_orgs},
    {"ZNCommandHandler_INFO_zevrooms", &ZEVOLinkHost::ZNCommandHandler_INFO_zevrooms},
    {"ZNCommandHandler_INFO_users", &ZEVOLinkHost::ZNCommandHandler_INFO_users},
};

// 32 with the present table, the length of "ZNCommandHandler_INFO_currentLoc". ZNCommandHandler
// stops extending a name that has grown beyond it.
constexpr std::size_t longestHandlerName() {
  std::size_t n = 0;
  for (const auto& e : kHandlers) n = e.name.size() > n ? e.name.size() : n;
  return n;
}

// The name is put together from what the client sent, so an unknown one is ordinary input and
// gives nullptr.
Handler findHandler(std::string_view name) {
  for (const auto& e : kHandlers)
    if (e.name == name) return e.handler;
  return nullptr;
}

// Each '#' is replaced, wherever it stands: "#INFO" becomes "ZNCommandHandler_INFO", to which the
// walk adds "_version" for the next field.
std::string handlerPart(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c == '#')
      out += "ZNCommandHandler_";
    else
      out += c;
  }
  return out;
}

// Empty fields are kept: "a||b|" gives "a", "", "b" and "". The result has at least one field,
// since an empty line gives a single empty one.
ZEVOLinkHost::Fields splitFields(const std::string& line) {
  ZEVOLinkHost::Fields fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string::npos) {
      fields.emplace_back(line, start);
      return fields;
    }
    fields.emplace_back(line, start, bar - start);
    start = bar + 1;
  }
}

std::string errnoText(int err) { return std::strerror(err); }

// Whether `bytes` begin as an HTTP request line does: a method token and a blank.
bool looksLikeHttpRequest(std::string_view bytes) {
  // The blank must have arrived already: "GET /" counts, while "GET" alone does not and is logged
  // as a handshake error.
  std::size_t i = 0;
  while (i < bytes.size() && i < 20 && bytes[i] >= 'A' && bytes[i] <= 'Z') ++i;
  return i > 0 && i < bytes.size() && bytes[i] == ' ';
}

// Received bytes for a log line, at most `max` of them shown.
std::string printable(std::string_view bytes, std::size_t max = 64) {
  return printableName(bytes.substr(0, max)) + (bytes.size() > max ? "..." : "");
}

// The fields of a line joined with "|".
template <typename Fields>
std::string joinedFields(const Fields& parts) {
  std::string line;
  // A flag, not a test for an empty line, so that an empty first field keeps its bar: "" and "x"
  // give "|x".
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) line += '|';
    line += p;
    first = false;
  }
  return line;
}

}  // namespace

ZEVOLink::ZEVOLink(RunLoop& loop, ZEVOLinkHost& host, const Settings& settings, Log& log)
    : loop_(loop),
      host_(host),
      log_(log),
      refusals_(loop, log),
      port_(settings.linkPort),
      greeting_(settings.greeting),
      greetingAnswer_(settings.greetingAnswer) {}

// Does not go through closeStreams, which would report a state change to the host while the link
// is being destroyed. Each watch is removed before its descriptor is closed.
ZEVOLink::~ZEVOLink() {
  if (tmrHeartbeat) loop_.cancelTimer(tmrHeartbeat);
  if (tmrListenRetry_) loop_.cancelTimer(tmrListenRetry_);
  if (outputStream) loop_.unwatchFd(outputStream);
  if (inputStream >= 0) ::close(inputStream);
  if (serverWatch_) loop_.unwatchFd(serverWatch_);
  if (serverSocket >= 0) ::close(serverSocket);
  if (adopted_ >= 0) ::close(adopted_);
}

// ---------------------------------------------------------------- socket server

void ZEVOLink::startSocket() {
  ZEVODiedStateChange(true);
  // A pending retry counts as started too; otherwise a second call would open a socket next to the
  // one the timer is going to open.
  if (serverSocket >= 0 || tmrListenRetry_) {
    log_.DebugLog("startSocket already started!");
    return;
  }
  openServerSocket();
}

// The link owns `fd` from here on. It is put to use at the next openServerSocket; one adopted
// earlier and not yet used is closed.
void ZEVOLink::adoptListeningSocket(int fd) {
  if (adopted_ >= 0) ::close(adopted_);
  adopted_ = fd;
}

void ZEVOLink::openServerSocket() {
  // When the retry timer made this call it has already fired, so its id must not stay behind to be
  // cancelled later or to make startSocket believe a retry is pending.
  tmrListenRetry_ = 0;
  if (adopted_ >= 0) {
    // The exchange moves ownership, so the descriptor is not also closed through adopted_.
    serverSocket = std::exchange(adopted_, -1);
    // The socket may arrive in blocking mode. socketConnect accepts until the kernel says EAGAIN,
    // and on a blocking socket that last accept would stop the whole loop.
    const int flags = ::fcntl(serverSocket, F_GETFL);
    ::fcntl(serverSocket, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    log_.log("Listening on 127.0.0.1:%d, on the socket the previous launcher handed over", {boundPort()});
    serveListeningSocket();
    return;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    log_.DebugLog("Error creating server socket!");
    return;
  }
  serverSocket = fd;
  int yes = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) {
    log_.DebugLog("Error setting SO_REUSEPORT!");
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another interface
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0) {
    // Nothing is watched meanwhile: a socket that does not listen polls as hung up.
    const int error = errno;
    ::close(fd);
    serverSocket = -1;
    cannotListen(error);
    tmrListenRetry_ = loop_.scheduleOnce(kListenRetryInterval, [this] { openServerSocket(); });
    return;
  }
  // Said just after an earlier failure was logged. It has to precede serveListeningSocket, which
  // clears listenError_.
  if (listenError_) log_.log("Listening on 127.0.0.1:%d", {boundPort()});
  serveListeningSocket();
}

void ZEVOLink::serveListeningSocket() {
  listenError_ = 0;
  portHeldByOther_ = false;
  portHolder_.reset();
  serverWatch_ = loop_.watchFd(serverSocket, RunLoop::kReadable, [this](unsigned) { socketConnect(); });
  host_.linkListening();
}

void ZEVOLink::cannotListen(int error) {
  if (error != listenError_) {  // said at the first try; the retries stay quiet
    listenError_ = error;
    log_.log("Cannot listen on 127.0.0.1:%d: %@", {port_, errnoText(error)});
  }
  // Who holds the port is asked at every try: it may change hands meanwhile.
  const bool wasHeldByOther = portHeldByOther_;
  // Both earlier values are saved before they are overwritten, because the host is told about
  // changes alone.
  const std::optional<std::uint32_t> before = portHolder_;
  std::optional<std::uint32_t> holder;
  if (error == EADDRINUSE) holder = loopbackPortHolderUid(port_);
  // An empty optional differs from every uid, so a holder that cannot be told counts as another
  // user's. A port held by the launcher's own user, or an error other than EADDRINUSE, does not.
  portHeldByOther_ = error == EADDRINUSE && holder != static_cast<std::uint32_t>(::geteuid());
  portHolder_ = portHeldByOther_ ? holder : std::nullopt;
  // With uid 1001 at the first two tries and 1002 at the third, the host is told at the first and
  // the third.
  if (!portHeldByOther_ || (wasHeldByOther && before == portHolder_)) return;
  if (holder)
    log_.log("127.0.0.1:%d is held by another user (uid %d)", {port_, *holder});
  else
    log_.log("127.0.0.1:%d is held by a socket whose user cannot be told", {port_});
  host_.linkPortHeldByAnotherUser(holder);
}

// Asks the kernel instead of returning port_, since an adopted socket need not be bound to that
// port. Gives 0 when nothing listens.
std::uint16_t ZEVOLink::boundPort() const {
  if (serverSocket < 0) return 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(serverSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

void ZEVOLink::socketConnect() {
  for (;;) {
    int fd = ::accept4(serverSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // The call was interrupted, or that one client gave up while queued; others may still be
      // waiting.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more pending (or not listening)
    }
    accept(fd);
  }
}

void ZEVOLink::accept(int fd) {
  LoopbackPeer peer = identifyLoopbackPeer(fd);
  if (!peer.uid) {
    if (refusals_.mayLog()) {
      log_.log("%@", {peer.note});
      log_.log("Refusing connection: cannot tell which user it comes from");
    }
    ::close(fd);
    return;
  }
  if (!peerUidAllowed(*peer.uid, static_cast<std::uint32_t>(::geteuid()))) {
    if (refusals_.mayLog()) {
      log_.logArgs("%@", {peer.note}, peer.noteIsDebug);
      log_.log("Refusing connection from uid %d: not the launcher's user", {*peer.uid});
    }
    ::close(fd);
    return;
  }
  // A client that has just gone (quit for a restart, say) may have its end of
  // stream still unread while its successor connects: take what the established
  // connection holds first, so a closed one makes way instead of turning the new
  // client away.
  if (inputStream >= 0) readInputStream();
  // Tested again because readInputStream may have closed the old connection.
  if (inputStream >= 0) {
    if (refusals_.mayLog()) log_.log("Already have connection!");
    ::close(fd);  // never served
    return;
  }
  inputStream = fd;
  // The note is kept back and logged in processLine once the greeting has come.
  peer_ = std::move(peer);
  ++connection_;
  watchingWritable_ = false;
  outputStream = loop_.watchFd(fd, RunLoop::kReadable, [this](unsigned ready) { streamHandleEvent(ready); });
  // An accepted socket is open in both directions at once.
  inputData.emplace();
  outputData.emplace();
}

void ZEVOLink::streamHandleEvent(unsigned ready) {
  const std::uint64_t conn = connection_;
  if (ready & RunLoop::kReadable) readInputStream();
  // Reading may have closed the connection, and ready then describes a descriptor that is gone.
  if (conn != connection_ || inputStream < 0) return;
  if (ready & RunLoop::kWritable) writeOutputStream();
}

void ZEVOLink::readInputStream() {
  const std::uint64_t conn = connection_;
  // The limit keeps a client that sends without pause from holding the loop; what is left stays in
  // the kernel's buffer.
  for (int i = 0; i < kMaxReadsPerEvent; ++i) {
    // Checked on each round because received() can run host handlers and can end in closeStreams.
    if (conn != connection_ || inputStream < 0) return;
    ssize_t n = ::recv(inputStream, inputBuffer.data(), inputBuffer.size(), 0);
    if (n > 0) {
      received(std::string_view(inputBuffer.data(), std::size_t(n)));
      continue;
    }
    if (n == 0) {  // end of stream: the client closed
      closeStreams();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    log_.log("Stream Error %@", {errnoText(errno)});
    closeStreams();
    return;
  }
}

void ZEVOLink::received(std::string_view bytes) {
  if (!inputData) return;
  inputData->append(bytes);
  processInputBuffer();
}

void ZEVOLink::processInputBuffer() {
  const std::uint64_t conn = connection_;
  std::string line;
  // The order of the tests matters: processLine may have reset inputData, so it is checked before
  // it is used.
  while (conn == connection_ && inputData && inputData->nextLine(&line)) {
    // Before the greeting every line is the first one; processLine refuses it unless
    // it is the greeting.
    if (!ZEVODied_ && !isValidUtf8(line)) {
      log_.log("Dropping a line from ZEVO that is not valid UTF-8 (%d bytes)", {line.size()});
      continue;
    }
    processLine(line);
  }
  if (conn != connection_ || !inputData) return;
  // The first line need not be complete to be refused: once it departs from the
  // greeting it can never become it (an HTTP request line ends in CR LF, but its
  // first bytes already tell).
  if (ZEVODied_ && !std::string_view(greeting_).starts_with(inputData->pending())) {
    // With a greeting "HELLO", pending "HEL" would wait for more and "HEX" would end here. Empty
    // pending bytes begin every greeting and so wait.
    refuseFirstLine(inputData->pending());
    return;
  }
  // Complete lines have been taken out by now, so the limit applies to the unfinished one alone.
  if (inputData->pendingBytes() > kMaxIncompleteLine) {
    log_.log("Closing the connection: ZEVO sent more than %d bytes without a line end",
               {kMaxIncompleteLine});
    closeStreams();
  }
}

void ZEVOLink::refuseFirstLine(std::string_view bytes) {
  if (refusals_.mayLog()) {
    if (looksLikeHttpRequest(bytes)) {
      log_.log("Refusing a connection that sent an HTTP request (%@) instead of the greeting",
               {printable(bytes.substr(0, bytes.find(' ')))});
    } else {
      log_.Console("Handshake error %@", {printable(bytes)});
      log_.log("Refusing a connection whose first line is not the greeting");
    }
  }
  // Comes last because `bytes` may point into inputData, which closeStreams destroys.
  closeStreams();
}

void ZEVOLink::processLine(const std::string& line) {
  // The whole line must match: a greeting cut short by a line end passes the prefix test on
  // pending bytes but is refused here.
  if (ZEVODied_ && line != greeting_) {
    refuseFirstLine(line);
    return;
  }
  log_.DebugLog("Processing line: %@", {line});
  if (!ZEVODied_) {
    ZNCommandHandler(splitFields(line));
    return;
  }
  if (outputData) {
    // Queued and written before the state changes, so the answer reaches the client ahead of any
    // command. It ends in a bare CR, unlike the CR LF of sendLine.
    outputData->append(greetingAnswer_);
    outputData->push_back('\r');
  }
  const std::uint64_t conn = connection_;
  writeOutputStream();
  if (conn != connection_ || !inputData) return;  // the write failed and closed
  if (!peer_.note.empty()) log_.logArgs("%@", {peer_.note}, peer_.noteIsDebug);
  log_.log("Established connection to ZEVO");
  ZEVODiedStateChange(false);
  ZEVOGetInfo();
  // The list is emptied before the first line goes out, and the kept commands follow the two
  // requests of ZEVOGetInfo in the order they were given.
  for (const std::string& kept : std::exchange(forLink_, {})) sendLine(kept);
}

void ZEVOLink::writeOutputStream() {
  // With streams opened for testing there is no socket, so the output stays queued where
  // queuedOutputForTesting can read it.
  if (inputStream < 0 || !outputData) return;
  std::size_t sent = 0;
  int error = 0;
  while (sent < outputData->size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it the signal
    // SIGPIPE would by default end the launcher.
    ssize_t n = ::send(inputStream, outputData->data() + sent, outputData->size() - sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    error = n < 0 ? errno : EPIPE;
    break;
  }
  // If 6 of 10 queued bytes were taken, the other 4 stay, and updateWatch asks to be called when
  // the socket can take more.
  outputData->erase(0, sent);
  if (error) {
    log_.log("Stream Error %@", {errnoText(error)});
    closeStreams();
    return;
  }
  updateWatch();
}

void ZEVOLink::updateWatch() {
  // An idle socket is nearly always writable, so watching for that with nothing to send would wake
  // the loop over and over.
  const bool want = outputData && !outputData->empty();
  if (want == watchingWritable_ || !outputStream) return;
  watchingWritable_ = want;
  loop_.setWatchEvents(outputStream, RunLoop::kReadable | (want ? RunLoop::kWritable : 0u));
}

void ZEVOLink::closeStreams() {
  // The watch goes first, since the descriptor's number may be given out again as soon as it is
  // closed.
  if (outputStream) loop_.unwatchFd(outputStream);
  if (inputStream >= 0) ::close(inputStream);
  outputStream = 0;
  inputStream = -1;
  watchingWritable_ = false;
  inputData.reset();
  outputData.reset();
  peer_ = LoopbackPeer{};
  ++connection_;
  // Comes last, so the host's callback finds the connection fully cleared.
  ZEVODiedStateChange(true);
}

// ZEVODied_ is left as it is, so a test still has to feed the greeting before commands are
// handled.
bool ZEVOLink::openStreamsWithoutSocketForTesting() {
  if (inputStream >= 0 || inputData) return false;
  ++connection_;
  peer_ = LoopbackPeer{};
  inputData.emplace();
  outputData.emplace();
  return true;
}

const std::string& ZEVOLink::queuedOutputForTesting() const {
  static const std::string kNone;
  return outputData ? *outputData : kNone;
}

// Stops listening and retrying but leaves an accepted connection open.
void ZEVOLink::closeServerSocket() {
  if (tmrListenRetry_) loop_.cancelTimer(tmrListenRetry_);
  tmrListenRetry_ = 0;
  if (serverWatch_) loop_.unwatchFd(serverWatch_);
  if (serverSocket >= 0) ::close(serverSocket);
  serverWatch_ = 0;
  serverSocket = -1;
  portHeldByOther_ = false;
  portHolder_.reset();
  if (adopted_ >= 0) ::close(adopted_);
  adopted_ = -1;
}

// ------------------------------------------------------------- command protocol

void ZEVOLink::ZNCommandHandler(const Fields& fields, std::optional<std::string> prefix) {
  // The walk down the fields, one field per step: the name so far is extended by
  // the next field until it names a handler, which gets the fields after it. Done
  // in a loop (a line may hold any number of fields), each field looked at once.
  std::string key = prefix ? std::move(*prefix) : std::string();
  // Kept apart from key being empty, so a line that starts with a bar still gets its separator:
  // "|version" is looked up as "_version".
  bool havePrefix = prefix.has_value();
  // For "#INFO|version|1.2" the name is first "ZNCommandHandler_INFO", which no entry has, then
  // "ZNCommandHandler_INFO_version", whose handler gets the one field "1.2".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool rest = i + 1 < fields.size();
    // Once the name is longer than every handler's, no handler can match any more
    // and only the last field's name is still needed (for the console message).
    if (key.size() > longestHandlerName()) {
      if (!rest) log_.Console("Unrecognised message from ZEVO %@", {handlerPart(fields[i])});
      continue;
    }
    std::string name = handlerPart(fields[i]);
    if (havePrefix) key += '_';
    key += name;
    havePrefix = true;
    Handler handler = findHandler(key);
    if (handler) {
      (host_.*handler)(Fields(fields.begin() + std::ptrdiff_t(i + 1), fields.end()));
      // The first match ends the walk, so a handler's own fields are not tried as parts of a name.
      return;
    }
    if (!rest) log_.Console("Unrecognised message from ZEVO %@", {name});
  }
}

void ZEVOLink::sendZEVOCommand(std::string_view command) { sendLine(std::string(command)); }

void ZEVOLink::sendZEVOCommand(const std::vector<std::string>& parts) { sendLine(joinedFields(parts)); }

void ZEVOLink::sendZEVOCommand(std::initializer_list<std::string_view> parts) { sendLine(joinedFields(parts)); }

void ZEVOLink::sendLine(const std::string& line) {
  // The first heartbeat is logged with a notice; later ones are sent silently.
  if (line != kHeartbeat) {
    log_.DebugLog("Sending ZEVO command: %@", {line});
  } else if (!loggedFirstHeartbeat) {
    log_.DebugLog("Sending ZEVO command: %@", {line});
    log_.DebugLog("No more heartbeats will be reported.");
    loggedFirstHeartbeat = true;
  }
  if (!outputData) return;  // no connection: the line is lost
  outputData->append(line);
  outputData->append("\r\n");
  // A failed write closes the connection in here, so callers cannot count on it afterwards.
  writeOutputStream();
}

void ZEVOLink::sendZEVOCommandWhenLinked(const std::vector<std::string>& parts) {
  std::string line = joinedFields(parts);
  if (!ZEVODied_) {
    sendLine(line);
    return;
  }
  log_.DebugLog("Keeping ZEVO command until ZEVO links: %@", {line});
  // The oldest command makes room for the new one, and is logged before it is erased.
  if (forLink_.size() >= kMaxCommandsForLink) {
    log_.log("Dropping the ZEVO command %@ kept for the link: too many are waiting", {forLink_.front()});
    forLink_.erase(forLink_.begin());
  }
  forLink_.push_back(std::move(line));
}

void ZEVOLink::dropCommandsForLink() {
  if (forLink_.empty()) return;
  log_.DebugLog("Dropping %d ZEVO commands kept for the link", {forLink_.size()});
  forLink_.clear();
}

void ZEVOLink::heartbeat() { sendZEVOCommand(kHeartbeat); }

void ZEVOLink::ZEVOGetInfo() {
  sendZEVOCommand("#REQ|version");
  sendZEVOCommand("#REQ|location");
}

void ZEVOLink::ZEVODiedStateChange(bool died) {
  // Repeated calls with the same state do nothing, so startSocket and closeStreams can call this
  // without asking first.
  if (died == ZEVODied_) return;
  log_.Console("ZEVODiedStateChange %d", {died ? 1 : 0});
  ZEVODied_ = died;
  if (died) {
    if (tmrHeartbeat) loop_.cancelTimer(tmrHeartbeat);
    tmrHeartbeat = 0;
    // What the last client reported is cleared before the host hears of the loss, so its callback
    // does not see old values.
    sZEVO& state = host_.clientState();
    state.Version.reset();
    state.ActiveOrg.reset();
    state.ActiveZevroom.reset();
  } else {
    tmrHeartbeat = loop_.scheduleRepeating(kHeartbeatInterval, [this] { heartbeat(); });
  }
  host_.ZEVODiedStateChanged(died);
}

}  // namespace zevo
