// update-server: the stand-in update server on 127.0.0.1, for the demo, the
// screenshots and trying the updater by hand (see UpdateServer for what it serves).
//
//   update-server --manifest FILE --packages DIR [--port N]
//                 [--fail-check=500|content-type] [--no-length] [--stall-after=BYTES]
//                 [--cut-after=BYTES] [--ignore-ranges] [--rate=BYTES_PER_SECOND]
//                 [--wrong-digest | --upper-case-digest]
//                 [--sign-with=PRIVATE.pem]
//
// Prints "127.0.0.1:PORT" (the value for ZEVO.conf's "server") on standard output
// once it listens, then logs every request on standard error until SIGINT or
// SIGTERM. Port 0 (the default) takes a free port. Exit status 0 after a signal,
// 1 when it cannot start, 2 on a wrong command line.

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/update-server/manifest.h"
#include "tools/update-server/update_server.h"

namespace {

using namespace zevo::tools;

// Hands back the exit status for a wrong command line, so main can print the reason and leave in
// one return statement.
int usage(const std::string& why) {
  std::fprintf(stderr,
               "update-server: %s\n"
               "usage: update-server --manifest FILE --packages DIR [--port N]\n"
               "                     [--fail-check=500|content-type] [--no-length] [--stall-after=BYTES]\n"
               "                     [--cut-after=BYTES] [--ignore-ranges] [--rate=BYTES_PER_SECOND]\n"
               "                     [--wrong-digest | --upper-case-digest]\n"
               "                     [--sign-with=PRIVATE.pem]\n",
               why.c_str());
  return 2;
}

// Accepts plain decimal digits and nothing else: a sign, a space or a unit such as "10k" fails.
// *out is written only on success, so a refused text leaves the caller's value as it was.
bool parseNumber(const std::string& text, long long max, long long* out) {
  // Eighteen digits stay below 10^18, which fits a signed 64-bit number, so the multiplication
  // below cannot overflow. Leading zeros count towards the eighteen.
  if (text.empty() || text.size() > 18) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string manifest, packages;
  long long port = 0;
  UpdateServerBehaviour behaviour;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Reads both "--port=80" and "--port 80". The second form moves i past the value, so call it
    // once per option. A missing value gives an empty string, which parseNumber refuses and which
    // the check after the loop catches for the two paths.
    auto value = [&](const std::string& name) -> std::string {
      if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
      if (arg == name && i + 1 < argc) return argv[++i];
      return {};
    };
    // Matches the whole name or the name followed by "=", so "--portable" is not taken for
    // "--port". Switches without a value are compared with == instead, which makes "--no-length=1"
    // an unknown argument.
    auto is = [&](const std::string& name) { return arg == name || arg.rfind(name + "=", 0) == 0; };
    if (is("--manifest")) {
      manifest = value("--manifest");
    } else if (is("--packages")) {
      packages = value("--packages");
    } else if (is("--port")) {
      if (!parseNumber(value("--port"), 65535, &port)) return usage("--port takes a port number");
    } else if (is("--fail-check")) {
      std::string how = value("--fail-check");
      if (how == "500") behaviour.checkFailure = CheckFailure::kStatus500;
      else if (how == "content-type") behaviour.checkFailure = CheckFailure::kWrongContentType;
      else return usage("--fail-check takes 500 or content-type");
    } else if (arg == "--no-length") {
      behaviour.sendLength = false;
    } else if (is("--stall-after")) {
      long long bytes = 0;
      // The limit of 2^62 is above every 18-digit number, so here the digit count in parseNumber
      // is what bounds the value.
      if (!parseNumber(value("--stall-after"), 1LL << 62, &bytes)) return usage("--stall-after takes a byte count");
      behaviour.stallAfterBytes = bytes;
    } else if (is("--cut-after")) {
      long long bytes = 0;
      if (!parseNumber(value("--cut-after"), 1LL << 62, &bytes)) return usage("--cut-after takes a byte count");
      behaviour.cutAfterBytes = bytes;
    } else if (arg == "--ignore-ranges") {
      behaviour.ignoreRanges = true;
    } else if (is("--rate")) {
      long long rate = 0;
      // Zero parses as a number but is no usable pace, so it is refused along with malformed text.
      if (!parseNumber(value("--rate"), 1LL << 40, &rate) || rate == 0)
        return usage("--rate takes a number of bytes per second");
      behaviour.bytesPerSecond = rate;
    } else if (arg == "--wrong-digest") {
      behaviour.digest = DigestMode::kWrong;
    } else if (arg == "--upper-case-digest") {
      behaviour.digest = DigestMode::kUpperCase;
    } else if (is("--sign-with")) {
      std::string error;
      // The key is read while the arguments are parsed. An unreadable one ends the program with
      // status 1, since the command line itself was well formed.
      auto key = SigningKey::readPrivatePemFile(value("--sign-with"), &error);
      if (!key) {
        std::fprintf(stderr, "update-server: %s\n", error.c_str());
        return 1;
      }
      behaviour.signingKey = std::make_shared<const SigningKey>(std::move(*key));
    } else {
      return usage("unknown argument " + arg);
    }
  }
  if (manifest.empty() || packages.empty()) return usage("--manifest and --packages are needed");
  struct stat st {};
  if (::stat(packages.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "update-server: %s is not a directory\n", packages.c_str());
    return 1;
  }
  std::string error;
  // The parsed result is dropped: this call only makes a bad manifest stop the start. The server
  // is given the path, not the entries.
  if (!readManifestFile(manifest, &error)) {
    std::fprintf(stderr, "update-server: %s\n", error.c_str());
    return 1;
  }

  // Signals are taken by sigwait below, so every thread starts with them blocked.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so this has to come before the
  // server is constructed.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Without this, writing to a connection the client has closed could end the whole process;
  // ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<UpdateServer> server;
  try {
    server = std::make_unique<UpdateServer>(manifest, packages, behaviour, int(port), [](const std::string& line) {
      std::fprintf(stderr, "update-server: %s\n", line.c_str());
    });
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "update-server: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", server->hostPort().c_str());
  // Standard output is fully buffered when it is a pipe, so a script waiting for the address would
  // see nothing until exit without this flush.
  std::fflush(stdout);
  std::fprintf(stderr, "update-server: serving %s (manifest %s, packages in %s)\n", server->checkURL().c_str(),
               manifest.c_str(), packages.c_str());
  int received = 0;
  // A signal that arrived after the mask was set is still pending and is taken here at once, so an
  // early SIGTERM is not lost.
  sigwait(&stop, &received);
  std::fprintf(stderr, "update-server: stopping\n");
  server.reset();
  return 0;
}
