/*
 * Adapts the batch functions to the command table. Each handler unpacks its named arguments, calls
 * one batch function or desktop service, and turns the outcome into a reply. The argument names
 * and types read here must agree with the rows in the header.
 */
#include "batch/commands.h"

#include <system_error>

#include <fmt/format.h>

#include "batch/materialize.h"
#include "batch/scan.h"
#include "core/files.h"

namespace batch {
namespace fs = std::filesystem;

namespace {

// Passes the error text on unchanged, so messages from the batch functions reach the caller as
// they were written.
template <class T>
command::Reply answer(const std::expected<T, std::string>& result) {
  if (!result) return command::Reply::error(result.error());
  return command::Reply::value(*result);
}

}  // namespace

command::Reply batch_scan_command(command::CallContext& ctx) {
  QUILLARO_ARG(root, ctx.args.text("root"));
  QUILLARO_ARG(mode, ctx.args.optional_text("mode"));
  return answer(batch_scan(root, mode));
}

command::Reply batch_create_template_command(command::CallContext& ctx) {
  QUILLARO_ARG(root, ctx.args.text("root"));
  QUILLARO_ARG(mode, ctx.args.optional_text("mode"));
  return answer(batch_create_template(root, mode));
}

command::Reply batch_pick_folder_command(command::CallContext& ctx) {
  QUILLARO_ARG(title, ctx.args.text("title"));
  const auto chosen = ctx.services.dialogs.pick_folder({.title = title});
  // Cancelling is not an error: the page gets null and has to handle it.
  if (!chosen) return command::Reply::null();
  return command::Reply::value(core::path_text(*chosen));
}

command::Reply batch_open_dir_command(command::CallContext& ctx) {
  QUILLARO_ARG(path, ctx.args.text("path"));
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // A failed status query is reported like a missing folder, with the same message.
  if (ec || !fs::exists(status)) {
    return command::Reply::error("这个文件夹还不存在（先跑一批，或者点「更换」选一个已有的文件夹）");
  }
  // A path that names a file is shown in its folder, never opened: opening would
  // run whatever program the page names.
  const auto opened =
      fs::is_directory(status) ? ctx.services.desktop.open_folder(path) : ctx.services.desktop.reveal_item(path);
  if (!opened) return command::Reply::error(fmt::format("打开文件夹失败: {}", opened.error()));
  return command::Reply::null();
}

command::Reply batch_materialize_command(command::CallContext& ctx) {
  QUILLARO_ARG(root, ctx.args.text("root"));
  QUILLARO_ARG(folder, ctx.args.text("folder"));
  QUILLARO_ARG(mode, ctx.args.optional_text("mode"));
  QUILLARO_ARG(groups, ctx.args.record<std::vector<MaterializeGroup>>("groups"));
  QUILLARO_ARG(shared, ctx.args.record<std::vector<MaterializeFile>>("shared"));
  // Images get new numbered names, so repeating the call adds files instead of replacing them. A
  // failure partway leaves the files already written in place.
  return answer(batch_materialize(root, folder, mode, groups, shared));
}

command::Reply batch_save_output_command(command::CallContext& ctx) {
  QUILLARO_ARG(dir, ctx.args.text("dir"));
  QUILLARO_ARG(file_name, ctx.args.text("fileName"));
  QUILLARO_ARG(mime_type, ctx.args.text("mimeType"));
  QUILLARO_ARG(image_base64, ctx.args.text("imageBase64"));
  // Unlike the materialize command, this replaces an existing file of the same final name, so
  // saving again under one name keeps just the latest image.
  return answer(batch_save_output(dir, file_name, mime_type, image_base64));
}

}  // namespace batch
