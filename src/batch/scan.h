// Batch try-on folders: one subfolder per item with its own photos, its own model
// photos (or, in view-copy mode, reference views), and an optional shared folder
// whose photos serve every item that has none of its own.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace batch {

// The names and labels of one mode; the first shared name is the one written.
struct ModeNames {
  std::span<const std::string_view> shared_folders;
  std::span<const std::string_view> item_folders;
  std::span<const std::string_view> model_folders;
  std::string_view item_label;
  std::string_view model_label;
  std::string_view shared_label;
  std::string_view template_folder;
  std::string_view no_items_text;
  bool view_copy = false;
};

// "design4view" exactly selects view-copy mode; anything else, or none, try-on.
const ModeNames& mode_names(const std::optional<std::string>& mode);

// Same byte length as a listed name and equal to it with A-Z folded to a-z.
bool name_in_list(std::string_view name, std::span<const std::string_view> list);

// The last component of a path as text; empty when there is none or it is not UTF-8.
std::string entry_name_text(const std::filesystem::path& path);

// The folders (links followed) directly inside `folder`, in stable natural order.
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder);
// The image files directly inside `folder` as path texts, in stable natural order.
std::vector<std::string> list_folder_images(const std::filesystem::path& folder);

struct BatchSku {
  std::string name;
  std::string dir;
  std::vector<std::string> item_files;
  std::vector<std::string> model_files;
  std::vector<std::string> main_files;
  std::vector<std::string> ref_files;
  static constexpr std::string_view record_name = "BatchSku";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &BatchSku::name),
                      core::field("dir", &BatchSku::dir),
                      core::field("itemFiles", &BatchSku::item_files),
                      core::field("modelFiles", &BatchSku::model_files),
                      core::field("mainFiles", &BatchSku::main_files),
                      core::field("refFiles", &BatchSku::ref_files)};
  }
};

struct BatchScanResult {
  std::string root;
  std::vector<std::string> shared_model_files;
  std::vector<BatchSku> skus;
  std::vector<std::string> notes;
  std::vector<std::string> shared_ref_files;  // always empty: shared images are reported above
  static constexpr std::string_view record_name = "BatchScanResult";
  static constexpr auto fields() {
    return std::tuple{core::field("root", &BatchScanResult::root),
                      core::field("sharedModelFiles", &BatchScanResult::shared_model_files),
                      core::field("skus", &BatchScanResult::skus), core::field("notes", &BatchScanResult::notes),
                      core::field("sharedRefFiles", &BatchScanResult::shared_ref_files)};
  }
};

// Reads the layout under `root`, never deeper than an item's subfolders (or the
// shared folder's), and opens no file.
std::expected<BatchScanResult, std::string> batch_scan(const std::string& root, const std::optional<std::string>& mode);

// Fills "<root>/<template folder>" with the example folders and the instructions
// file; answers the template folder's path text.
std::expected<std::string, std::string> batch_create_template(const std::string& root,
                                                              const std::optional<std::string>& mode);

// The instructions text of a mode, as written into "使用说明.txt".
std::string_view instructions_text(const ModeNames& names);

}  // namespace batch
