// The outer shape that a canvas document must have before it is saved. The text is
// read as a stream: no tree is built and no string is copied.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace canvas_document {

inline constexpr std::size_t kMaxDocumentBytes = 94'371'840;  // 90 MiB
inline constexpr std::size_t kMaxNodes = 80;

inline constexpr std::string_view kTooLargeText = "画布工程超过90MB";
inline constexpr std::string_view kInvalidJsonText = "画布工程格式无效";
inline constexpr std::string_view kBadShapeText = "画布工程版本或对象数量无效";

// A JSON object whose member `version` is the integer 1 and whose `nodes` is an array
// of at most 80 elements; with a repeated member the last one counts. Nesting deeper
// than 128 is refused like any other malformed text.
std::expected<void, std::string> check_canvas_document(std::string_view text);

}  // namespace canvas_document
