#pragma once
// UpdateCheck: the updater as the rest of the launcher sees it. Every way of
// opening the client runs checkAllVersions first; the hourly timer calls
// checkAllVersionsDeferred.
//
// Promises: `completion` runs at most once, on the main thread: at once when
// `skip` is true, otherwise when the check (and whatever it decided to install
// now) is done. It is not run when the updater ends that flow without one: a
// foreground download that fails or is cancelled (the next try comes from the
// timers), an installation that ends the launcher, the launcher shutting down.
// `answered` runs once, when the check's answer (or its failure) has been acted on:
// right after `completion` when that ran, or when the flow went on without it (a
// download in front of the user, which runs `completion` later if at all), so a
// caller can tell a check still under way from a flow that was postponed or ended.
// Several checks may be pending; each completion runs in turn.
// Requires: main thread only.

#include <functional>
#include <string>

namespace zevo {

class UpdateCheck {
 public:
  virtual ~UpdateCheck() = default;

  // The first step of the start sequence, before anything reads the bundle:
  // finishes or rolls back an update install that an earlier launcher left
  // unfinished. Returns a log line saying what was done, empty when nothing was.
  virtual std::string recoverInterruptedInstall() { return {}; }
  // The launcher has begun its start sequence (its first log lines are written).
  virtual void starting() {}
  virtual void checkAllVersions(bool skip, std::function<void()> completion, std::function<void()> answered) = 0;
  void checkAllVersions(bool skip, std::function<void()> completion) {
    checkAllVersions(skip, std::move(completion), nullptr);
  }
  virtual void checkAllVersionsDeferred() = 0;
  // The launcher is shutting down: cancels pending delayed calls and transfers; no
  // completion runs afterwards.
  virtual void cancelPending() = 0;
};

}  // namespace zevo
