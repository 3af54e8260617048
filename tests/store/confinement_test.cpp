// Whatever `feature`, `id` or `fileName` hold, no command reads, writes or removes
// a file outside the history root's feature folders or the chosen folder.
#include <algorithm>

#include "store_test_support.h"

namespace store_test {
namespace {

// Escapes quotes, backslashes and NUL characters, so a hostile name can be spliced into the
// arguments and still arrive unchanged as one JSON string.
std::string json_text(std::string_view s) { return core::json::write(core::json::Value::make_string(std::string(s))); }

struct Confinement : CommandFixture {
  // Bait at each place a stepping name could reach.
  const std::vector<fs::path> bait{tmp.path() / "x",
                                   tmp.path() / "x.png",
                                   root / "x",
                                   root / "x.png",
                                   root / "replace" / "x",
                                   root / "replace" / "x.png",
                                   root / "replace" / "history.json.png",
                                   tmp.path() / "b.png"};
  fs::path chosen = tmp.path() / "chosen";

  void SetUp() override {
    // The base set-up runs first, as the files below are written into the places it provides.
    CommandFixture::SetUp();
    for (const auto& b : bait) write_file(b, "bait");
    write_file(image("replace", "kept.png"), "kept");
    // A real record with a real image, so that moving `kept` to a hostile folder name gets past
    // the look-up and has something to carry.
    store::HistoryEntry e;
    e.id = "kept";
    e.file_name = "kept.png";
    ASSERT_TRUE(store::write_history_index(feature("replace"), {e}));
    fs::create_directories(chosen);
  }
};

TEST_F(Confinement, HostileNamesStayInsideTheHistory) {
  // The explicit lengths 4 and 10 keep the text behind the embedded NUL; built from a plain
  // literal, the first would end at "..". The name of 300 letters exceeds the 255 bytes Linux
  // allows for a file name.
  const std::string hostile[] = {"../x",
                                 "a/b",
                                 "a\\b",
                                 "C:x",
                                 "..",
                                 ".",
                                 "",
                                 std::string("..\0x", 4),
                                 std::string("x\0/../../x", 10),
                                 "../../x",
                                 std::string(300, 'n'),
                                 "/x"};
  for (const std::string& name : hostile) {
    const std::string n = json_text(name);
    const std::string png = json_text(name + ".png");
    // Each hostile name takes its turn as id, feature, file name and move target. Doubled braces
    // are fmt escapes for a single one; the `history_recent` text is not formatted and so has
    // plain braces.
    const std::vector<std::pair<const char*, std::string>> calls = {
        {"history_save", fmt::format(R"({{"request":{{"id":{},"prompt":"","model":"m","mimeType":"image/png",)"
                                     R"("imageBase64":"aGk=","refCount":0,"thumbBase64":"","feature":{}}}}})",
                                     n, n)},
        {"history_delete", fmt::format(R"({{"feature":{},"request":{{"id":{},"fileName":{}}}}})", n, n, n)},
        {"history_delete", fmt::format(R"({{"feature":"replace","request":{{"id":{},"fileName":{}}}}})", n, png)},
        {"history_update_image",
         fmt::format(R"({{"feature":"replace","request":{{"id":{},"mimeType":"image/png","imageBase64":"aGk=",)"
                     R"("thumbBase64":""}}}})",
                     n)},
        {"history_move", fmt::format(R"({{"request":{{"id":"kept","from":"replace","to":{}}}}})", n)},
        {"history_move", fmt::format(R"({{"request":{{"id":{},"from":{},"to":"replace"}}}})", n, n)},
        {"history_load", fmt::format(R"({{"feature":{}}})", n)},
        {"history_recent", R"({"limit":48})"},
    };
    // Taken anew for each name, so leftovers of earlier names count as the starting state and a
    // failure points at the name that caused it.
    const auto outside_before = snapshot(tmp.path());
    for (const auto& [command, args] : calls) {
      const Answer a = call(command, args);
      // Checked after every command, so that the message names the command that touched the bait.
      // It also covers bait inside `root/replace`, which the path rule further down would let
      // pass.
      for (const auto& b : bait) EXPECT_EQ(read_file(b), "bait") << command << " " << args;
      if (a.ok) {
        EXPECT_EQ(a.json.find("bait"), std::string::npos) << command;
      }
    }
    // Reading never answers a file outside `images`.
    for (const std::string& file : {name, name + ".png"}) {
      // Images are answered as base64, so a search for the plain word would miss them; the encoded
      // form is matched without its padding.
      const Answer r =
          call("history_read_image", fmt::format(R"({{"feature":"replace","fileName":{}}})", json_text(file)));
      EXPECT_EQ(r.json.find("YmFpdA"), std::string::npos) << "read bait through " << file;  // base64 of "bait"
    }
    dialogs.answer(chosen);
    // Names that lead to no image must be skipped: the command has to succeed even when nothing
    // can be copied.
    ASSERT_TRUE(call("history_batch_download",
                     fmt::format(R"({{"items":[{{"fileName":{}}},{{"fileName":{},"feature":{}}}]}})", n, png, n))
                    .ok);
    // Every change lies in a feature folder of the root or in the chosen folder.
    for (const auto& [path, content] : snapshot(tmp.path())) {
      auto it = outside_before.find(path);
      if (it != outside_before.end() && it->second == content) continue;
      const std::string p = path.string();
      // Paths are relative to the temporary folder. "root/replace/history.json" has two slashes
      // and is allowed, while "root/x" has one and lies loose in the root.
      const bool in_root = p.starts_with("root/") && std::ranges::count(p, '/') >= 2;
      EXPECT_TRUE(in_root || p.starts_with("config/")) << "changed outside: " << p << " by name " << n;
      if (p.starts_with("chosen/")) ADD_FAILURE() << "bait copied: " << p;
    }
    // The loop above walks the files that exist now and cannot notice a removed one, so the
    // earlier snapshot is walked as well.
    for (const auto& [path, content] : outside_before) {
      if (!fs::exists(tmp.path() / path)) {
        const std::string p = path.string();
        EXPECT_TRUE(p.starts_with("root/") && std::ranges::count(p, '/') >= 2) << "removed: " << p;
      }
    }
  }
}

}  // namespace
}  // namespace store_test
