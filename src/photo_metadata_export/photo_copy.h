// Writing a photo with edited shooting information as a new JPEG file. The source
// photo is never touched and no existing file is ever replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "command/command.h"

namespace photo_metadata_export {

inline constexpr std::size_t kMaxPayloadChars = 41'943'040;  // base64 of 30 MiB
inline constexpr std::size_t kMaxJpegBytes = 31'457'280;     // 30 MiB
inline constexpr int kNumberedNames = 1000;                  // stem.jpg, stem-1.jpg ... stem-999.jpg

// Control characters and < > : " / \ | ? * dropped, at most 96 characters (fewer
// when they would not fit a file name with "-999.jpg"), spaces and dots trimmed;
// "图片-拍摄信息" when nothing is left.
std::string sanitize_file_stem(std::string_view suggested_name);

// The JPEG bytes of the page's base64 payload, or the refusal text.
std::expected<std::string, std::string> decode_photo_copy_payload(std::string_view image_base64);

// The blocking bodies of the two commands: the written path or the error text.
std::expected<std::filesystem::path, std::string> write_photo_metadata_copy(const std::filesystem::path& directory,
                                                                            std::string_view suggested_name,
                                                                            std::string_view jpeg);
std::expected<std::filesystem::path, std::string> write_photo_metadata_as(const std::filesystem::path& path,
                                                                          std::string_view jpeg);

// The two commands; both run as tasks and do their file work on the blocking pool.
command::Reply save_photo_metadata_copy_command(command::CallContext& ctx);
command::Reply save_photo_metadata_as_command(command::CallContext& ctx);

}  // namespace photo_metadata_export
