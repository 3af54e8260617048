// One running instance per user: a later launch hands its arguments and working
// folder to the instance that runs, and ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Role {
    primary,      // this launch runs and hears later launches
    handed_over,  // another instance of this user runs and has this launch: end now
    unguarded,    // no guard could be set up or reached: run anyway (see reason())
  };

  virtual ~SingleInstance() = default;
  virtual Role role() const = 0;
  // Why the guard is off, for the start-up message.
  virtual const std::string& reason() const = 0;
  // Primary only: calls `on_launch` on the main loop for every later launch.
  virtual void listen(std::function<void(Launch)> on_launch) = 0;
};

}  // namespace platform
