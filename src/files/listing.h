// Finding the image files of a folder tree, in natural order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// True for jpg, jpeg, png, webp, bmp and gif in any ASCII case.
bool has_image_extension(std::string_view file_name);

// Every image below `dir` as path text, sorted stably by natural order of the whole
// path. Hidden names are skipped, links are followed, and a folder reached twice
// (a cycle through links) is walked once. Errors are the command's texts.
std::expected<std::vector<std::string>, std::string> find_image_files(const std::string& dir);

}  // namespace files
