// Turns the page's build folder into generated C++: one brotli stream per file in
// a blob that the assembler includes, a perfect hash over the paths, and the
// SHA-256 source expressions of the scripts for the content security policy.
//
//   embed_assets <dist folder> <output folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "app/asset_hash.h"
#include "core/base64.h"
#include "core/files.h"
#include "core/sha256.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/…"
  std::string bytes;
  std::string stored;
  std::size_t offset = 0;
};

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::fprintf(stderr, "embed_assets: brotli failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string source_expression(std::string_view bytes) {
  const std::string hex = core::sha256_hex(bytes);
  std::string digest;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return fmt::format("'sha256-{}'", core::encode_base64(digest));
}

// The bodies of the page's inline scripts (script elements without a src).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string::npos) {
    const auto tag_end = html.find('>', at);
    if (tag_end == std::string::npos) break;
    const auto close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    const std::string tag = html.substr(at, tag_end - at);
    if (tag.find(" src=") == std::string::npos && close > tag_end + 1)
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close;
  }
  return out;
}

std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <dist folder> <output folder>\n");
    return 2;
  }
  const fs::path dist = argv[1], out_dir = argv[2];
  std::vector<File> files;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    File f;
    f.path = fmt::format("/{}", fs::relative(e.path(), dist).generic_string());
    auto bytes = core::read_whole_file(e.path());
    if (!bytes) {
      // An asset that cannot be read must fail the build, not ship empty.
      std::fprintf(stderr, "embed_assets: %s: %s\n", e.path().c_str(), bytes.error().c_str());
      return 1;
    }
    f.bytes = std::move(*bytes);
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  std::string blob;
  for (auto& f : files) {
    f.stored = compress(f.bytes);
    f.offset = blob.size();
    blob += f.stored;
  }
  std::vector<std::string_view> paths;
  for (const auto& f : files) paths.push_back(f.path);
  const auto index = app::build_perfect_index(paths);
  if (!index) {
    std::fprintf(stderr, "embed_assets: no perfect hash found\n");
    return 1;
  }

  std::string cpp = "// Generated from the page's build folder; do not edit.\n#include \"app/assets.h\"\n\n";
  cpp += fmt::format(
      "__asm__(\".section .rodata\\n.balign 16\\n.global quillaro_asset_blob\\nquillaro_asset_blob:\\n"
      ".incbin \\\"{}\\\"\\n.byte 0\\n.previous\\n\");\n",
      (fs::absolute(out_dir) / "assets.bin").string());
  cpp += "extern \"C\" const char quillaro_asset_blob[];\n\nnamespace app {\nnamespace {\n\n";
  cpp += "const AssetEntry kEntries[] = {\n";
  for (const auto& f : files) {
    cpp += fmt::format("    {{{}, std::string_view(quillaro_asset_blob + {}, {}), {}}},\n", literal(f.path), f.offset,
                       f.stored.size(), f.bytes.size());
  }
  if (files.empty()) cpp += "    {},\n";
  cpp += "};\n\nconst std::uint32_t kDisplacements[] = {";
  for (auto d : index->displacements) cpp += fmt::format("{},", d);
  cpp += "};\n\nconst std::int32_t kSlots[] = {";
  for (auto s : index->slots) cpp += fmt::format("{},", s);
  cpp += "};\n\nconst std::string_view kScriptHashes[] = {\n";
  std::size_t scripts = 0;
  for (const auto& f : files) {
    if (f.path.ends_with(".js") || f.path.ends_with(".mjs")) {
      cpp += "    " + literal(source_expression(f.bytes)) + ",\n";
      ++scripts;
    }
  }
  cpp += "    {},\n};\n\n";
  std::string pages;
  std::size_t page_count = 0;
  for (const auto& f : files) {
    if (!f.path.ends_with(".html")) continue;
    const std::string name = fmt::format("kInline{}", page_count++);
    cpp += fmt::format("const std::string_view {}[] = {{\n", name);
    std::size_t n = 0;
    for (const auto& script : inline_scripts(f.bytes)) {
      cpp += "    " + literal(source_expression(script)) + ",\n";
      ++n;
    }
    cpp += "    {},\n};\n";
    pages += fmt::format("    {{{}, std::span<const std::string_view>({}, {})}},\n", literal(f.path), name, n);
  }
  cpp += "\nconst InlineHashes kInlineHashes[] = {\n" + pages + "    {},\n};\n\n";
  cpp += fmt::format(
      "const AssetTable kTable{{std::span<const AssetEntry>(kEntries, {}), kDisplacements, kSlots,\n"
      "                        std::span<const std::string_view>(kScriptHashes, {}),\n"
      "                        std::span<const InlineHashes>(kInlineHashes, {})}};\n\n",
      files.size(), scripts, page_count);
  cpp += "}  // namespace\n\nconst AssetTable& embedded_assets() { return kTable; }\n\n}  // namespace app\n";

  fs::create_directories(out_dir);
  for (auto [name, text] : {std::pair{"assets.bin", &blob}, std::pair{"assets.cpp", &cpp}}) {
    if (auto r = core::write_file_at(out_dir / name, *text); !r) {
      std::fprintf(stderr, "embed_assets: %s\n", r.error().c_str());
      return 1;
    }
  }
  return 0;
}
