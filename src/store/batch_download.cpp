// Copies chosen history images into a folder the user picks; the history is only read.
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "store/file_io.h"
#include "store/history_commands.h"

namespace store {

std::expected<std::optional<std::string>, std::string> history_batch_download(const StoreDirs& dirs,
                                                                              platform::Dialogs& dialogs,
                                                                              const std::vector<BatchItem>& items) {
  auto chosen = dialogs.pick_folder(platform::FolderDialog{std::string(kBatchFolderTitle)});
  if (!chosen) return std::optional<std::string>{};
  std::size_t copied = 0;
  // A folder typed into the dialog may not exist yet: it is made before the first copy,
  // so that nothing but the copies' folder is written and only when something is copied.
  bool folder_made = false;
  for (const BatchItem& item : items) {
    auto folder = feature_dir(dirs, item.feature);
    if (!folder) return std::unexpected(folder.error());
    if (!is_plain_file_name(item.file_name)) continue;
    const std::filesystem::path source = *folder / kImagesFolderName / item.file_name;
    if (!path_exists(source)) continue;
    if (!folder_made) {
      std::error_code ec;
      std::filesystem::create_directories(*chosen, ec);
      if (ec) return std::unexpected(fmt::format("复制失败: {}", core::system_error_text(ec.value())));
      folder_made = true;
    }
    // A crash mid-copy must not leave a user's file of that name half-replaced.
    if (auto done = copy_file_replacing(source, *chosen / item.file_name); !done) {
      return std::unexpected(fmt::format("复制失败: {}", done.error()));
    }
    ++copied;
  }
  return fmt::format("{}（{} 张）", core::path_text(*chosen), copied);
}

}  // namespace store
