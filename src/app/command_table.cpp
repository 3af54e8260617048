#include "app/command_table.h"

#include <algorithm>
#include <array>

// Each module that offers commands declares its rows in its own commands.h.
#include "app/shell_commands.h"
#include "batch/commands.h"
#include "canvas_document/commands.h"
#include "delivery_download/commands.h"
#include "files/commands.h"
#include "generation/commands.h"
#include "photo_metadata_export/commands.h"
#include "store/commands.h"
#include "tools/commands.h"

namespace app {
namespace {

template <class... Arrays>
constexpr auto concat(const Arrays&... arrays) {
  constexpr std::size_t total = (std::tuple_size_v<Arrays> + ... + 0);
  std::array<command::Command, total> out{};
  std::size_t i = 0;
  ((std::copy(arrays.begin(), arrays.end(), out.begin() + static_cast<std::ptrdiff_t>(i)), i += arrays.size()), ...);
  return out;
}

constexpr auto kCommands =
    concat(kShellCommands, generation::kCommands, delivery_download::kCommands, store::kCommands, tools::kCommands,
           files::kCommands, photo_metadata_export::kCommands, canvas_document::kCommands, batch::kCommands);

constexpr bool names_fit() {
  for (const auto& c : kCommands) {
    if (c.name.size() < command::kShortestName || c.name.size() > command::kLongestName) return false;
  }
  return true;
}
static_assert(names_fit(), "every command name is 10 to 27 bytes long");

// The page's wrappers and types are written from the rows, and a row is checked
// against its handler only when it declares its answer. A row without one fails to
// compile here: reading through its null answer is no constant expression (and a
// sanitizer build cannot compare the answer with null at compile time).
constexpr bool answers_declared() {
  for (const auto& c : kCommands) {
    if (c.answer->name.empty() || c.failure->name.empty()) return false;
  }
  return true;
}
static_assert(answers_declared(), "every row names its answer");

}  // namespace

const command::CommandTable& command_table() {
  static const command::CommandTable table(kCommands);
  return table;
}

}  // namespace app
