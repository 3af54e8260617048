#include "app/command_table.h"

#include <algorithm>
#include <array>

// Each module that offers commands declares them in its own commands.h as
// `inline constexpr std::array<app::Command, N> kCommands`.
#if __has_include("app/shell_commands.h")
#include "app/shell_commands.h"
#define QUILLARO_SHELL_ROWS app::kShellCommands,
#else
#define QUILLARO_SHELL_ROWS
#endif
#if __has_include("generation/commands.h")
#include "generation/commands.h"
#define QUILLARO_GENERATION_ROWS generation::kCommands,
#else
#define QUILLARO_GENERATION_ROWS
#endif
#if __has_include("delivery_download/commands.h")
#include "delivery_download/commands.h"
#define QUILLARO_DELIVERY_ROWS delivery_download::kCommands,
#else
#define QUILLARO_DELIVERY_ROWS
#endif
#if __has_include("store/commands.h")
#include "store/commands.h"
#define QUILLARO_STORE_ROWS store::kCommands,
#else
#define QUILLARO_STORE_ROWS
#endif
#if __has_include("tools/commands.h")
#include "tools/commands.h"
#define QUILLARO_TOOLS_ROWS tools::kCommands,
#else
#define QUILLARO_TOOLS_ROWS
#endif
#if __has_include("files/commands.h")
#include "files/commands.h"
#define QUILLARO_FILES_ROWS files::kCommands,
#else
#define QUILLARO_FILES_ROWS
#endif
#if __has_include("photo_metadata_export/commands.h")
#include "photo_metadata_export/commands.h"
#define QUILLARO_PHOTO_ROWS photo_metadata_export::kCommands,
#else
#define QUILLARO_PHOTO_ROWS
#endif
#if __has_include("canvas_document/commands.h")
#include "canvas_document/commands.h"
#define QUILLARO_CANVAS_ROWS canvas_document::kCommands,
#else
#define QUILLARO_CANVAS_ROWS
#endif
#if __has_include("batch/commands.h")
#include "batch/commands.h"
#define QUILLARO_BATCH_ROWS batch::kCommands,
#else
#define QUILLARO_BATCH_ROWS
#endif

namespace app {
namespace {

template <class... Arrays>
constexpr auto concat(const Arrays&... arrays) {
  constexpr std::size_t total = (std::tuple_size_v<Arrays> + ... + 0);
  std::array<Command, total> out{};
  std::size_t i = 0;
  ((std::copy(arrays.begin(), arrays.end(), out.begin() + static_cast<std::ptrdiff_t>(i)), i += arrays.size()), ...);
  return out;
}

constexpr std::array<Command, 0> kNoCommands{};

constexpr auto kCommands =
    concat(QUILLARO_SHELL_ROWS QUILLARO_GENERATION_ROWS QUILLARO_DELIVERY_ROWS QUILLARO_STORE_ROWS QUILLARO_TOOLS_ROWS
               QUILLARO_FILES_ROWS QUILLARO_PHOTO_ROWS QUILLARO_CANVAS_ROWS QUILLARO_BATCH_ROWS kNoCommands);

constexpr bool names_fit() {
  for (const auto& c : kCommands) {
    if (c.name.size() < kShortestName || c.name.size() > kLongestName) return false;
  }
  return true;
}
static_assert(names_fit(), "every command name is 10 to 27 bytes long");

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table(kCommands);
  return table;
}

}  // namespace app
