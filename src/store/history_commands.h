// What the history commands do, apart from reading their arguments: saving,
// deleting, updating and moving records, the read-only queries and the batch copy.
// The changing four hold `history_lock` from their first step to their answer.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/services.h"
#include "store/history.h"

namespace store {

struct SaveHistoryRequest {
  std::string id;
  std::string prompt;
  std::string model;
  std::optional<std::string> aspect_ratio;
  std::optional<std::string> image_size;
  std::optional<std::uint64_t> seed;
  std::string mime_type;
  std::string image_base64;
  std::uint64_t ref_count = 0;
  std::string feature{kDefaultFeatureName};
  std::optional<std::string> session_id;
  std::optional<std::string> job_label;
  std::optional<core::json::Value> usage;
  std::string thumb_base64;
  std::optional<std::uint64_t> elapsed_ms;
  std::optional<std::vector<InputThumb>> input_thumbs;
  bool preserve_existing = false;

  static constexpr std::string_view record_name = "SaveHistoryRequest";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &SaveHistoryRequest::id),
                      core::field("prompt", &SaveHistoryRequest::prompt),
                      core::field("model", &SaveHistoryRequest::model),
                      core::field("aspectRatio", &SaveHistoryRequest::aspect_ratio),
                      core::field("imageSize", &SaveHistoryRequest::image_size),
                      core::field("seed", &SaveHistoryRequest::seed),
                      core::field("mimeType", &SaveHistoryRequest::mime_type),
                      core::field("imageBase64", &SaveHistoryRequest::image_base64),
                      core::field("refCount", &SaveHistoryRequest::ref_count),
                      core::defaulted("feature", &SaveHistoryRequest::feature),
                      core::field("sessionId", &SaveHistoryRequest::session_id),
                      core::field("jobLabel", &SaveHistoryRequest::job_label),
                      core::field("usage", &SaveHistoryRequest::usage),
                      core::field("thumbBase64", &SaveHistoryRequest::thumb_base64),
                      core::field("elapsedMs", &SaveHistoryRequest::elapsed_ms),
                      core::field("inputThumbs", &SaveHistoryRequest::input_thumbs),
                      core::defaulted("preserveExisting", &SaveHistoryRequest::preserve_existing)};
  }
};

struct DeleteHistoryRequest {
  std::string id;
  std::string file_name;

  static constexpr std::string_view record_name = "DeleteHistoryRequest";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &DeleteHistoryRequest::id),
                      core::field("fileName", &DeleteHistoryRequest::file_name)};
  }
};

struct UpdateHistoryImageRequest {
  std::string id;
  std::string mime_type;
  std::string image_base64;
  std::string thumb_base64;

  static constexpr std::string_view record_name = "UpdateHistoryImageRequest";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &UpdateHistoryImageRequest::id),
                      core::field("mimeType", &UpdateHistoryImageRequest::mime_type),
                      core::field("imageBase64", &UpdateHistoryImageRequest::image_base64),
                      core::field("thumbBase64", &UpdateHistoryImageRequest::thumb_base64)};
  }
};

struct MoveHistoryRequest {
  std::string id;
  std::string from;
  std::string to;

  static constexpr std::string_view record_name = "MoveHistoryRequest";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &MoveHistoryRequest::id), core::field("from", &MoveHistoryRequest::from),
                      core::field("to", &MoveHistoryRequest::to)};
  }
};

struct BatchItem {
  std::string file_name;
  std::string feature{kDefaultFeatureName};

  static constexpr std::string_view record_name = "BatchItem";
  static constexpr auto fields() {
    return std::tuple{core::field("fileName", &BatchItem::file_name), core::defaulted("feature", &BatchItem::feature)};
  }
};

// One stored image as the page receives it.
struct HistoryImage {
  std::string mime_type;
  std::string base64;

  static constexpr std::string_view record_name = "HistoryImage";
  static constexpr auto fields() {
    return std::tuple{core::field("mimeType", &HistoryImage::mime_type), core::field("base64", &HistoryImage::base64)};
  }
};

// A change of the history made, or the text of why it was not.
using Changed = std::expected<void, std::string>;

inline constexpr std::string_view kEmptyImageText = "原图内容为空，未保存历史记录";
inline constexpr std::string_view kEntryNotFoundText = "未找到该历史记录";
inline constexpr std::string_view kDefaultAspectRatioOfEntry = "auto";
inline constexpr std::string_view kDefaultImageSizeOfEntry = "1K";
inline constexpr std::size_t kRecentCap = 48;
inline constexpr std::string_view kBatchFolderTitle = "选择保存文件夹";

Changed history_save(const StoreDirs& dirs, std::mutex& history_lock, const SaveHistoryRequest& request);
Changed history_delete(const StoreDirs& dirs, std::mutex& history_lock, std::string_view feature,
                       const DeleteHistoryRequest& request);
Changed history_update_image(const StoreDirs& dirs, std::mutex& history_lock, std::string_view feature,
                             const UpdateHistoryImageRequest& request);
Changed history_move(const StoreDirs& dirs, std::mutex& history_lock, const MoveHistoryRequest& request);

// How many entries history_recent answers at most: 1 for 0, at most 48.
std::size_t recent_count(std::uint64_t limit);
// Newest first across every feature folder of the root, in the reply form; never fails.
std::string list_recent_history(const StoreDirs& dirs, std::uint64_t limit);
// One feature's index in file order, in the reply form (compact JSON); never fails.
std::string history_load(const StoreDirs& dirs, std::string_view feature);
// "读取图片失败: {}" for a missing file or a name that is not plain.
std::expected<HistoryImage, std::string> read_history_image_file(const StoreDirs& dirs, std::string_view feature,
                                                                 std::string_view file_name);

// Copies the named images into a folder the user picks; nullopt when cancelled.
std::expected<std::optional<std::string>, std::string> history_batch_download(const StoreDirs& dirs,
                                                                              platform::Dialogs& dialogs,
                                                                              const std::vector<BatchItem>& items);

}  // namespace store
