/*
 * Sorts the subfolders of a chosen folder by name into items, shared images and the parts of a
 * single item, then collects each item's images and notes what is missing. The mode picks one
 * table of names and labels, so both modes follow the same path. batch_scan works in two passes:
 * the first fills the shared list and the item folders, and the second builds one record per item,
 * for which the shared list must already be complete.
 */
#include "batch/scan.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/files.h"
#include "core/natural_compare.h"
#include "core/text.h"
#include "files/listing.h"

namespace batch {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kTryOnShared = {
    "_全部物品的共用模特", "_全部商品的共用模特", "_共用模特", "共用模特", "_共用", "_全部物品的共用"};
constexpr std::array<std::string_view, 6> kTryOnItems = {"物品照片", "物品", "物品图", "商品照片", "商品", "商品图"};
constexpr std::array<std::string_view, 3> kTryOnModels = {"模特照片", "模特", "模特图"};

constexpr std::array<std::string_view, 6> kViewShared = {"_全部物品的共用参考视角", "_全部商品的共用参考视角",
                                                         "_共用参考视角",           "共用参考视角",
                                                         "_全部物品的共用参考",     "_全部商品的共用参考"};
constexpr std::array<std::string_view, 8> kViewItems = {"主图",     "物品主图", "商品主图", "物品照片",
                                                        "商品照片", "物品",     "商品",     "外观图"};
constexpr std::array<std::string_view, 4> kViewModels = {"参考视角", "参考图", "视角图", "参考"};

// Values are matched by position and several neighbours have the same type, so reordering the
// fields of ModeNames would swap labels without a compile error. The spans point at the arrays
// above, which live as long as the program.
const ModeNames kTryOn{kTryOnShared,
                       kTryOnItems,
                       kTryOnModels,
                       "物品照片",
                       "模特照片",
                       "共用模特",
                       "QuillaroStudio-批量试穿示例",
                       "这个文件夹里没有找到可处理的物品（每件物品放一个子文件夹）",
                       false};
// The item and model labels must stay in their own lists above: the template creates folders under
// these labels, and the scan finds them again only through the lists.
const ModeNames kViewCopy{kViewShared,
                          kViewItems,
                          kViewModels,
                          "主图",
                          "参考视角",
                          "共用参考视角",
                          "QuillaroStudio-批量视角仿绘示例",
                          "这个文件夹里没有找到可处理的物品（每件物品放一个子文件夹，里面放「主图」）",
                          true};

// The entries of `folder` that `keep` accepts, sorted by natural order of their
// path texts; an unreadable folder or entry contributes nothing.
template <class Keep>
std::vector<std::pair<std::string, fs::path>> sorted_entries(const fs::path& folder, Keep keep) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // The constructor and increment both report through ec, so a failure halfway ends the loop and
  // keeps the entries found so far instead of throwing.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = folder / it->path().filename();
    if (keep(path)) found.emplace_back(core::path_text(path), path);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return core::natural_compare(a.first, b.first) < 0; });
  return found;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool has_subfolder_named(const fs::path& folder, const ModeNames& names) {
  return std::ranges::any_of(list_subfolders(folder), [&](const fs::path& sub) {
    const std::string n = entry_name_text(sub);
    return name_in_list(n, names.item_folders) || name_in_list(n, names.model_folders);
  });
}

void append(std::vector<std::string>& to, std::vector<std::string> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

const ModeNames& mode_names(const std::optional<std::string>& mode) {
  return mode == "design4view" ? kViewCopy : kTryOn;
}

// The names listed above hold no ASCII letters, so a match with them needs the same bytes: "物品照片2"
// under the root matches no list and becomes an item.
bool name_in_list(std::string_view name, std::span<const std::string_view> list) {
  return std::ranges::any_of(list,
                             [&](std::string_view listed) { return core::equal_ignoring_ascii_case(name, listed); });
}

std::string entry_name_text(const fs::path& path) {
  // The last named component: trailing separators and "." do not count, ".." names nothing.
  std::string last;
  // For "/data/batch/" the components are "data", "batch" and an empty one, so the answer is
  // "batch"; "/" has none and gives an empty text.
  for (const auto& component : path.relative_path()) {
    const std::string& part = component.native();
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last == ".." || !core::is_valid_utf8(last)) return {};
  return last;
}

std::vector<fs::path> list_subfolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  for (auto& [text, path] : sorted_entries(folder, is_folder)) folders.push_back(std::move(path));
  return folders;
}

std::vector<std::string> list_folder_images(const fs::path& folder) {
  std::vector<std::string> images;
  auto entries = sorted_entries(folder, [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && files::has_image_extension(p.filename().native());
  });
  for (auto& [text, path] : entries) images.push_back(std::move(text));
  return images;
}

std::expected<BatchScanResult, std::string> batch_scan(const std::string& root_text,
                                                       const std::optional<std::string>& mode) {
  const ModeNames& names = mode_names(mode);
  const fs::path root(root_text);
  if (!is_folder(root)) return std::unexpected(std::string("请选择一个文件夹"));

  BatchScanResult result;
  result.root = core::path_text(root);
  std::vector<fs::path> item_folders;
  for (const auto& folder : list_subfolders(root)) {
    const std::string n = entry_name_text(folder);
    if (n.starts_with('.')) continue;
    if (name_in_list(n, names.shared_folders)) {
      // The last shared folder in natural order counts; an empty one lends its subfolders' images.
      result.shared_model_files = list_folder_images(folder);
      if (result.shared_model_files.empty()) {
        for (const auto& sub : list_subfolders(folder)) append(result.shared_model_files, list_folder_images(sub));
      }
    } else if (name_in_list(n, names.item_folders) || name_in_list(n, names.model_folders)) {
      // Such a folder right under the root makes the root itself an item, which is added after the
      // loop; listing the folder here too would turn its photos into a second item.
      continue;
    } else {
      item_folders.push_back(folder);
    }
  }
  if (has_subfolder_named(root, names)) {
    item_folders.insert(item_folders.begin(), root);
    result.notes.push_back(fmt::format("这个文件夹本身就带「{} / {}」子文件夹，已按「只有一件物品」处理",
                                       names.item_label, names.model_label));
  }
  if (item_folders.empty()) return std::unexpected(std::string(names.no_items_text));

  for (const auto& item : item_folders) {
    const std::string name = entry_name_text(item);
    std::vector<std::string> own;
    std::vector<std::string> models;
    const auto subfolders = list_subfolders(item);
    // Several matching subfolders add up: in try-on mode, 物品照片 and 物品 inside one item both feed
    // `own`. Other names are passed over.
    for (const auto& sub : subfolders) {
      const std::string n = entry_name_text(sub);
      if (name_in_list(n, names.item_folders)) {
        append(own, list_folder_images(sub));
      } else if (name_in_list(n, names.model_folders)) {
        append(models, list_folder_images(sub));
      }
    }
    bool check_models = true;
    // Loose images count only when the recognised subfolders gave nothing at all. An item whose
    // 物品照片 holds one photo keeps just that one, whatever lies beside the folder.
    if (subfolders.empty() || (own.empty() && models.empty())) {
      own = list_folder_images(item);
      if (own.empty()) {
        result.notes.push_back(fmt::format("「{}」里没找到照片，已跳过", name));
        continue;
      }
      result.notes.push_back(
          fmt::format("「{}」里面没有再分文件夹，已经把它下面的照片都当作{}", name, names.item_label));
    } else if (own.empty()) {
      // Here `models` has at least one file, since two empty lists would have taken the branch
      // above. The item is kept, with its own list empty.
      result.notes.push_back(fmt::format("「{}」缺少{}", name, names.item_label));
      check_models = false;
    }
    // This adds a note and nothing more: the item still goes into the result. The test must run
    // before `models` is moved from below.
    if (check_models && models.empty() && result.shared_model_files.empty()) {
      result.notes.push_back(
          fmt::format("「{}」没有{}，整批的共用{}也是空的，这件出不了图", name, names.model_label, names.model_label));
    }
    // The mode decides which pair of lists is filled: main and reference files in view-copy mode,
    // item and model files in try-on. The other pair stays empty.
    BatchSku sku{name, core::path_text(item), {}, {}, {}, {}};
    if (names.view_copy) {
      sku.main_files = std::move(own);
      sku.ref_files = std::move(models);
    } else {
      sku.item_files = std::move(own);
      sku.model_files = std::move(models);
    }
    result.skus.push_back(std::move(sku));
  }
  // Item folders were found but each one was skipped. The error carries only this text, so the
  // notes gathered above are not passed on.
  if (result.skus.empty()) return std::unexpected(std::string(names.no_items_text));
  if (!result.shared_model_files.empty()) {
    result.notes.push_back(
        fmt::format("{} {} 张，会给「没有单独指定」的物品使用", names.shared_label, result.shared_model_files.size()));
  }
  return result;
}

}  // namespace batch
