/*
 * Checks the document, asks the user for a file name and creates that file, refusing to replace an
 * existing one. A bad document is refused before the dialog opens, and a failure becomes an error
 * reply, while a cancelled dialog answers null.
 */
#include "canvas_document/canvas_document.h"

#include <fmt/format.h>

#include "canvas_document/document_check.h"
#include "core/file_names.h"
#include "core/files.h"
#include "core/files_exclusive.h"
#include "core/text.h"

namespace canvas_document {
namespace {

// With 241 bytes left for the stem (255 less the dot and 13 for the extension), 70 three-byte
// characters take 210 and fit, while 70 four-byte ones would need 280, so there the byte limit
// applies first.
constexpr std::size_t kMaxStemChars = 70;
// The proposed name, stem and extension, must fit in a 255-byte file name.
constexpr std::size_t kMaxStemBytes = 255 - 1 - kExtension.size();

}  // namespace

std::string canvas_stem(std::string_view suggested_name) {
  // Trimming comes after the cut, since cutting may leave a space at the end.
  std::string stem(core::trim_unicode(core::drop_unsafe_name_chars(suggested_name, kMaxStemChars, kMaxStemBytes)));
  return stem.empty() ? std::string("画布") : stem;
}

command::Reply canvas_save_document_command(command::CallContext& ctx) {
  // Read in place: the document may be 90 MiB, and the call's payload outlives this.
  QUILLARO_ARG(document, ctx.args.text_view("document"));
  QUILLARO_ARG(suggested_name, ctx.args.text("suggestedName"));
  if (auto checked = check_canvas_document(document); !checked) return command::Reply::error(checked.error());

  const auto chosen = ctx.services.dialogs.save_file({
      .title = "另存画布工程副本",
      .default_name = fmt::format("{}.{}", canvas_stem(suggested_name), kExtension),
      .filters = {{"画布工程", {std::string(kExtension)}}},
      .directory = std::nullopt,
  });
  if (!chosen) return command::Reply::null();

  if (auto checked = check_canvas_document(document); !checked) return command::Reply::error(checked.error());
  auto written = core::write_new_file(*chosen, document);
  if (!written) {
    const auto& e = written.error();
    if (e.exists()) return command::Reply::error("文件已存在，请换一个名称，原工程未覆盖。");
    const char* format = e.step == core::NewFileError::Step::create ? "无法创建工程副本：{}" : "保存工程失败：{}";
    return command::Reply::error(fmt::format(fmt::runtime(format), core::system_error_text(e.code.value())));
  }
  return command::Reply::value(core::path_text(*chosen));
}

}  // namespace canvas_document
