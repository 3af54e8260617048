// Finding the image files of a folder tree, in natural order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// True for jpg, jpeg, png, webp, bmp and gif in any ASCII case.
bool has_image_extension(std::string_view file_name);

// Every regular image file below `dir` as path text, sorted stably by natural order
// of the whole path. Hidden names and special files are skipped, links are followed:
// a folder reached along two paths is listed under both, and a link back to a
// folder's own ancestor (a cycle) is not followed. Errors are the command's texts.
std::expected<std::vector<std::string>, std::string> find_image_files(const std::string& dir);

}  // namespace files
