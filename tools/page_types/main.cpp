// Writes the page's types and command wrappers from the program's command table, or
// checks that the page's copies are what the table gives.
//
//   page_types --write <web/src/native>
//   page_types --check <web/src/native>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/command_table.h"
#include "core/files.h"
#include "files/read_file.h"
#include "page_types/page_types.h"

namespace fs = std::filesystem;

namespace {

// Goes on to the second output even if the first failed, so one call reports both stale or
// unwritable copies; returns 1 if either failed.
int run(std::string_view mode, const fs::path& folder) {
  auto files = page_types::generate(app::command_table().commands());
  if (!files) {
    std::fprintf(stderr, "page_types: %s\n", files.error().c_str());
    return 1;
  }
  // The pairs hold references into files, which has to outlive them.
  const std::pair<const char*, const std::string&> outputs[] = {{"types.ts", files->types},
                                                                {"commands.ts", files->commands}};
  int status = 0;
  for (const auto& [name, text] : outputs) {
    const fs::path path = folder / name;
    // Asking for one byte more than expected keeps a longer copy from passing as equal on its
    // first text.size() bytes.
    auto current = files::read_file_up_to(path, text.size() + 1);
    // A missing or unreadable copy counts as different; an equal one is not rewritten.
    if (current && *current == text) continue;
    if (mode == "--check") {
      std::fprintf(stderr,
                   "page_types: %s is not what the command table gives; rewrite it with "
                   "`cmake --build --preset dev --target page-types`\n",
                   core::path_text(path).c_str());
      status = 1;
    } else if (auto written = core::replace_file_atomically(path, text); !written) {
      std::fprintf(stderr, "page_types: cannot write %s: %s\n", core::path_text(path).c_str(), written.error().c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // run() tests for --check alone and would write on another mode, so the mode is checked here.
  // Exit status 2 is for wrong usage, 1 for a failed run.
  if (argc != 3 || (std::string_view(argv[1]) != "--write" && std::string_view(argv[1]) != "--check")) {
    std::fprintf(stderr, "usage: page_types --write|--check <folder of the page's native door>\n");
    return 2;
  }
  return run(argv[1], argv[2]);
}
