#include "files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/natural_compare.h"
#include "core/text.h"

namespace files {
namespace {

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(id.dev));
  }
};

std::string join(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

}  // namespace

bool has_image_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  constexpr std::array<std::string_view, 6> kImageExtensions = {"jpg", "jpeg", "png", "webp", "bmp", "gif"};
  return std::any_of(kImageExtensions.begin(), kImageExtensions.end(), [&](std::string_view known) {
    return std::equal(ext.begin(), ext.end(), known.begin(), known.end(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  });
}

std::expected<std::vector<std::string>, std::string> find_image_files(const std::string& dir) {
  struct stat root {};
  if (dir.empty() || ::stat(dir.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
    return std::unexpected(std::string("请选择一个文件夹"));
  }
  std::unordered_set<FolderId, FolderIdHash> walked{{root.st_dev, root.st_ino}};
  std::vector<std::string> stack{dir};
  std::vector<std::string> found;
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) continue;
    const int listing_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (name.front() == '.' && core::is_valid_utf8(name)) continue;
      bool is_folder = entry->d_type == DT_DIR;
      struct stat st {};
      if (entry->d_type != DT_REG) {
        // Links and unknown kinds are resolved; a folder also needs its identity.
        is_folder = ::fstatat(listing_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_folder) {
        if (walked.insert({st.st_dev, st.st_ino}).second) stack.push_back(join(folder, name));
      } else if (has_image_extension(name)) {
        found.push_back(join(folder, name));
      }
    }
    ::closedir(listing);
  }
  if (found.empty()) return std::unexpected(std::string("这个文件夹里没有找到图片"));
  for (auto& path : found) {
    if (!core::is_valid_utf8(path)) path = core::lossy_utf8(path);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const std::string& a, const std::string& b) { return core::natural_compare(a, b) < 0; });
  return found;
}

}  // namespace files
