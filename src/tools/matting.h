// Background removal with local engine programs that the user places in the
// "matting-runtime" folder beside the program, described by its engines.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record.h"
#include "tools/runtime.h"

namespace tools {

inline constexpr std::string_view kMattingRuntimeFolder = "matting-runtime";
inline constexpr std::string_view kManifestFile = "engines.json";

struct MattingModel {
  std::string id;
  std::string name;
  std::vector<std::string> files;
  std::optional<std::string> disk_dir;  // a folder path by itself, not under the runtime folder
  static constexpr std::string_view record_name = "MattingModel";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &MattingModel::id), core::field("name", &MattingModel::name),
                      core::defaulted("files", &MattingModel::files), core::field("diskDir", &MattingModel::disk_dir)};
  }
};

struct MattingEngine {
  std::string id;
  std::string name;
  std::string command;            // the program, relative to the runtime folder
  std::vector<std::string> args;  // template with {input} {output} {model} {provider}
  std::vector<MattingModel> models;
  std::string notes;
  static constexpr std::string_view record_name = "MattingEngine";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &MattingEngine::id),
                      core::field("name", &MattingEngine::name),
                      core::field("command", &MattingEngine::command),
                      core::field("args", &MattingEngine::args),
                      core::defaulted("models", &MattingEngine::models),
                      core::defaulted("notes", &MattingEngine::notes)};
  }
};

struct MattingManifest {
  std::vector<MattingEngine> engines;
  static constexpr std::string_view record_name = "MattingManifest";
  static constexpr auto fields() { return std::tuple{core::defaulted("engines", &MattingManifest::engines)}; }
};

struct ModelStatus {
  std::string id;
  std::string name;
  bool installed = false;
  std::uint64_t bytes = 0;
  std::vector<std::string> missing;
  std::string dir;
  static constexpr std::string_view record_name = "ModelStatus";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &ModelStatus::id),
                      core::field("name", &ModelStatus::name),
                      core::field("installed", &ModelStatus::installed),
                      core::field("bytes", &ModelStatus::bytes),
                      core::field("missing", &ModelStatus::missing),
                      core::field("dir", &ModelStatus::dir)};
  }
};

struct MattingRequest {
  std::optional<std::string> input;  // a path of an image file
  std::optional<std::string> input_base64;
  std::optional<std::string> input_mime;
  std::string engine_id;
  std::optional<std::string> model;
  std::optional<std::string> provider;
  static constexpr std::string_view record_name = "MattingRequest";
  static constexpr auto fields() {
    return std::tuple{core::field("input", &MattingRequest::input),
                      core::field("inputBase64", &MattingRequest::input_base64),
                      core::field("inputMime", &MattingRequest::input_mime),
                      core::field("engineId", &MattingRequest::engine_id),
                      core::field("model", &MattingRequest::model),
                      core::field("provider", &MattingRequest::provider)};
  }
};

struct MattingResult {
  std::string mime_type = "image/png";
  std::string base64;
  std::string engine;
  std::string model;
  std::uint64_t elapsed_ms = 0;
  static constexpr std::string_view record_name = "MattingResult";
  static constexpr auto fields() {
    return std::tuple{core::field("mimeType", &MattingResult::mime_type), core::field("base64", &MattingResult::base64),
                      core::field("engine", &MattingResult::engine), core::field("model", &MattingResult::model),
                      core::field("elapsedMs", &MattingResult::elapsed_ms)};
  }
};

// "matting-runtime" beside the program, when it is a folder and not a link.
std::optional<std::filesystem::path> find_runtime_dir(const ToolsEnv& env);

// Reads <runtime>/engines.json; the error is the command's text for a file that
// cannot be read (or is not UTF-8) or does not parse.
std::expected<MattingManifest, std::string> load_matting_manifest(const std::filesystem::path& runtime);

// The folders that may hold a model's files, in the order they are tried.
std::vector<std::filesystem::path> model_dir_candidates(const std::filesystem::path& runtime,
                                                        const MattingEngine& engine, const MattingModel& model);

// The engines of the manifest; empty when there is none or it cannot be read.
std::vector<MattingEngine> matting_engines(const ToolsEnv& env);
// One entry per model of every engine, in manifest order.
std::vector<ModelStatus> matting_model_status(const ToolsEnv& env);

// Runs an engine on one image; the error is the text the page shows.
std::expected<MattingResult, std::string> matting_image(const ToolsEnv& env, const MattingRequest& request);

}  // namespace tools
