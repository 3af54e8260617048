/*
 * Finds the history folders and reads and writes the index in each. A change starts with
 * read_history_index_checked, edits the items, and ends with write_history_index_over, which
 * copies untouched entries from the file still open in the IndexRead. That object must therefore
 * live until the write is done. Plain readers take read_history_index or history_index_reply,
 * which turn a failure into an empty list. No lock is taken here, so callers that change an index
 * have to hold one across the read and the write.
 */
#include "store/history.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "store/file_io.h"
#include "store/settings.h"

namespace store {

namespace {

bool kept_in_folder_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `history.json.invalid-<ms>`: an index that could not be read, kept aside.
constexpr std::string_view kKeptAsideMark = ".invalid-";

}  // namespace

std::expected<std::filesystem::path, std::string> default_history_dir(const std::filesystem::path& executable_dir) {
  if (executable_dir.empty()) return std::unexpected(fmt::format("无法定位程序目录: {}", "executable path unknown"));
  return executable_dir / kDefaultHistoryFolderName;
}

// The setting is looked up on each call, so callers should resolve the folder once per operation
// if all its paths must share one root. A setting of blanks only counts as unset.
std::expected<std::filesystem::path, std::string> resolve_history_dir(const StoreDirs& dirs) {
  const SettingsPrefs prefs = load_settings(dirs.config_dir);
  if (prefs.history_dir) {
    std::string trimmed = core::trim_unicode(*prefs.history_dir);
    if (!trimmed.empty()) return std::filesystem::path(std::move(trimmed));
  }
  return default_history_dir(dirs.executable_dir);
}

// "a b/é" gives "a_b__": the two bytes of "é" add a single "_". Different features can share a
// folder, as "a b" and "a_b" do. Dots are replaced too, so ".." becomes "__" and cannot climb out
// of the root.
std::string feature_folder_name(std::string_view feature) {
  std::string name;
  name.reserve(feature.size());
  // One "_" per Unicode scalar value: continuation bytes add nothing.
  for (char c : feature) {
    if (kept_in_folder_name(c)) {
      name.push_back(c);
    } else if (!is_continuation_byte(c)) {
      name.push_back('_');
    }
  }
  if (name.empty()) name = kEmptyFeatureFolderName;
  return name;
}

std::expected<std::filesystem::path, std::string> feature_dir(const StoreDirs& dirs, std::string_view feature) {
  auto root = resolve_history_dir(dirs);
  if (!root) return std::unexpected(root.error());
  return *root / feature_folder_name(feature);
}

// The set of refused characters is built with its length, 4, because a string_view made from the
// bare literal would stop before the NUL and leave it out.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL would end the name at the system call, so "..\0x" would name the parent.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

void normalize_usage(std::optional<core::json::Value>& usage) {
  if (usage) *usage = core::json::canonical(std::move(*usage));
}

namespace {

// What a change reads of an entry it leaves as it stands.
struct EntryHead {
  std::string id;
  std::uint64_t ts_ms = 0;
  std::string file_name;

  // The key names come from HistoryEntry's own field list, by position, so the two cannot differ
  // in spelling. Moving a field there shifts these positions; the assertion below guards position
  // 8, while 0 and 1 rest on id and tsMs staying first.
  static constexpr auto fields() {
    constexpr auto entry = HistoryEntry::fields();
    return std::tuple{core::field(std::get<0>(entry).name, &EntryHead::id),
                      core::field(std::get<1>(entry).name, &EntryHead::ts_ms),
                      core::field(std::get<8>(entry).name, &EntryHead::file_name)};
  }
};
static_assert(std::get<8>(HistoryEntry::fields()).member == &HistoryEntry::file_name);

// One entry that does not parse makes the whole list invalid; no partial list is returned.
std::vector<HistoryEntry> entries_of_text(std::string_view text, bool& invalid) {
  auto entries = core::read_json_text<std::vector<HistoryEntry>>(text);
  invalid = !entries;
  if (!entries) return {};
  for (auto& entry : *entries) normalize_usage(entry.usage);
  return std::move(*entries);
}

}  // namespace

IndexRead read_history_index_checked(const std::filesystem::path& feature_folder) {
  const std::filesystem::path path = feature_folder / kIndexFileName;
  IndexRead read;
  read.file = std::make_unique<FileParts>(path);
  FileParts& file = *read.file;
  if (!file.is_open()) {
    // A missing index is simply a new, empty one. If the name is there but cannot be opened, as
    // with a dangling link, the flag makes the later write set it aside first.
    read.invalid_file = name_taken(path);
    return read;
  }
  const bool exact = core::pretty_list<HistoryEntry, EntryHead>(
      [&file](char* at, std::size_t room) { return file.read(at, room); },
      [&read](EntryHead&& head, std::uint64_t offset, std::uint64_t length) {
        read.items.push_back({std::move(head.id), head.ts_ms, std::move(head.file_name), {}, offset, length});
      });
  // read() gives 0 on a failure as at the end, so failed() must be asked before the items are
  // believed.
  if (exact && !file.failed()) return read;
  // Another layout (written by hand, by another program): entry by entry.
  read.items.clear();
  // Items gathered before the layout differed are dropped above, and the file is read again from
  // its start. Each entry then gets its own text in `written`, so no item points into the file.
  auto text = core::read_whole_file(path);
  std::vector<HistoryEntry> entries;
  if (text) {
    entries = entries_of_text(*text, read.invalid_file);
  } else {
    read.invalid_file = name_taken(path);
  }
  for (const auto& entry : entries) read.items.push_back(index_item(read, entry));
  return read;
}

IndexItem index_item(IndexRead& index, const HistoryEntry& entry) {
  // An entry's text at its place: the index form of a list of one, less "[\n  " and "\n]".
  const std::string list = history_index_text({entry});
  // The cut takes 4 characters in front and 2 behind, hence size - 6. The view points into the
  // stored string, which may hold short text inside itself; a deque leaves its elements in place
  // when it grows at the end, where a vector would move them.
  std::string& text = index.written.emplace_back(list.substr(4, list.size() - 6));
  return {entry.id, entry.ts_ms, entry.file_name, text, 0, 0};
}

std::string item_text(const IndexRead& index, const IndexItem& item) {
  // A non-null text pointer is what marks an entry written anew; offset and length mean nothing
  // for it. A failed read of the file gives empty text, which entry_of then reports as a parse
  // error.
  if (item.text.data() != nullptr || !index.file) return std::string(item.text);
  return index.file->read_at(item.offset, item.length).value_or(std::string());
}

std::expected<HistoryEntry, std::string> entry_of(const IndexRead& index, const IndexItem& item) {
  auto entry = core::read_json_text<HistoryEntry>(item_text(index, item));
  if (entry) normalize_usage(entry->usage);
  return entry;
}

std::vector<HistoryEntry> read_history_index(const std::filesystem::path& feature_folder) {
  auto text = core::read_whole_file(feature_folder / kIndexFileName);
  if (!text) return {};
  bool invalid = false;
  return entries_of_text(*text, invalid);
}

std::string history_index_reply(const std::filesystem::path& feature_folder) {
  FileParts file(feature_folder / kIndexFileName);
  if (!file.is_open()) return "[]";
  // Compacted part by part as it is read, in the one buffer that becomes the reply:
  // room for the file and one byte, to see its end without growing.
  std::string text;
  // The file may have changed since its size was taken; the reserve only saves growing and sets no
  // limit.
  text.reserve(file.size() + 1);
  core::advise_huge_pages(text.data(), text.capacity());
  const auto verdict = core::compact_in_place<std::vector<HistoryEntry>>(
      text, [&file](char* at, std::size_t room) { return file.read(at, room); });
  if (file.failed()) return "[]";  // unreadable, as a missing file
  switch (verdict) {
    case core::json::Compaction::done: return text;
    case core::json::Compaction::invalid: return "[]";
    case core::json::Compaction::other_shape: break;
  }
  // Written by hand or by another program: read it entry by entry.
  return core::write_json(read_history_index(feature_folder));
}

std::string history_index_text(const std::vector<HistoryEntry>& entries) {
  return core::write_json(entries, core::json::Style::pretty);
}

namespace {

std::expected<void, std::string> write_index_text(const std::filesystem::path& feature_folder,
                                                  std::span<const core::FilePiece> pieces) {
  std::error_code ec;
  std::filesystem::create_directories(feature_folder, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", core::system_error_text(ec.value())));
  const std::filesystem::path index = feature_folder / kIndexFileName;
  core::remove_stale_temporaries(index);
  auto written = core::replace_file_atomically(index, pieces);
  if (!written) return std::unexpected(fmt::format("写入历史失败: {}", written.error()));
  return {};
}

// The index form of the items: "[", each entry on its lines, "]". Entries that
// follow each other in the file read are copied from it as one range, the
// separator between them included.
std::vector<core::FilePiece> index_pieces(const IndexRead& index) {
  static constexpr std::string_view kOpen = "[\n  ", kBetween = ",\n  ", kClose = "\n]";
  // Opening and closing pieces alone would leave an indented blank line between the brackets.
  if (index.items.empty()) return {{"[]"}};
  const int fd = index.file ? index.file->fd() : -1;
  auto piece = [fd](const IndexItem& item) {
    return item.text.data() != nullptr ? core::FilePiece{item.text} : core::FilePiece{{}, fd, item.offset, item.length};
  };
  std::vector<core::FilePiece> pieces{{kOpen}};
  core::FilePiece run = piece(index.items.front());
  for (std::size_t i = 1; i < index.items.size(); ++i) {
    const core::FilePiece next = piece(index.items[i]);
    // The separator is 4 bytes. An entry at offset 4 of length 100 ends at 104, so one at 108 of
    // length 50 joins it and the run becomes 154 bytes from offset 4. A removed, reordered or
    // rewritten entry breaks this match and starts a new piece.
    if (run.fd >= 0 && next.fd >= 0 && next.offset == run.offset + run.length + kBetween.size()) {
      run.length = next.offset + next.length - run.offset;
      continue;
    }
    pieces.push_back(run);
    pieces.push_back({kBetween});
    run = next;
  }
  pieces.push_back(run);
  pieces.push_back({kClose});
  return pieces;
}

}  // namespace

std::expected<void, std::string> write_history_index(const std::filesystem::path& feature_folder,
                                                     const std::vector<HistoryEntry>& entries) {
  const std::string text = history_index_text(entries);
  const core::FilePiece piece{text};
  return write_index_text(feature_folder, std::span(&piece, 1));
}

std::expected<void, std::string> write_history_index_over(const std::filesystem::path& feature_folder,
                                                          const IndexRead& changed) {
  if (changed.invalid_file) {
    const std::filesystem::path index = feature_folder / kIndexFileName;
    std::int64_t stamp = core::unix_time_ms();
    std::filesystem::path aside;
    // A rename replaces an existing target, so the stamp is raised by one until the name is free,
    // and an index kept aside earlier survives.
    do {
      aside = feature_folder / fmt::format("{}{}{}", kIndexFileName, kKeptAsideMark, stamp++);
    } while (name_taken(aside));
    std::error_code ec;
    std::filesystem::rename(index, aside, ec);
    // If the index has vanished since it was read there is nothing to keep, and the write goes on.
    // Any other failure stops here, before the unreadable file could be replaced.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return std::unexpected(fmt::format("写入历史失败: {}", core::system_error_text(ec.value())));
    }
  }
  // The pieces still refer to the open descriptor of the index read, which stays readable after
  // its name is renamed or replaced.
  return write_index_text(feature_folder, index_pieces(changed));
}

bool has_kept_aside_index(const std::filesystem::path& feature_folder) {
  const std::string prefix = fmt::format("{}{}", kIndexFileName, kKeptAsideMark);
  std::error_code ec;
  // A folder that is missing or cannot be listed ends the loop through ec and counts as holding
  // none.
  for (std::filesystem::directory_iterator it(feature_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    // At least one digit and nothing but digits must follow the mark: "history.json.invalid-17"
    // counts, "history.json.invalid-17.bak" does not.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace store
