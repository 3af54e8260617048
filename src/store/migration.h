// Choosing the history root, and copying older layouts into the current one.
// A copy never removes or changes a source file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/services.h"
#include "store/history.h"

namespace store {

inline constexpr std::string_view kChooseHistoryDirTitle = "选择历史数据（图片）保存目录";

// Equal texts, or equal components once repeated and trailing separators are
// ignored. No link is followed and nothing is made absolute.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// What one folder's copy did.
struct FolderCopy {
  enum class Outcome : unsigned char {
    no_index,     // the source has no `history.json`: nothing to copy
    target_kept,  // the target already has a non-empty index: nothing copied
    copied,       // the index was copied, and the images missing in the target
  };
  Outcome outcome = Outcome::no_index;
  std::uint64_t images = 0;  // image files copied
};

// Copies `history.json` and the files of `images` from the top level of `source`
// into `target`, unless the target's index is longer than 2 bytes; images already
// in the target stay. Each step that writes holds `history_lock`, so the copy never
// overwrites an index that a history command is changing, nor the reverse.
std::expected<FolderCopy, std::string> migrate_history_folder(const std::filesystem::path& source,
                                                              const std::filesystem::path& target,
                                                              std::mutex& history_lock);

// What a change of the history root copied into the new root: the reply of
// choose_history_dir and reset_history_dir.
struct HistoryDirChange {
  std::string dir;                  // the new root, as text
  std::vector<std::string> copied;  // folders whose history came along; "" is the root's own top level
  std::vector<std::string> kept;    // folders not copied: the new root already had history there
  std::uint64_t images = 0;         // image files copied

  static constexpr std::string_view record_name = "HistoryDirChange";
  static constexpr auto fields() {
    return std::tuple{core::field("dir", &HistoryDirChange::dir), core::field("copied", &HistoryDirChange::copied),
                      core::field("kept", &HistoryDirChange::kept), core::field("images", &HistoryDirChange::images)};
  }
};

// Copies the history of the root `from` into the root `to`: its top level, then
// each feature folder into the feature folder of the same name, each by
// migrate_history_folder. Copy only: no source is removed, no index replaced.
std::expected<HistoryDirChange, std::string> copy_history_root(const std::filesystem::path& from,
                                                               const std::filesystem::path& to,
                                                               std::mutex& history_lock);

// The start-up migration: the per-user `history` folder, then the root's own flat
// layout, into the root's `replace` folder. Reports nothing; run it on its own thread.
void migrate_history_at_start(const std::filesystem::path& config_dir, const std::filesystem::path& executable_dir,
                              std::mutex& history_lock);

// The chosen folder and what was copied into it, or nullopt when the dialog was cancelled.
std::expected<std::optional<HistoryDirChange>, std::string> choose_history_dir(const StoreDirs& dirs,
                                                                               platform::Dialogs& dialogs,
                                                                               std::mutex& history_lock);

// Back to the default root; answers it and what was copied into it.
std::expected<HistoryDirChange, std::string> reset_history_dir(const StoreDirs& dirs, std::mutex& history_lock);

}  // namespace store
