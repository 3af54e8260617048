/*
 * Runs an external upscaler once per call: the decoded picture goes into a private folder, the
 * program writes a PNG beside it, and that PNG comes back as base64. The child's handle sits in
 * one shared slot of the application state, and the running call keeps looking at that slot, so
 * taking the handle out is what cancels a run. A new run clears the slot the same way before it
 * starts. Trouble in preparing, starting, waiting or reading is returned as an error, while a
 * cancelled or failed run is a result with `ok` false.
 */
#include "tools/upscale.h"

#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/child_process.h"
#include "core/files.h"
#include "core/image_types.h"
#include "core/text.h"

namespace tools {
namespace fs = std::filesystem;

namespace {

using Handle = std::shared_ptr<core::ChildProcess>;

// Keeps the failure message short; the end of the log is kept and the start dropped.
constexpr std::size_t kLogTailScalars = 1200;
// Only fills the netScale field of the diagnostics when the request names no scale; the program is
// started with "-s 4" either way.
constexpr std::uint32_t kDefaultNetScale = 2;

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

// Takes the slot's handle out; with `only` set, only when it is that handle.
Handle take(command::AppState& state, const Handle& only = nullptr) {
  return state.upscale_process.with([&](Handle& slot) {
    // A run that ends late must not pull out the handle of a later run, so on a mismatch the slot
    // stays as it is.
    if (only && slot != only) return Handle{};
    return std::exchange(slot, nullptr);
  });
}

// Both results are dropped because the process may have exited by itself already; the wait keeps
// the caller from going on while it is still shutting down.
void end_process(const Handle& child) {
  if (!child) return;
  (void)child->kill();
  (void)child->wait();
}

// An unreadable or non-UTF-8 log gives an empty tail, so the failure message is still built, just
// without it. Trimming follows the cut, so the tail can be shorter than the limit.
std::string log_tail(const fs::path& log) {
  auto text = core::read_whole_file(log);
  if (!text || !core::is_valid_utf8(*text)) return {};
  return std::string(core::trim_unicode(core::last_scalars(*text, kLogTailScalars)));
}

}  // namespace

std::string_view upscale_model(const std::optional<std::string>& requested) {
  // Blanks around the name are forgiven, but the constant is returned and not the caller's text,
  // so only the two known names ever reach the model paths.
  if (requested && core::trim_unicode(*requested) == kAnimeModel) return kAnimeModel;
  return kPhotoModel;
}

std::string_view upscale_input_extension(std::string_view mime_type) {
  // PNG and WebP by name, case-sensitive; anything else goes in as JPEG.
  constexpr std::array<const core::ImageType*, 2> kNamed{&core::kPng, &core::kWebp};
  const core::ImageType* type = core::type_named_in(mime_type, kNamed);
  return type ? type->extension : core::kJpeg.extension;
}

std::string exit_status_text(std::int32_t code) {
  const auto bits = static_cast<std::uint32_t>(code);
  // The unsigned copy matters for the hex form: -1 prints as 0xffffffff, where the signed value
  // would print as 0x-1.
  if (bits & 0x80000000u) return fmt::format("exit code: 0x{:x}", bits);
  return fmt::format("exit code: {}", code);
}

std::expected<UpscaleResult, std::string> upscale_image(command::AppState& state, const ToolsEnv& env,
                                                        const UpscaleRequest& request) {
  // Taken before any work, so the time limit and the reported duration also cover ending an
  // earlier run and decoding the picture.
  const auto started = env.now();
  const fs::path runtime = env.resource_dir / kUpscaleRuntimeFolder;
  const fs::path program = runtime / kUpscalerProgram;
  // The runtime folder counts only with the program in it, so the program is there from here on.
  if (env.resource_dir.empty() || !entry_exists(program)) {
    return std::unexpected(std::string("未找到超分运行组件（upscale-runtime），请重装本版本"));
  }
  const fs::path models = runtime / "models";
  const std::string_view model = upscale_model(request.model);
  const fs::path param = models / fmt::format("{}.param", model);
  const fs::path bin = models / fmt::format("{}.bin", model);
  const std::uint32_t net_scale = request.out_scale.value_or(kDefaultNetScale);
  if (!entry_exists(param) || !entry_exists(bin)) {
    return std::unexpected(fmt::format(
        "缺少超分模型文件（{} / {}）：若使用的是动漫模型，请确认已随本版本安装；也可切换回「写实 / 照片」模型重试",
        core::path_text(param), core::path_text(bin)));
  }

  // A request refused above leaves a running upscale alone; from here on the earlier run is ended,
  // even if this one then fails, for example on bad base64.
  end_process(take(state));
  // The temporary folder itself may be missing; the run's own folder never exists yet.
  std::error_code ec;
  // The error code is ignored here because a folder that is still missing makes the next call fail
  // with its own text.
  fs::create_directories(env.temp_dir, ec);
  auto temp = RunFolder::create(env.temp_dir, "kestrav-upscale-");
  if (!temp) return std::unexpected(fmt::format("创建临时目录失败: {}", temp.error()));
  const fs::path input = temp->path() / fmt::format("input.{}", upscale_input_extension(request.mime_type));
  const fs::path output = temp->path() / "output.png";
  const fs::path log = temp->path() / "stderr.txt";

  auto bytes = core::decode_base64_or_error(request.base64);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write_new_private_file(input, *bytes); !written) {
    return std::unexpected(fmt::format("写入输入图片失败: {}", written.error()));
  }
  // Clearing alone keeps the capacity; shrinking asks for the memory back before a run that may
  // last minutes.
  bytes->clear();
  bytes->shrink_to_fit();
  if (auto created = write_new_private_file(log, {}); !created) {
    return std::unexpected(fmt::format("创建日志失败: {}", created.error()));
  }

  core::SpawnRequest spawn{program,
                           {"-i", input.string(), "-o", output.string()},
                           runtime,
                           core::Redirect::null_device(),
                           core::Redirect::file(log)};
  // The optional is tested, not the number, so GPU 0 is passed on; without a value the flag is
  // left out.
  if (request.gpu) spawn.args.insert(spawn.args.end(), {"-g", std::to_string(*request.gpu)});
  spawn.args.insert(spawn.args.end(), {"-n", std::string(model), "-s", "4"});
  if (request.tile) spawn.args.insert(spawn.args.end(), {"-t", std::to_string(*request.tile)});
  spawn.args.insert(spawn.args.end(), {"-m", models.string(), "-f", "png"});
  auto spawned = core::ChildProcess::spawn(spawn);
  if (!spawned) return std::unexpected(fmt::format("启动超分进程失败: {}", spawned.error()));
  const Handle child = *spawned;
  state.upscale_process.with([&](Handle& slot) { slot = child; });

  // Watch our own handle: once the slot no longer holds it, cancel_upscale or a
  // later run has taken it (a later run ends our process before starting its own).
  bool cancelled = false;
  for (;;) {
    // Compares handles instead of testing for an empty slot, since a later run may have put its
    // own handle there.
    if (!state.upscale_process.with([&](const Handle& slot) { return slot == child; })) {
      cancelled = true;
      break;
    }
    auto status = child->try_wait();
    // A failed look leaves the loop too, and the wait further down then reports the error.
    if (!status || *status) break;
    if (env.now() - started > kUpscaleTimeLimit) {
      cancelled = true;
      break;
    }
    // Sleeps until the next look, waking early when the process ends (or is killed).
    child->wait_for(kUpscaleWatchInterval);
  }

  // Everything needed from the run's folder must be read before this is called, because the folder
  // goes first; the duration therefore includes the clean-up.
  auto finish = [&](bool ok, bool was_cancelled, std::string base64, std::optional<std::string> error) {
    temp->remove();
    return UpscaleResult{
        ok, was_cancelled, "image/png", std::move(base64), elapsed_ms(started, env.now()), std::move(error)};
  };
  if (cancelled) {
    // After a time-out the slot still holds our handle and is emptied here; after a cancel this
    // changes nothing.
    take(state, child);
    // Our own process is ended here whoever took the handle, so none outlives its answer.
    end_process(child);
    return finish(false, true, {}, std::string(kUpscaleCancelledText));
  }
  // A cancel can kill the process between two looks at the slot, and the loop then sees only an
  // ended process. The missing handle tells that case from a failure of the program itself.
  if (!take(state, child)) return finish(false, true, {}, std::string(kUpscaleInterruptedText));
  auto code = child->wait();
  if (!code) return std::unexpected(fmt::format("等待超分进程失败: {}", code.error()));
  // Exit code 0 without an output file counts as a failure and is reported below with exit=0.
  if (*code == 0 && entry_exists(output)) {
    auto png = core::read_whole_file(output);
    if (!png) return std::unexpected(fmt::format("读取超分结果失败: {}", png.error()));
    return finish(true, false, core::encode_base64(*png), std::nullopt);
  }
  // The error-code overload keeps an unreadable current folder from throwing; the field is then
  // left empty.
  std::error_code cwd_error;
  const fs::path cwd = fs::current_path(cwd_error);
  const std::string diagnostics = fmt::format(
      "dir={} | exe={} param={} bin={} | model={} netScale=x{} | cwd={} | input={}", core::path_text(runtime),
      bool_text(entry_exists(program)), bool_text(entry_exists(param)), bool_text(entry_exists(bin)), model, net_scale,
      cwd_error ? std::string() : core::path_text(cwd), core::path_text(input));
  std::string message =
      fmt::format("超分失败（exit={}）。[诊断] {}\n{}", exit_status_text(*code), diagnostics, log_tail(log));
  return finish(false, false, {}, std::move(message));
}

void cancel_upscale(command::AppState& state) { end_process(take(state)); }

// The slot is emptied before the kill, so the watching run finds its handle gone and answers as
// cancelled, not as failed.
Handle stop_upscale(command::AppState& state) {
  Handle child = take(state);
  if (child) (void)child->kill();  // a failure to kill shows in the wait
  return child;
}

void reap(const Handle& child) {
  if (child) (void)child->wait();
}

}  // namespace tools
