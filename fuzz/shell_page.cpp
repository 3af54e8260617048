// What the page and the disk hand the shell: a request path answered from a small
// asset table, bytes sniffed for a content type, a URL against the opener's scope,
// and a window-state file, which must write back to what it read.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app/asset_hash.h"
#include "app/assets.h"
#include "app/permissions.h"
#include "app/window_state.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// The entries hold views into the two deques, whose push_back leaves earlier strings where they
// are; a growing vector would move them and break the views. The table's spans point into this
// object too, so it is built once as a static and not copied.
struct Table {
  std::deque<std::string> paths, stored;
  std::vector<app::AssetEntry> entries;
  app::PerfectIndex index;
  app::AssetTable table;

  Table() {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", "<!doctype html><style nonce=\"__QUILLARO_STYLE_NONCE__\"></style>"},
        {"/a.js", "export {};"},
        {"/docs/index.html", "<p>x</p>"},
        {"/logo.png", "\x89PNG\r\n\x1a\n"},
    };
    for (const auto& [path, bytes] : files) {
      // The buffer has room for the largest stream, and size goes in as that capacity and comes
      // back as the stream's length.
      std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
      out.resize(size);
      paths.push_back(path);
      stored.push_back(out);
      entries.push_back({paths.back(), stored.back(), bytes.size()});
    }
    // Four distinct paths give 8 slots and 4 buckets.
    index = *app::build_perfect_index(std::vector<std::string_view>(paths.begin(), paths.end()));
    // The spans are set only now because growth of the vectors would leave them dangling.
    table.entries = entries;
    table.displacements = index.displacements;
    table.slots = index.slots;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table assets;
  static const auto policy = app::content_security_policy();
  if (size == 0) return 0;
  // The first byte picks the case and the rest is its input, so a first byte of 6 runs case 2. The
  // return on empty data keeps both reads in range.
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      // The entry page answers every path that names no asset.
      auto served = app::serve_asset(assets.table, input, policy);
      require(served.has_value());
      if (served->content_type == "text/html") {
        require(served->policy.has_value());
        require(served->body.find(app::kStyleNoncePlaceholder) == std::string::npos);
      }
      break;
    }
    case 1:
      // The first half serves as path and the second as contents: 5 bytes split into 2 and 3.
      require(!app::asset_content_type(input.substr(0, input.size() / 2), input.substr(input.size() / 2)).empty());
      break;
    case 2: {
      const auto split = input.find('\0');
      const auto pattern = input.substr(0, split);
      // Without a NUL the whole input is the pattern and the text is empty.
      const auto text = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
      if (pattern.find('*') == std::string_view::npos) require(app::glob_match(pattern, text) == (pattern == text));
      (void)app::check_open_url(app::permission_table(), input);
      break;
    }
    case 3: {
      const auto states = app::parse_window_states(input);
      // States are compared, not text, as the input may be spelled differently from what is
      // written.
      require(app::parse_window_states(app::window_states_json(states)) == states);
      break;
    }
  }
  return 0;
}
