// The one shared application state that stateful commands receive.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/guarded.h"

namespace core {
class ChildProcess;
namespace http {
class Client;
}
}  // namespace core

namespace command {

// A running job's stop request; shared by the job and whoever may cancel it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

struct AppState {
  // The client for every image-generation request; its pool is shared by all users.
  std::shared_ptr<core::http::Client> http;
  // The running generation's flag, empty when none runs.
  core::Guarded<CancelFlag> generation_cancel;
  // Running delivery transfers by the page's transfer id.
  core::Guarded<std::unordered_map<std::string, CancelFlag>> downloads;
  // The upscaler process while it runs.
  core::Guarded<std::shared_ptr<core::ChildProcess>> upscale_process;
  // Serialises every read-change-write of a history index.
  std::mutex history_lock;
};

}  // namespace command
