/*
 * Runs a local background-removal engine on one image, and reports which engines and model files
 * are on disk. The listings and the run read engines.json afresh each time, so an edit to the
 * manifest takes effect on the next call. A run settles engine, model and input first, then makes
 * its own temp folder, fills the engine's argument template, waits for the process and reads back
 * the picture it wrote. The status listing and the run share one order of candidate folders, so
 * both find a model's file in the same place.
 */
#include "tools/matting.h"

#include <algorithm>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/child_process.h"
#include "core/files.h"
#include "core/image_types.h"
#include "core/text.h"

namespace tools {
namespace fs = std::filesystem;

namespace {

// Enough of standard error for its last 600 characters, whatever their encoding.
constexpr std::size_t kStderrKeptBytes = 64 * 1024;
// Counted after decoding: 600 characters take at most 2400 bytes of valid UTF-8, well within the
// bytes kept.
constexpr std::size_t kStderrTailScalars = 600;

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode(s)); }

// Holds views only, so the strings behind them must outlive the filling of the template.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// Fills the placeholders of one template entry in a single pass: a value that
// itself holds a placeholder (a file named "{model}.png") is passed as it is.
std::string fill_template(std::string_view entry, std::span<const Placeholder> placeholders) {
  std::string out;
  for (std::size_t at = 0; at < entry.size();) {
    // Tests each position against the table. With {input} set to "/a.png", "--in={input}" becomes
    // "--in=/a.png", while an unknown name such as "{size}" matches nothing and is copied
    // character by character.
    const auto hit = std::find_if(placeholders.begin(), placeholders.end(),
                                  [&](const Placeholder& p) { return entry.substr(at).starts_with(p.name); });
    if (hit == placeholders.end()) {
      out.push_back(entry[at++]);
      continue;
    }
    out.append(hit->value);
    at += hit->name.size();
  }
  return out;
}

std::string_view input_extension(const std::optional<std::string>& mime) {
  // Named exactly; anything else goes to the engine as PNG.
  constexpr std::array<const core::ImageType*, 3> kNamed{&core::kJpeg, &core::kWebp, &core::kBmp};
  const core::ImageType* type = mime ? core::type_with_mime(*mime, kNamed) : nullptr;
  return type ? type->extension : core::kPng.extension;
}

// The match is exact and case-sensitive: an absent provider, or "GPU" in capitals, gives "cpu".
std::string_view provider_argument(const std::optional<std::string>& provider) {
  if (provider == "directml" || provider == "gpu" || provider == "dml") return "dml";
  return "cpu";
}

// The model argument: a model id that names files becomes the path of its first file.
std::string model_argument(const fs::path& runtime, const MattingEngine& engine, const std::string& model_value) {
  // A value ending in .onnx, in any letter case, is taken as a file name already and passed on as
  // it stands, as is an empty one.
  if (model_value.empty() || core::ascii_lower(model_value).ends_with(".onnx")) return model_value;
  const auto model = std::find_if(engine.models.begin(), engine.models.end(),
                                  [&](const MattingModel& m) { return m.id == model_value; });
  if (model == engine.models.end() || model->files.empty()) return model_value;
  for (const auto& dir : model_dir_candidates(runtime, engine, *model)) {
    const fs::path file = dir / model->files.front();
    if (regular_file_exists(file)) return file.string();
  }
  // An id that is not in the manifest, lists no files or has its first file nowhere on disk goes
  // to the engine unchanged, which may know it by name.
  return model_value;
}

}  // namespace

std::optional<fs::path> find_runtime_dir(const ToolsEnv& env) {
  // Joined to an empty base, the folder name would be a relative path and be looked up in the
  // current working folder.
  if (env.resource_dir.empty()) return std::nullopt;
  const fs::path dir = env.resource_dir / kMattingRuntimeFolder;
  std::error_code ec;
  // symlink_status looks at the entry itself, where status would follow a link. A failed lookup
  // does not report a directory either, so it also ends here.
  if (fs::symlink_status(dir, ec).type() != fs::file_type::directory) return std::nullopt;
  return dir;
}

std::expected<MattingManifest, std::string> load_matting_manifest(const fs::path& runtime) {
  auto text = core::read_whole_file(runtime / kManifestFile);
  if (!text) return std::unexpected(fmt::format("读取 engines.json 失败: {}", text.error()));
  // Checked before parsing, so that a wrong encoding is reported as a read failure and not as a
  // format error.
  if (!core::is_valid_utf8(*text)) {
    return std::unexpected(std::string("读取 engines.json 失败: stream did not contain valid UTF-8"));
  }
  auto manifest = core::read_json_text<MattingManifest>(*text);
  if (!manifest) return std::unexpected(fmt::format("engines.json 格式错误: {}", manifest.error()));
  return manifest;
}

std::vector<fs::path> model_dir_candidates(const fs::path& runtime, const MattingEngine& engine,
                                           const MattingModel& model) {
  std::vector<fs::path> candidates;
  auto add = [&](fs::path p) {
    // Drops a folder equal to the one just before it: command "rembg/run" with id "rembg" adds
    // runtime/rembg once. Repeats further apart stay and cost only a second lookup.
    if (candidates.empty() || candidates.back() != p) candidates.push_back(std::move(p));
  };
  if (model.disk_dir) {
    const std::string disk_dir = trimmed(*model.disk_dir);
    if (!disk_dir.empty()) add(disk_dir);
  }
  // Added unconditionally, so the list is never empty; matting_model_status relies on this when it
  // takes the front.
  add(runtime);
  const fs::path command_folder = fs::path(engine.command).parent_path();
  if (!command_folder.empty()) add(runtime / command_folder);
  const std::string id = trimmed(engine.id);
  if (!id.empty()) add(runtime / id);
  return candidates;
}

std::vector<MattingEngine> matting_engines(const ToolsEnv& env) {
  const auto runtime = find_runtime_dir(env);
  if (!runtime) return {};
  auto manifest = load_matting_manifest(*runtime);
  if (!manifest) return {};
  return std::move(manifest->engines);
}

std::vector<ModelStatus> matting_model_status(const ToolsEnv& env) {
  const auto runtime = find_runtime_dir(env);
  if (!runtime) return {};
  const auto manifest = load_matting_manifest(*runtime);
  if (!manifest) return {};
  std::vector<ModelStatus> statuses;
  for (const auto& engine : manifest->engines) {
    for (const auto& model : engine.models) {
      const auto candidates = model_dir_candidates(*runtime, engine, model);
      ModelStatus status{model.id, model.name, false, 0, {}, {}};
      std::optional<fs::path> first_found_dir;
      for (const auto& file : model.files) {
        // Each file is searched for by itself, so one model's files may be spread over several
        // candidate folders.
        const auto dir = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const fs::path& d) { return regular_file_exists(d / file); });
        if (dir == candidates.end()) {
          status.missing.push_back(file);
          continue;
        }
        const fs::path found = *dir / file;
        // The parent of the file and not the candidate: a file listed as "sub/a.onnx" reports the
        // folder "sub" inside it.
        if (!first_found_dir) first_found_dir = found.parent_path();
        std::error_code ec;
        const auto size = fs::file_size(found, ec);
        // A file whose size cannot be read still counts as present and adds nothing to the total.
        if (!ec) status.bytes += size;
      }
      // A model that lists no files has nothing missing and so counts as installed.
      status.installed = status.missing.empty();
      // With no file found, this names the first place searched: the model's own disk folder if it
      // gives one, else the runtime folder.
      status.dir = core::path_text(first_found_dir ? *first_found_dir : candidates.front());
      statuses.push_back(std::move(status));
    }
  }
  return statuses;
}

std::expected<MattingResult, std::string> matting_image(const ToolsEnv& env, const MattingRequest& request) {
  const auto started = env.now();
  const auto runtime = find_runtime_dir(env);
  if (!runtime) {
    return std::unexpected(std::string("未找到抠图运行组件（matting-runtime），请按 docs/本地抠图-引擎说明.md 放置"));
  }
  auto manifest = load_matting_manifest(*runtime);
  if (!manifest) return std::unexpected(manifest.error());
  const auto engine = std::find_if(manifest->engines.begin(), manifest->engines.end(),
                                   [&](const MattingEngine& e) { return e.id == request.engine_id; });
  if (engine == manifest->engines.end()) {
    return std::unexpected(fmt::format("没有名为 {} 的抠图引擎", request.engine_id));
  }
  // Only an absent model falls back to the engine's first; an empty string from the page stays
  // empty. An engine without models gets an empty argument.
  const std::string model_value = request.model             ? *request.model
                                  : !engine->models.empty() ? engine->models.front().id
                                                            : std::string();
  const std::string model_arg = model_argument(*runtime, *engine, model_value);

  std::string input_path;
  std::optional<std::string> input_bytes;
  // A path wins over inline data, and one of blanks alone counts as absent. The trimming is only
  // for this test: the path is passed on as given.
  if (request.input && !trimmed(*request.input).empty()) {
    input_path = *request.input;
  } else if (request.input_base64) {
    auto bytes = core::decode_base64_or_error(*request.input_base64);
    if (!bytes) return std::unexpected(bytes.error());
    // Decoded before the run folder is made, so that bad base64 ends the call with nothing written
    // to disk.
    input_bytes = std::move(*bytes);
  } else {
    return std::unexpected(std::string("没有输入图片"));
  }

  // The input written here and the engine's output live in the run's own folder,
  // which goes with everything the engine left in it.
  auto temp = RunFolder::create(env.temp_dir, "kestrav-matting-");
  if (!temp) return std::unexpected(fmt::format("写入临时图片失败: {}", temp.error()));
  if (input_bytes) {
    const fs::path file =
        temp->path() / fmt::format("kestrav-matting-in-{}.{}", claim_time_stamp(), input_extension(request.input_mime));
    if (auto written = write_new_private_file(file, *input_bytes); !written) {
      return std::unexpected(fmt::format("写入临时图片失败: {}", written.error()));
    }
    input_path = file.string();
  }
  // Only a name so far. The file is not created here, so its existence after the run shows that
  // the engine wrote it.
  const fs::path output = temp->path() / fmt::format("kestrav-matting-{}.png", claim_time_stamp());
  const fs::path program = *runtime / engine->command;
  if (!entry_exists(program)) return std::unexpected(fmt::format("找不到引擎程序：{}", core::path_text(program)));

  // The engine starts in its program's own folder, so relative paths in its arguments resolve
  // there and not in this program's working folder.
  core::SpawnRequest spawn{program, {}, program.parent_path(), core::Redirect::pipe(), core::Redirect::pipe()};
  // Kept in a named variable because the placeholder table only views it; a temporary string would
  // be gone before the templates are filled.
  const std::string output_path = output.string();
  const Placeholder placeholders[] = {{"{input}", input_path},
                                      {"{output}", output_path},
                                      {"{model}", model_arg},
                                      {"{provider}", provider_argument(request.provider)}};
  // One template entry makes exactly one argument, so a path with spaces is not split.
  for (const auto& entry : engine->args) spawn.args.push_back(fill_template(entry, placeholders));
  auto child = core::ChildProcess::spawn(spawn);
  if (!child) return std::unexpected(fmt::format("启动抠图引擎失败: {}", child.error()));
  auto finished = (*child)->collect(kStderrKeptBytes);
  if (!finished) return std::unexpected(fmt::format("启动抠图引擎失败: {}", finished.error()));
  // The exit code is judged before the output, so a picture left by a failed engine is not used.
  if (finished->exit_code != 0) {
    // Decoding comes before the cut, so the cut cannot fall inside a multi-byte character.
    const std::string complaint = core::last_scalars(core::lossy_utf8(finished->err), kStderrTailScalars);
    return std::unexpected(fmt::format("抠图引擎返回失败（{}）：{}", finished->exit_code, trimmed(complaint)));
  }
  if (!entry_exists(output)) {
    return std::unexpected(std::string("抠图引擎没有输出图片（检查引擎参数里的 {output} 是否被正确使用）"));
  }
  auto png = core::read_whole_file(output);
  if (!png) return std::unexpected(fmt::format("读取抠图结果失败: {}", png.error()));
  // Reports the model as chosen, not the file path it may have been turned into. The time covers
  // the whole call, manifest reading and decoding included.
  return MattingResult{"image/png", core::encode_base64(*png), engine->name, model_value,
                       elapsed_ms(started, env.now())};
}

}  // namespace tools
