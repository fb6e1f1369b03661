#pragma once
// The launcher's listening link socket handed on across a relaunch: the ending
// launcher gives it to the relauncher, which gives it to the next launcher, so
// that the link's port is held all along and no other user can take it in
// between. A program that is handed the socket has it as descriptor
// kLinkSocketFd, named by the environment variable kLinkSocketVariable (the
// number), without close-on-exec (launchExecutable does this).
//
// takeLinkSocketFromEnvironment removes the variable and gives the descriptor it
// names when that is a listening TCP socket bound to 127.0.0.1 (close-on-exec
// from then on, so that nothing started later gets it by accident), else -1:
// `why` is empty when nothing was handed over, and says what was wrong otherwise
// (such a descriptor is left alone). Call it before any thread is started (it
// changes the environment).

#include <cstdint>
#include <string>

namespace zevolib {

inline constexpr int kLinkSocketFd = 3;
inline constexpr const char* kLinkSocketVariable = "ZEVO_LINK_FD";

// The port of `fd` when it is a listening TCP socket bound to 127.0.0.1, else 0.
std::uint16_t loopbackListenerPort(int fd);

int takeLinkSocketFromEnvironment(std::string* why);

}  // namespace zevolib
