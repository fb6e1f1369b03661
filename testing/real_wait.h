#pragma once
// waitReal: waits in real time for what real processes do (a client starting,
// quitting, writing a file), polling `done` every few milliseconds. True as soon
// as `done` holds; false when `timeout` passes first - a bound meant never to be
// reached when all is well, so a fault fails the test instead of hanging it.

#include <chrono>
#include <functional>

namespace zevo::testing {

bool waitReal(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace zevo::testing
