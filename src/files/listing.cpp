#include "files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "core/image_types.h"
#include "core/natural_compare.h"
#include "core/text.h"

namespace files {
namespace {

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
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
  return std::ranges::any_of(core::kImageTypes, [&](const core::ImageType* type) {
    return core::equal_ignoring_ascii_case(ext, type->extension) ||
           (!type->also_named.empty() && core::equal_ignoring_ascii_case(ext, type->also_named));
  });
}

std::expected<std::vector<std::string>, std::string> find_image_files(const std::string& dir) {
  struct stat root {};
  if (dir.empty() || ::stat(dir.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
    return std::unexpected(std::string("请选择一个文件夹"));
  }
  // Every folder walked, with the folder it was reached from: a folder whose own
  // chain of ancestors holds it is a cycle through links and is cut there. A folder
  // reached again along another path is walked again under that path.
  struct Walked {
    FolderId id;
    std::size_t parent;  // index into `walked`; the root is its own parent
  };
  std::vector<Walked> walked{{{root.st_dev, root.st_ino}, 0}};
  auto is_ancestor = [&](FolderId id, std::size_t folder) {
    for (;; folder = walked[folder].parent) {
      if (walked[folder].id == id) return true;
      if (folder == 0) return false;
    }
  };
  struct Pending {
    std::string path;
    std::size_t walked;
  };
  std::vector<Pending> stack{{dir, 0}};
  std::vector<std::string> found;
  while (!stack.empty()) {
    const Pending folder = std::move(stack.back());
    stack.pop_back();
    DIR* listing = ::opendir(folder.path.c_str());
    if (!listing) continue;
    const int listing_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (name.front() == '.' && core::is_valid_utf8(name)) continue;
      // Only folders and regular files count; pipes, sockets and devices are skipped,
      // and links are resolved (a broken one is skipped).
      mode_t kind = entry->d_type == DT_REG ? S_IFREG : 0;
      struct stat st {};
      if (entry->d_type != DT_REG) {
        if (::fstatat(listing_fd, entry->d_name, &st, 0) != 0) continue;
        kind = st.st_mode & S_IFMT;
      }
      if (kind == S_IFDIR) {
        const FolderId id{st.st_dev, st.st_ino};
        if (is_ancestor(id, folder.walked)) continue;
        walked.push_back({id, folder.walked});
        stack.push_back({join(folder.path, name), walked.size() - 1});
      } else if (kind == S_IFREG && has_image_extension(name)) {
        found.push_back(join(folder.path, name));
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
