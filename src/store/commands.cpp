// Argument reading and replies of the store's commands; the work is in the
// routines of history_commands.h, migration.h and settings.h.
#include "store/commands.h"

#include <exception>

#include "core/files.h"
#include "core/text.h"
#include "store/history_commands.h"
#include "store/migration.h"
#include "store/settings.h"

namespace store {

namespace {

constexpr std::string_view kReadImageTaskFailedText = "读取图片任务失败";

StoreDirs store_dirs(const app::CallContext& ctx) { return {ctx.services.config_dir, platform::executable_dir()}; }

app::Reply answer(const Outcome& outcome) { return outcome ? app::Reply::null() : app::Reply::error(outcome.error()); }

template <class T>
app::Reply answer_optional(const std::expected<std::optional<T>, std::string>& outcome) {
  if (!outcome) return app::Reply::error(outcome.error());
  return app::Reply::value(*outcome);
}

}  // namespace

namespace cmd {

app::Reply settings_load(app::CallContext& ctx) {
  const StoreDirs dirs = store_dirs(ctx);
  const SettingsPrefs prefs = load_settings(dirs.config_dir);
  auto default_root = default_history_dir(dirs.executable_dir);
  // The stored folder may hold bytes that are not UTF-8; the page gets a text.
  std::optional<std::string> history_dir;
  if (prefs.history_dir) history_dir = core::lossy_utf8(*prefs.history_dir);
  return app::Reply::value(SettingsReply{prefs.base_url, prefs.model, prefs.aspect_ratio, prefs.image_size,
                                         prefs.ref_quality, prefs.theme, prefs.custom_max_edge, prefs.custom_jpeg_q,
                                         prefs.custom_keep_alpha, std::move(history_dir),
                                         default_root ? core::path_text(*default_root) : std::string()});
}

app::Reply settings_save_prefs(app::CallContext& ctx) {
  QUILLARO_ARG(prefs, ctx.args.record<SettingsPrefs>("prefs"));
  const StoreDirs dirs = store_dirs(ctx);
  const SettingsPrefs stored = load_settings(dirs.config_dir);
  // The key is kept by the page only; the history folder changes only by its own commands.
  prefs.api_key.reset();
  prefs.api_key_enc.reset();
  prefs.api_key_per_use_enc.reset();
  prefs.history_dir = stored.history_dir;
  return answer(write_settings_file(dirs.config_dir, prefs));
}

app::Reply history_recent(app::CallContext& ctx) {
  QUILLARO_ARG(limit, ctx.args.integer<std::uint64_t>("limit"));
  const StoreDirs dirs = store_dirs(ctx);
  auto listed = ctx.pools.blocking.run([&] { return list_recent_history(dirs, limit); });
  return app::Reply::json(listed ? std::move(*listed) : "[]");  // a failed listing is no entries
}

app::Reply history_load(app::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  return app::Reply::json(store::history_load(store_dirs(ctx), feature));
}

app::Reply history_read_image(app::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  QUILLARO_ARG(file_name, ctx.args.text("fileName"));
  const StoreDirs dirs = store_dirs(ctx);
  auto image = ctx.pools.blocking.run([&] { return read_history_image_file(dirs, feature, file_name); });
  if (!image) return app::Reply::error(kReadImageTaskFailedText);
  return *image ? app::Reply::value(**image) : app::Reply::error(image->error());
}

app::Reply history_save(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<SaveHistoryRequest>("request"));
  return answer(store::history_save(store_dirs(ctx), ctx.state.history_lock, request));
}

app::Reply history_delete(app::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  QUILLARO_ARG(request, ctx.args.record<DeleteHistoryRequest>("request"));
  return answer(store::history_delete(store_dirs(ctx), ctx.state.history_lock, feature, request));
}

app::Reply history_update_image(app::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  QUILLARO_ARG(request, ctx.args.record<UpdateHistoryImageRequest>("request"));
  return answer(store::history_update_image(store_dirs(ctx), ctx.state.history_lock, feature, request));
}

app::Reply history_move(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<MoveHistoryRequest>("request"));
  return answer(store::history_move(store_dirs(ctx), ctx.state.history_lock, request));
}

app::Reply history_batch_download(app::CallContext& ctx) {
  QUILLARO_ARG(items, ctx.args.record<std::vector<BatchItem>>("items"));
  return answer_optional(store::history_batch_download(store_dirs(ctx), ctx.services.dialogs, items));
}

app::Reply choose_history_dir(app::CallContext& ctx) {
  return answer_optional(store::choose_history_dir(store_dirs(ctx), ctx.services.dialogs, ctx.state.history_lock));
}

app::Reply reset_history_dir(app::CallContext& ctx) {
  auto change = store::reset_history_dir(store_dirs(ctx), ctx.state.history_lock);
  return change ? app::Reply::value(*change) : app::Reply::error(change.error());
}

}  // namespace cmd

}  // namespace store
