// Writing images that the page holds into a batch folder tree, and saving the
// generated outputs of a batch.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace batch {

struct MaterializeFile {
  std::string file_name;  // only its stem is used
  std::string mime_type;  // decides the extension
  std::string image_base64;
  static constexpr std::string_view record_name = "MaterializeFile";
  static constexpr auto fields() {
    return std::tuple{core::field("fileName", &MaterializeFile::file_name),
                      core::field("mimeType", &MaterializeFile::mime_type),
                      core::field("imageBase64", &MaterializeFile::image_base64)};
  }
};

struct MaterializeGroup {
  std::string name;
  std::vector<MaterializeFile> product;  // the item's photos or main images
  std::vector<MaterializeFile> second;   // its model photos or reference views
  static constexpr std::string_view record_name = "MaterializeGroup";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &MaterializeGroup::name), core::field("product", &MaterializeGroup::product),
                      core::field("second", &MaterializeGroup::second)};
  }
};

// Writes the files into `folder` (created only when there is one) and gives their
// number. An existing file is never replaced: a taken name is numbered by the
// file's position in the list, and counted on from there while still taken.
std::expected<std::size_t, std::string> write_batch_files(const std::filesystem::path& folder,
                                                          const std::vector<MaterializeFile>& files);

// Writes <root>/<folder>/<item>/<item-photo folder>, <item>/<model folder> and the
// shared folder, answering the batch folder's path text.
std::expected<std::string, std::string> batch_materialize(const std::string& root, const std::string& folder,
                                                          const std::optional<std::string>& mode,
                                                          const std::vector<MaterializeGroup>& groups,
                                                          const std::vector<MaterializeFile>& shared);

// Saves one output as <dir>/<name>.<ext>, replacing a file of that name.
std::expected<std::string, std::string> batch_save_output(const std::string& dir, const std::string& file_name,
                                                          const std::string& mime_type,
                                                          const std::string& image_base64);

}  // namespace batch
