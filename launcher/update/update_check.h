#pragma once
// UpdateCheck: the update checker as the rest of the launcher sees it. Every way of
// opening the client runs checkAllVersions first; the hourly timer calls
// checkAllVersionsDeferred.
//
// Promises: `completion` runs exactly once, on the main thread: at once when
// `skip` is true, otherwise when the check (and whatever it decided to install
// now) is done. Several checks may be pending; each completion runs in turn.
// Requires: main thread only.

#include <functional>

namespace zevo {

class UpdateCheck {
 public:
  virtual ~UpdateCheck() = default;

  virtual void checkAllVersions(bool skip, std::function<void()> completion) = 0;
  virtual void checkAllVersionsDeferred() = 0;
  // The launcher is shutting down: cancels pending delayed calls; no completion
  // runs afterwards.
  virtual void cancelPending() = 0;
};

}  // namespace zevo
