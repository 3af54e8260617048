// Routes one call of the page to its command: at once on the serial lane, as a task
// on the worker pool, or at receipt on the calling thread. Every handled call is
// answered exactly once.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "command/command.h"

namespace command {

struct Runtime {
  AppState& state;
  platform::Services& services;
  core::TaskPools& pools;
  platform::Shell* shell = nullptr;
};

struct Call {
  std::string command;
  Payload payload;
  std::string window_label = "main";
  std::shared_ptr<const ChannelSink> channels;
  std::function<void(Reply)> respond;
};

// Command names are 10 to 27 bytes long; any other length is refused before comparing.
inline constexpr std::size_t kShortestName = 10;
inline constexpr std::size_t kLongestName = 27;

class CommandTable {
 public:
  explicit CommandTable(std::span<const Command> commands);
  const Command* find(std::string_view name) const;
  std::span<const Command> commands() const { return commands_; }

  // False only when the name is not in the table; the call is then not answered.
  // Never waits for the command: only an at-receipt row runs before it returns.
  bool dispatch(const Runtime& runtime, Call call) const;

 private:
  std::span<const Command> commands_;
  std::array<std::vector<const Command*>, kLongestName + 1> by_length_;
};

// The shell's answer for a name that no command has.
std::string not_found_text(std::string_view name);
// The answer of a call that arrives while its lane or pool is shutting down.
std::string shutting_down_text(std::string_view command);

// Runs a handler with its arguments and answers; a call's body is parsed here, and
// exceptions become error texts.
void run_command(const Command& command, const Runtime& runtime, Call& call);

}  // namespace command
