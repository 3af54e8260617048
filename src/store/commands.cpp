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

// Built anew for each call. Either folder may be empty when unknown, and the store routines
// receive it as it is.
StoreDirs store_dirs(const command::CallContext& ctx) { return {ctx.services.config_dir, platform::executable_dir()}; }

command::Reply answer(const Changed& outcome) {
  return outcome ? command::Reply::null() : command::Reply::error(outcome.error());
}

// Keeps two outcomes apart: an error becomes an error reply, while an empty optional is a success,
// such as a folder dialog that was cancelled, and is passed on as a value.
template <class T>
command::Reply answer_optional(const std::expected<std::optional<T>, std::string>& outcome) {
  if (!outcome) return command::Reply::error(outcome.error());
  return command::Reply::value(*outcome);
}

}  // namespace

command::Reply settings_load_command(command::CallContext& ctx) {
  const StoreDirs dirs = store_dirs(ctx);
  const SettingsPrefs prefs = load_settings(dirs.config_dir);
  auto default_root = default_history_dir(dirs.executable_dir);
  // The stored folder may hold bytes that are not UTF-8; the page gets a text.
  std::optional<std::string> history_dir;
  // This text is for display only: settings_save_prefs_command ignores the folder the page sends,
  // so a replaced byte never gets back into the settings file.
  if (prefs.history_dir) history_dir = core::lossy_utf8(*prefs.history_dir);
  // The values are matched by position, so their order must follow SettingsReply's fields. The
  // stored key fields are left out of the reply, and an unknown default folder becomes an empty
  // text.
  return command::Reply::value(SettingsReply{prefs.base_url, prefs.model, prefs.aspect_ratio, prefs.image_size,
                                             prefs.ref_quality, prefs.theme, prefs.custom_max_edge, prefs.custom_jpeg_q,
                                             prefs.custom_keep_alpha, std::move(history_dir),
                                             default_root ? core::path_text(*default_root) : std::string()});
}

command::Reply settings_save_prefs_command(command::CallContext& ctx) {
  QUILLARO_ARG(prefs, ctx.args.record<SettingsPrefs>("prefs"));
  const StoreDirs dirs = store_dirs(ctx);
  const SettingsPrefs stored = load_settings(dirs.config_dir);
  // The key is kept by the page only; the history folder changes only by its own commands.
  prefs.api_key.reset();
  prefs.api_key_enc.reset();
  prefs.api_key_per_use_enc.reset();
  // The stored folder wins whatever the page sent. If /data/h is stored and the page sends none,
  // /data/h is written back; without this line saving a theme would lose it.
  prefs.history_dir = stored.history_dir;
  return answer(write_settings_file(dirs.config_dir, prefs));
}

command::Reply history_recent_command(command::CallContext& ctx) {
  QUILLARO_ARG(limit, ctx.args.integer<std::uint64_t>("limit"));
  const StoreDirs dirs = store_dirs(ctx);
  // The lambda borrows dirs and limit from this frame, which works because the result is waited
  // for here.
  auto listed = ctx.pools.blocking.run([&] { return list_recent_history(dirs, limit); });
  return command::Reply::json(listed ? std::move(*listed) : "[]");  // a failed listing is no entries
}

// The result of history_load is already JSON text and goes out as it stands; there is no error
// branch here.
command::Reply history_load_command(command::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  return command::Reply::json(store::history_load(store_dirs(ctx), feature));
}

command::Reply history_read_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  QUILLARO_ARG(file_name, ctx.args.text("fileName"));
  const StoreDirs dirs = store_dirs(ctx);
  auto image = ctx.pools.blocking.run([&] { return read_history_image_file(dirs, feature, file_name); });
  // Two layers can fail: the outer one is the pool's task, which gets the fixed text, and the
  // inner one is the read itself, which brings its own message.
  if (!image) return command::Reply::error(kReadImageTaskFailedText);
  return *image ? command::Reply::value(**image) : command::Reply::error(image->error());
}

// The commands that change the history or its folder all hand the same history_lock to their
// routine. Listing, loading, reading an image and batch download are not given it.
command::Reply history_save_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<SaveHistoryRequest>("request"));
  return answer(store::history_save(store_dirs(ctx), ctx.state.history_lock, request));
}

command::Reply history_delete_command(command::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  QUILLARO_ARG(request, ctx.args.record<DeleteHistoryRequest>("request"));
  return answer(store::history_delete(store_dirs(ctx), ctx.state.history_lock, feature, request));
}

command::Reply history_update_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(feature, ctx.args.text("feature"));
  QUILLARO_ARG(request, ctx.args.record<UpdateHistoryImageRequest>("request"));
  return answer(store::history_update_image(store_dirs(ctx), ctx.state.history_lock, feature, request));
}

command::Reply history_move_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<MoveHistoryRequest>("request"));
  return answer(store::history_move(store_dirs(ctx), ctx.state.history_lock, request));
}

// The count in the reply covers only files really copied: of three items with one missing on disk,
// it says 2. A failed copy ends the batch with an error, and the copies made before it stay.
command::Reply history_batch_download_command(command::CallContext& ctx) {
  QUILLARO_ARG(items, ctx.args.record<std::vector<BatchItem>>("items"));
  return answer_optional(store::history_batch_download(store_dirs(ctx), ctx.services.dialogs, items));
}

command::Reply choose_history_dir_command(command::CallContext& ctx) {
  return answer_optional(store::choose_history_dir(store_dirs(ctx), ctx.services.dialogs, ctx.state.history_lock));
}

// No dialog is involved, so there is no cancelled case: the reply is the change or the error.
command::Reply reset_history_dir_command(command::CallContext& ctx) {
  auto change = store::reset_history_dir(store_dirs(ctx), ctx.state.history_lock);
  return change ? command::Reply::value(*change) : command::Reply::error(change.error());
}

}  // namespace store
