// 4x upscaling with the local "realesrgan-ncnn-vulkan" program in the
// "upscale-runtime" folder beside the program; one run's process at a time sits in
// AppState::upscale_process, where cancel_upscale finds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "command/app_state.h"
#include "core/record.h"
#include "tools/runtime.h"

namespace tools {

inline constexpr std::string_view kUpscaleRuntimeFolder = "upscale-runtime";
inline constexpr std::string_view kUpscalerProgram = "realesrgan-ncnn-vulkan";
inline constexpr std::string_view kPhotoModel = "realesrgan-x4plus";
inline constexpr std::string_view kAnimeModel = "realesrgan-x4plus-anime";
inline constexpr std::chrono::milliseconds kUpscaleWatchInterval{300};
inline constexpr std::chrono::seconds kUpscaleTimeLimit{900};
inline constexpr std::string_view kUpscaleCancelledText = "已取消本地超分";
inline constexpr std::string_view kUpscaleInterruptedText = "超分进程被中断";

struct UpscaleRequest {
  std::string mime_type;
  std::string base64;
  std::optional<std::string> model;
  std::optional<std::uint32_t> out_scale;  // shown in the diagnostics only
  std::optional<std::uint32_t> gpu;
  std::optional<std::uint32_t> tile;
  static constexpr std::string_view record_name = "UpscaleRequest";
  static constexpr auto fields() {
    return std::tuple{core::field("mimeType", &UpscaleRequest::mime_type),
                      core::field("base64", &UpscaleRequest::base64),
                      core::field("model", &UpscaleRequest::model),
                      core::field("outScale", &UpscaleRequest::out_scale),
                      core::field("gpu", &UpscaleRequest::gpu),
                      core::field("tile", &UpscaleRequest::tile)};
  }
};

struct UpscaleResult {
  bool ok = false;
  bool cancelled = false;
  std::string mime_type = "image/png";
  std::string base64;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> error;
  static constexpr std::string_view record_name = "UpscaleResult";
  static constexpr auto fields() {
    return std::tuple{core::field("ok", &UpscaleResult::ok),
                      core::field("cancelled", &UpscaleResult::cancelled),
                      core::field("mimeType", &UpscaleResult::mime_type),
                      core::field("base64", &UpscaleResult::base64),
                      core::field("elapsedMs", &UpscaleResult::elapsed_ms),
                      core::field("error", &UpscaleResult::error)};
  }
};

// The model the upscaler is given: the anime model only for its exact name.
std::string_view upscale_model(const std::optional<std::string>& requested);
// "png", "webp" or "jpg", by substring of the MIME type.
std::string_view upscale_input_extension(std::string_view mime_type);
// "exit code: 1", or "exit code: 0x8000000b" when the top bit is set.
std::string exit_status_text(std::int32_t code);

// Runs the upscaler once; a command error is the text the page's call is rejected with.
std::expected<UpscaleResult, std::string> upscale_image(command::AppState& state, const ToolsEnv& env,
                                                        const UpscaleRequest& request);

// Ends the running upscaler, if any, and waits until it has exited.
void cancel_upscale(command::AppState& state);
// The same in two steps: takes the running upscaler out of its slot and kills it
// without waiting, and gives its handle back (empty when none ran) for `reap`.
std::shared_ptr<core::ChildProcess> stop_upscale(command::AppState& state);
void reap(const std::shared_ptr<core::ChildProcess>& child);

}  // namespace tools
