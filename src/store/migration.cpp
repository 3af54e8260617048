/*
 * Copies image history, an index file plus a folder of images, from one place to another and
 * changes which folder is the history root. All copying goes through migrate_history_folder, which
 * handles a single folder: copy_history_root calls it for the top level and then for each feature
 * folder, and the start-up migration calls it for two older layouts. The choose and reset commands
 * pair a root copy with a settings update, in opposite orders. The history lock is taken per index
 * and per image, so history commands can run in between; a caller must not already hold it.
 */
#include "store/migration.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "store/file_io.h"
#include "store/settings.h"

namespace store {

namespace {

// An index of at most this many bytes ("[]") counts as empty.
constexpr std::uintmax_t kEmptyIndexSize = 2;

// The last character is kept, so "/" stays "/" while "/a//" becomes "/a".
std::filesystem::path without_trailing_separators(const std::filesystem::path& p) {
  std::string text = p.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// An index that stat cannot reach counts as none. A 2-byte file is empty too, but a 3-byte one,
// such as "[]" plus a newline, already counts as history to keep.
bool holds_index(const std::filesystem::path& folder) {
  struct stat st {};
  const std::filesystem::path index = folder / kIndexFileName;
  return ::stat(index.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kEmptyIndexSize;
}

// True when the image was copied.
bool copy_missing_image(const std::filesystem::path& from, const std::filesystem::path& to, std::mutex& history_lock) {
  // Tested first without the lock, so an image that is already there costs neither a read nor a
  // wait.
  if (name_taken(to)) return false;
  auto bytes = core::read_whole_file(from);
  if (!bytes) return false;  // a sub-folder or an unreadable file is skipped
  // The file was read outside the lock so that a large image does not hold up history commands;
  // that gap is why the name is tested again below.
  std::lock_guard lock(history_lock);
  if (name_taken(to)) return false;  // saved meanwhile by a history command
  return core::replace_file_atomically(to, *bytes).has_value();
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return without_trailing_separators(a) == without_trailing_separators(b);
}

std::expected<FolderCopy, std::string> migrate_history_folder(const std::filesystem::path& source,
                                                              const std::filesystem::path& target,
                                                              std::mutex& history_lock) {
  FolderCopy copy;
  const std::filesystem::path source_index = source / kIndexFileName;
  // Leaves before the target is created, so a source without an index does not produce an empty
  // folder.
  if (!path_exists(source_index)) return copy;
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("创建历史目录失败: {}", core::system_error_text(ec.value())));
  {
    std::lock_guard lock(history_lock);
    // Set ahead of the test so that the early return reports it; a successful index copy replaces
    // it below.
    copy.outcome = FolderCopy::Outcome::target_kept;
    if (holds_index(target)) return copy;
    core::remove_stale_temporaries(target / kIndexFileName);
    if (auto copied = copy_file_replacing(source_index, target / kIndexFileName); !copied) {
      return std::unexpected(fmt::format("迁移历史失败: {}", copied.error()));
    }
  }
  copy.outcome = FolderCopy::Outcome::copied;

  const std::filesystem::path source_images = source / kImagesFolderName;
  // An index without an images folder is a finished copy with zero images, not an error.
  if (!std::filesystem::is_directory(source_images, ec)) return copy;
  const std::filesystem::path target_images = target / kImagesFolderName;
  std::filesystem::create_directories(target_images, ec);
  std::filesystem::directory_iterator it(source_images, ec);
  if (ec) return std::unexpected(fmt::format("读取历史图片失败: {}", core::system_error_text(ec.value())));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The file name is carried over unchanged because the index entries refer to images by it. An
    // image that is skipped or cannot be copied is left out of the count and does not stop the
    // loop.
    if (copy_missing_image(it->path(), target_images / it->path().filename(), history_lock)) ++copy.images;
  }
  return copy;
}

std::expected<HistoryDirChange, std::string> copy_history_root(const std::filesystem::path& from,
                                                               const std::filesystem::path& to,
                                                               std::mutex& history_lock) {
  HistoryDirChange change{core::path_text(to), {}, {}, 0};
  // A folder with outcome no_index lands in neither list, so the reply does not mention it. The
  // outcomes exclude each other, so the name is moved at most once.
  auto note = [&change](const FolderCopy& copy, std::string folder) {
    if (copy.outcome == FolderCopy::Outcome::copied) change.copied.push_back(std::move(folder));
    if (copy.outcome == FolderCopy::Outcome::target_kept) change.kept.push_back(std::move(folder));
    change.images += copy.images;
  };
  auto top = migrate_history_folder(from, to, history_lock);
  if (!top) return std::unexpected(top.error());
  note(*top, "");

  // Only names that feature_dir gives are feature folders; nothing else of the
  // old root (the user's own folders, the new root itself if it lies inside) is copied.
  std::vector<std::string> features;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    std::error_code kind_ec;
    if (feature_folder_name(name) != name || !it->is_directory(kind_ec) || same_path(it->path(), to)) continue;
    // Names are gathered before any feature folder is copied, so folders created during the copies
    // cannot turn up in this listing.
    features.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting gives the copies and the reply's lists a stable order.
  std::sort(features.begin(), features.end());
  for (auto& name : features) {
    // The first folder that fails ends the run. Those copied before it stay in the new root, and a
    // second run reports the ones with a non-empty index as kept.
    auto copy = migrate_history_folder(from / name, to / name, history_lock);
    if (!copy) return std::unexpected(copy.error());
    note(*copy, std::move(name));
  }
  return change;
}

void migrate_history_at_start(const std::filesystem::path& config_dir, const std::filesystem::path& executable_dir,
                              std::mutex& history_lock) {
  const StoreDirs dirs{config_dir, executable_dir};
  const std::filesystem::path root =
      resolve_history_dir(dirs).value_or(std::filesystem::path(kDefaultHistoryFolderName));
  const std::filesystem::path target = root / kDefaultFeatureName;
  // Start-up has no one to tell: a folder that does not move stays where it was, whole,
  // and the next start tries again.
  if (settings_path(config_dir)) {
    // The per-user folder goes first and so takes precedence: once it has put a non-empty index in
    // the target, the root's flat layout is no longer copied. If both paths are the same folder,
    // the last call alone covers it.
    const std::filesystem::path older = config_dir / kDefaultHistoryFolderName;
    if (!same_path(older, root) && path_exists(older / kIndexFileName)) {
      (void)migrate_history_folder(older, target, history_lock);
    }
  }
  (void)migrate_history_folder(root, target, history_lock);
}

std::expected<std::optional<HistoryDirChange>, std::string> choose_history_dir(const StoreDirs& dirs,
                                                                               platform::Dialogs& dialogs,
                                                                               std::mutex& history_lock) {
  auto chosen = dialogs.pick_folder(platform::FolderDialog{std::string(kChooseHistoryDirTitle)});
  if (!chosen) return std::optional<HistoryDirChange>{};
  auto root = resolve_history_dir(dirs);
  if (!root) return std::unexpected(root.error());
  HistoryDirChange change{core::path_text(*chosen), {}, {}, 0};
  // Picking the current root again copies nothing, yet the choice is still written to the settings
  // below.
  if (!same_path(*chosen, *root)) {
    // The copy comes before the settings change, so when it fails the stored preference still
    // leads to the old root, whose files are untouched.
    auto copied = copy_history_root(*root, *chosen, history_lock);
    if (!copied) return std::unexpected(copied.error());
    change = std::move(*copied);
  }
  SettingsPrefs prefs = load_settings(dirs.config_dir);
  // The folder's own bytes: a name that is not UTF-8 must lead to the same folder
  // next time. Only the answer, a text for the page, takes U+FFFD.
  prefs.history_dir = chosen->native();
  if (auto written = write_settings_file(dirs.config_dir, prefs); !written) return std::unexpected(written.error());
  return std::optional<HistoryDirChange>{std::move(change)};
}

std::expected<HistoryDirChange, std::string> reset_history_dir(const StoreDirs& dirs, std::mutex& history_lock) {
  // Taken before the preference is cleared, since this is the source of the copy at the end.
  auto former = resolve_history_dir(dirs);
  if (!former) return std::unexpected(former.error());
  SettingsPrefs prefs = load_settings(dirs.config_dir);
  prefs.history_dir.reset();
  // Here the settings are written before the copy, so an error from a later step comes back with
  // the preference already cleared.
  if (auto written = write_settings_file(dirs.config_dir, prefs); !written) return std::unexpected(written.error());
  auto default_root = default_history_dir(dirs.executable_dir);
  if (!default_root) return std::unexpected(default_root.error());
  if (same_path(*default_root, *former)) return HistoryDirChange{core::path_text(*default_root), {}, {}, 0};
  return copy_history_root(*former, *default_root, history_lock);
}

}  // namespace store
