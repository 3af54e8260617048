// Choosing the history root, and copying older layouts into the current one.
// A copy never removes or changes a source file.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "store/history.h"

namespace store {

inline constexpr std::string_view kChooseHistoryDirTitle = "选择历史数据（图片）保存目录";

// Equal texts, or equal components once repeated and trailing separators are
// ignored. No link is followed and nothing is made absolute.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies `history.json` and the files of `images` from the top level of `source`
// into `target`, unless the target's index is longer than 2 bytes; images already
// in the target stay. Each step that writes holds `history_lock`, so the copy never
// overwrites an index that a history command is changing, nor the reverse.
std::expected<void, std::string> migrate_history_folder(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        std::mutex& history_lock);

// The start-up migration: the per-user `history` folder, then the root's own flat
// layout, into the root's `replace` folder. Reports nothing; run it on its own thread.
void migrate_history_at_start(const std::filesystem::path& config_dir, const std::filesystem::path& executable_dir,
                              std::mutex& history_lock);

// The chosen folder as text, or nullopt when the dialog was cancelled.
std::expected<std::optional<std::string>, std::string> choose_history_dir(const StoreDirs& dirs,
                                                                         platform::Dialogs& dialogs,
                                                                         std::mutex& history_lock);

// Back to the default root; answers it as text.
std::expected<std::string, std::string> reset_history_dir(const StoreDirs& dirs, std::mutex& history_lock);

}  // namespace store
