/*
 * Exercises the two ways stored history gets moved: the start-up copy of an older flat index into
 * the root's `replace` folder, and the folder commands that point the root elsewhere and bring its
 * history along. Tests lay down history with put_flat, run an operation, then compare file trees
 * taken by snapshot or read the resulting index back. The rule behind most expectations is that a
 * target with an index of its own is left alone and the source is only read. Copying and saving
 * share the fixture's history_lock, so two tests run them on separate threads.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "store/history_commands.h"
#include "store/migration.h"
#include "store_test_support.h"

namespace store_test {
namespace {

using store::HistoryEntry;

// The result depends on `count` alone: 2 gives ids old-0 and old-1, times 0 and 1, and files
// old-0.png and old-1.png. A second call therefore describes the same entries as the first.
std::vector<HistoryEntry> flat_entries(std::size_t count) {
  std::vector<HistoryEntry> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].id = fmt::format("old-{}", i);
    out[i].ts_ms = i;
    out[i].file_name = out[i].id + ".png";
  }
  return out;
}

// A root in the older flat layout: an index and images directly in it.
void put_flat(const fs::path& folder, std::size_t count = 2) {
  // With one entry or more this text is longer than the two bytes that still count as an empty
  // index, so a folder filled here refuses a copy into it.
  write_file(folder / "history.json", store::history_index_text(flat_entries(count)));
  // The bytes name their entry, such as img-old-1 in old-1.png, so a test can tell a copied image
  // from one that was there before.
  for (const auto& e : flat_entries(count)) write_file(folder / "images" / e.file_name, "img-" + e.id);
}

struct Migration : StoreFixture {
  // The copy takes history_lock itself. A test that holds the lock has to call this from another
  // thread, or it would wait for itself.
  void start() { store::migrate_history_at_start(config, exe_dir, history_lock); }
};

TEST_F(Migration, TheFlatLayoutIsCopiedIntoReplaceOnce) {
  put_flat(root);
  // Taken before the copy, so it lists the index and the two images but nothing below `replace`.
  const auto source = snapshot(root);
  start();
  EXPECT_EQ(read_file(root / "replace" / "history.json"), read_file(root / "history.json"));
  EXPECT_EQ(read_file(root / "replace" / "images" / "old-1.png"), "img-old-1");
  for (const auto& [path, content] : source) EXPECT_EQ(read_file(root / path), content) << "source kept: " << path;

  // A second start copies nothing, even when the flat index changed meanwhile.
  const auto migrated = snapshot(root / "replace");
  // The source grows to three entries, so a second copy would show in the snapshot as old-2.png or
  // a longer index.
  put_flat(root, 3);
  start();
  EXPECT_EQ(snapshot(root / "replace"), migrated);
}

TEST_F(Migration, AnEmptiedReplaceIndexIsFilledAgainWithoutOverwritingImages) {
  put_flat(root);
  start();
  // An index of two bytes counts as empty, which makes this folder a target again although its
  // images are still there.
  write_file(root / "replace" / "history.json", "[]");
  // One image now differs from the source and the other is missing: the copy has to skip the first
  // and bring back the second.
  write_file(root / "replace" / "images" / "old-0.png", "edited since");
  fs::remove(root / "replace" / "images" / "old-1.png");
  start();
  EXPECT_EQ(store::read_history_index(root / "replace").size(), 2u);
  EXPECT_EQ(read_file(root / "replace" / "images" / "old-0.png"), "edited since");
  EXPECT_EQ(read_file(root / "replace" / "images" / "old-1.png"), "img-old-1");
}

TEST_F(Migration, ThePerUserHistoryFolderComesFirst) {
  // One entry here against three in the root lets the index size tell which source won, since
  // old-0.png exists in both. Once this copy has filled `replace`, the root's index meets a target
  // that is no longer empty.
  put_flat(config / "history", 1);
  put_flat(root, 3);
  start();
  EXPECT_EQ(store::read_history_index(root / "replace").size(), 1u) << "the root's own index came too late";
  EXPECT_TRUE(fs::exists(root / "replace" / "images" / "old-0.png"));
  EXPECT_TRUE(fs::exists(config / "history" / "history.json"));
}

TEST_F(Migration, WithoutASettingTheRootIsBesideTheExecutable) {
  // SetUp stored a history root; without the file the store falls back to the history folder
  // beside exe_dir.
  fs::remove(config / "settings.json");
  put_flat(exe_dir / "history");
  start();
  EXPECT_EQ(store::read_history_index(exe_dir / "history" / "replace").size(), 2u);
}

// The start-up copy waits for a history command that is changing an index, and
// then leaves the index that command wrote alone.
TEST_F(Migration, WaitsForARunningHistoryCommand) {
  put_flat(root, 50);
  // Has to be held before the thread starts, or the copy could finish first and the check below
  // would fail.
  std::unique_lock command_running(history_lock);
  std::thread migration([&] { start(); });
  // Gives the thread time to reach the lock. When the lock is honoured, a slow machine cannot make
  // the next check fail, because nothing is written either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(root / "replace" / "history.json")) << "copied while a command held the lock";
  auto saved = flat_entries(1);
  saved[0].id = "saved-meanwhile";
  // Writing the index takes no lock of its own, so this thread can do it while holding
  // history_lock, just as a running command would.
  ASSERT_TRUE(store::write_history_index(root / "replace", saved));
  // Must come before the join: the other thread is waiting for this lock, and joining first would
  // hang both.
  command_running.unlock();
  migration.join();
  const auto entries = store::read_history_index(root / "replace");
  // One entry and not 50: the copy looks at the target after it gets the lock, finds an index
  // there and leaves it.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, "saved-meanwhile");
}

// And a history command started during the copy sees the copied index.
TEST_F(Migration, HistoryCommandsAddToTheCopiedIndex) {
  put_flat(root, 50);
  std::thread migration([&] { start(); });
  store::SaveHistoryRequest r;
  r.id = "new";
  r.mime_type = "image/png";
  // Base64 of the two bytes "hi".
  r.image_base64 = "aGk=";
  ASSERT_TRUE(store::history_save(dirs(), history_lock, r));
  migration.join();
  const auto entries = store::read_history_index(root / "replace");
  // Both orders are right. If the save gets the lock first, its single entry blocks the copy and 1
  // remains; if the copy is first, the save adds to its 50 entries and makes 51. A count of 50
  // would mean that the copy had overwritten the save.
  EXPECT_TRUE(entries.size() == 1 || entries.size() == 51) << entries.size();
  EXPECT_TRUE(std::ranges::any_of(entries, [](const HistoryEntry& e) { return e.id == "new"; }));
}

// The size of the target's index file decides, not its meaning: two bytes let the copy go ahead
// even when they are "xx", while "[ ]" blocks it although it lists nothing.
TEST(MigrationFolder, CopiesOnlyIntoAnEmptyTarget) {
  struct Case {
    const char* name;
    std::optional<std::string> target_index;
    bool copied;
  };
  const Case cases[] = {{"no target index", std::nullopt, true},
                        {"empty list", "[]", true},
                        {"two bytes of anything", "xx", true},
                        {"three bytes", "[ ]", false}};
  for (const auto& c : cases) {
    TempDir tmp;
    std::mutex lock;
    put_flat(tmp.path() / "from");
    // A folder among the images must not make the copy fail.
    fs::create_directories(tmp.path() / "from" / "images" / "a-folder");
    if (c.target_index) write_file(tmp.path() / "to" / "history.json", *c.target_index);
    // Leaving a filled target alone is a success too, so the return value does not tell whether
    // something was copied.
    ASSERT_TRUE(store::migrate_history_folder(tmp.path() / "from", tmp.path() / "to", lock)) << c.name;
    EXPECT_EQ(fs::exists(tmp.path() / "to" / "images" / "old-0.png"), c.copied) << c.name;
    EXPECT_EQ(store::read_history_index(tmp.path() / "to").size(), c.copied ? 2u : 0u) << c.name;
  }
}

TEST(MigrationFolder, FailuresAnswerTheirTexts) {
  TempDir tmp;
  std::mutex lock;
  // A source without an index is no error, and it is noticed before the target folder is created.
  EXPECT_TRUE(store::migrate_history_folder(tmp.path() / "nothing", tmp.path() / "to", lock));
  EXPECT_FALSE(fs::exists(tmp.path() / "to")) << "no source index, nothing created";
  put_flat(tmp.path() / "from");
  // A regular file in the parent's place makes creating "file/to" fail even for root, which
  // missing permissions would not.
  write_file(tmp.path() / "file", "");
  auto no_target = store::migrate_history_folder(tmp.path() / "from", tmp.path() / "file" / "to", lock);
  ASSERT_FALSE(no_target);
  EXPECT_TRUE(no_target.error().starts_with("创建历史目录失败: ")) << no_target.error();
  fs::create_directories(tmp.path() / "from2" / "history.json");  // exists, but cannot be read
  auto no_copy = store::migrate_history_folder(tmp.path() / "from2", tmp.path() / "to2", lock);
  EXPECT_EQ(no_copy.error(), "迁移历史失败: Is a directory (os error 21)");
}

TEST(SamePath, ComparesComponentsWithoutTouchingTheDisk) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Doubled and trailing slashes do not count, so "/a//b" equals "/a/b". Letter case does, and "."
  // and ".." are compared as they stand, so "/a/b/.." is not "/a".
  const Case cases[] = {{"/a/b", "/a/b", true},  {"/a/b/", "/a/b", true}, {"/a//b", "/a/b", true},
                        {"/a/B", "/a/b", false}, {"a", "./a", false},     {"/a/b/..", "/a", false},
                        {"/", "/", true},        {"rel", "rel//", true}};
  for (const auto& c : cases) EXPECT_EQ(store::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The two folder commands through the real table.
using HistoryFolderCommands = CommandFixture;

// The reply of both commands: the new root and what was copied into it.
std::string change_json(const fs::path& dir, std::vector<std::string> copied = {}, std::vector<std::string> kept = {},
                        std::uint64_t images = 0) {
  // `copied` and `kept` hold feature folder names, where an empty name stands for the index
  // directly in the root. `images` counts the image files that were really copied.
  return core::write_json(store::HistoryDirChange{core::path_text(dir), std::move(copied), std::move(kept), images});
}

TEST_F(HistoryFolderCommands, ChooseCopiesTheFlatIndexAndStoresTheFolder) {
  put_flat(root);
  const fs::path chosen = tmp.path() / "chosen";
  dialogs.answer(chosen);
  const Answer a = call("choose_history_dir");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json, change_json(chosen, {""}, {}, 2));
  // The same reply spelled out: change_json uses the program's own writer and would follow a
  // renamed or reordered field without failing.
  EXPECT_EQ(a.json, fmt::format(R"({{"dir":"{}","copied":[""],"kept":[],"images":2}})", chosen.string()));
  EXPECT_EQ(read_file(chosen / "history.json"), read_file(root / "history.json"));
  EXPECT_TRUE(fs::exists(chosen / "images" / "old-1.png"));
  EXPECT_EQ(store::load_settings(config).history_dir, chosen.string());
  const auto requests = dialogs.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(std::get<platform::FolderDialog>(requests[0]).title, "选择历史数据（图片）保存目录");
}

// A folder whose name is not UTF-8 is stored with its own bytes, so that the next
// save goes into it; only the texts for the page carry U+FFFD.
TEST_F(HistoryFolderCommands, AFolderNameThatIsNotUtf8IsKeptByteForByte) {
  const fs::path chosen = tmp.path() / "相册-\xFF\xFE";
  fs::create_directories(chosen);
  dialogs.answer(chosen);
  const Answer a = call("choose_history_dir");
  ASSERT_TRUE(a.ok) << a.error;
  // Each of the two invalid bytes becomes one U+FFFD, which is EF BF BD in UTF-8.
  const std::string shown = (tmp.path() / "相册-\xEF\xBF\xBD\xEF\xBF\xBD").string();
  EXPECT_EQ(a.json, change_json(shown));

  const std::string file = read_file(config / "settings.json");
  EXPECT_TRUE(core::is_valid_utf8(file)) << file;
  EXPECT_TRUE(file.ends_with("-\\udcff\\udcfe\"\n}")) << file;
  EXPECT_EQ(store::load_settings(config).history_dir, chosen.string());
  EXPECT_EQ(store::resolve_history_dir(dirs()), chosen);
  EXPECT_NE(call("settings_load").json.find(fmt::format(R"("historyDir":"{}")", shown)), std::string::npos);

  ASSERT_TRUE(call("history_save", R"({"request":{"id":"a1","prompt":"","model":"m","mimeType":"image/png",)"
                                   R"("imageBase64":"aGk=","refCount":0,"thumbBase64":""}})")
                  .ok);
  // The request names no feature and its image lands in `replace`.
  EXPECT_EQ(read_file(chosen / "replace" / "images" / "a1.png"), "hi");
  // Another write of the settings keeps the bytes too.
  ASSERT_TRUE(call("settings_save_prefs", R"({"prefs":{"theme":"dark"}})").ok);
  EXPECT_EQ(store::load_settings(config).history_dir, chosen.string());
}

// The layout every save makes: feature folders only. Each comes along where the new
// root has no history of that feature yet; nothing is replaced or removed.
TEST_F(HistoryFolderCommands, EveryFeatureFolderFollowsTheRoot) {
  put_flat(root / "replace", 3);
  put_flat(root / "portrait", 1);
  put_flat(root / "misc", 1);
  put_flat(root / "照片", 1);  // not a name a feature folder has: the user's own
  // An index without entries is still brought along from a source, and its folder is reported as
  // copied.
  write_file(root / "empty" / "history.json", "[]");
  const fs::path chosen = tmp.path() / "chosen";
  put_flat(chosen / "portrait", 2);  // already has history there
  write_file(chosen / "portrait" / "images" / "old-0.png", "the new root's own");
  // An image without an index beside it is not yet a history, so `replace` still gets filled, but
  // this file has to survive.
  write_file(chosen / "replace" / "images" / "old-1.png", "the new root's own");
  const auto sources = snapshot(root);
  const auto portrait_before = snapshot(chosen / "portrait");

  dialogs.answer(chosen);
  const Answer a = call("choose_history_dir");
  ASSERT_TRUE(a.ok) << a.error;
  // Three images: old-0 and old-2 for `replace`, whose old-1 was already there, and old-0 for
  // `misc`.
  EXPECT_EQ(a.json, change_json(chosen, {"empty", "misc", "replace"}, {"portrait"}, 3));
  EXPECT_EQ(read_file(chosen / "replace" / "history.json"), read_file(root / "replace" / "history.json"));
  EXPECT_EQ(read_file(chosen / "replace" / "images" / "old-2.png"), "img-old-2");
  EXPECT_EQ(read_file(chosen / "replace" / "images" / "old-1.png"), "the new root's own") << "never replaced";
  EXPECT_EQ(read_file(chosen / "misc" / "images" / "old-0.png"), "img-old-0");
  EXPECT_EQ(snapshot(chosen / "portrait"), portrait_before);
  EXPECT_FALSE(fs::exists(chosen / "照片"));
  EXPECT_EQ(snapshot(root), sources) << "the old root is only read";

  // What the user sees next: the history, in the new folder.
  EXPECT_EQ(call("history_load", R"({"feature":"replace"})").json,
            core::write_json(store::read_history_index(root / "replace")));

  // And back: the default root (beside the fixture's executable) gets the same.
  auto reset = store::reset_history_dir(dirs(), history_lock);
  ASSERT_TRUE(reset) << reset.error();
  // The chosen folder is now the source and the target is new, so nothing is kept: 1 image from
  // `misc`, 2 from `portrait` and 3 from `replace` make 6.
  EXPECT_EQ(core::write_json(*reset),
            change_json(exe_dir / "history", {"empty", "misc", "portrait", "replace"}, {}, 6));
  // Two entries, not one: they come from the chosen folder's own portrait history, not from the
  // first root's.
  EXPECT_EQ(store::read_history_index(exe_dir / "history" / "portrait").size(), 2u);
  EXPECT_EQ(store::read_history_index(exe_dir / "history" / "replace").size(), 3u);
}

TEST_F(HistoryFolderCommands, ChooseCopiesNothingInTheseCases) {
  struct Case {
    const char* name;
    std::function<fs::path()> prepare;  // answers the chosen folder
  };
  const Case cases[] = {
      {"the root itself",
       [&] {
         put_flat(root);
         // The added slash gives the same folder another text. The copy has to see through that,
         // while the setting keeps the slash.
         return fs::path(root.string() + "/");
       }},
      {"a folder with its own index",
       [&] {
         put_flat(root);
         write_file(tmp.path() / "own" / "history.json", "[ ]");
         return tmp.path() / "own";
       }},
      {"a root without history",
       [&] {
         // Neither an images folder without an index nor a loose file counts as history.
         fs::create_directories(root / "replace" / "images");
         write_file(root / "notes.txt", "mine");
         return tmp.path() / "fresh";
       }},
  };
  for (const auto& c : cases) {
    // Each case builds its root from nothing, so history left by the one before cannot be copied.
    fs::remove_all(root);
    const fs::path chosen = c.prepare();
    // Iterating a missing folder would throw, so an empty map stands for it. Taken after
    // `prepare`, whose files belong to the state before the command.
    const auto before = fs::exists(chosen) ? snapshot(chosen) : std::map<fs::path, std::string>{};
    dialogs.answer(chosen);
    const Answer a = call("choose_history_dir");
    ASSERT_TRUE(a.ok) << c.name << a.error;
    const auto after = fs::exists(chosen) ? snapshot(chosen) : std::map<fs::path, std::string>{};
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(store::load_settings(config).history_dir, chosen.string()) << c.name;
    // Back to the fixture's root for the next case.
    store::SettingsPrefs prefs;
    // The command has just stored `chosen`, which would otherwise be the next case's old root.
    prefs.history_dir = root.string();
    ASSERT_TRUE(store::write_settings_file(config, prefs));
  }
}

TEST_F(HistoryFolderCommands, ChooseCancelledChangesNothing) {
  const std::string before = read_file(config / "settings.json");
  dialogs.cancel_next();
  // Answer leaves `json` empty on an error, so "null" also shows that cancelling is not reported
  // as a failure.
  EXPECT_EQ(call("choose_history_dir").json, "null");
  EXPECT_EQ(read_file(config / "settings.json"), before);
}

TEST_F(HistoryFolderCommands, ResetWithoutASettingAnswersTheDefaultRoot) {
  // Replaces what SetUp stored and leaves history_dir unset, so the old and the new root are the
  // same and there is nothing to copy.
  store::SettingsPrefs prefs;
  prefs.api_key_enc = "kept";
  ASSERT_TRUE(store::write_settings_file(config, prefs));
  const Answer a = call("reset_history_dir");
  ASSERT_TRUE(a.ok) << a.error;
  // The command takes the default root from the running test program's folder, not from the
  // fixture's exe_dir.
  EXPECT_EQ(a.json, change_json(platform::executable_dir() / "history"));
  EXPECT_EQ(store::load_settings(config), prefs) << "the other fields are written back as read";
}

TEST_F(HistoryFolderCommands, AStoredPlainKeyIsNotWrittenBack) {
  struct Case {
    const char* command;
    bool dialog;
  };
  for (const Case c : {Case{"choose_history_dir", true}, Case{"reset_history_dir", false}}) {
    // As an older version left it: the key in plain text beside its encrypted forms.
    write_file(config / "settings.json",
               R"({"apiKey":"sk-plain","apiKeyEnc":"enc","apiKeyPerUseEnc":"per-use","theme":"dark"})");
    // Reset opens no dialog, so an answer is scripted for choosing alone.
    if (c.dialog) dialogs.answer(tmp.path() / "chosen");
    const Answer a = call(c.command);
    ASSERT_TRUE(a.ok) << c.command << a.error;
    const std::string file = read_file(config / "settings.json");
    EXPECT_EQ(file.find("sk-plain"), std::string::npos) << c.command;
    // The field itself stays in the file, as null.
    EXPECT_NE(file.find("\"apiKey\": null,"), std::string::npos) << c.command;
    const store::SettingsPrefs stored = store::load_settings(config);
    EXPECT_EQ(stored.api_key_enc, "enc") << c.command;
    EXPECT_EQ(stored.api_key_per_use_enc, "per-use") << c.command;
    EXPECT_EQ(stored.theme, "dark") << c.command;
  }
}

TEST_F(Migration, ResetStoresFirstThenCopiesIntoTheDefaultRoot) {
  put_flat(root);
  // Called directly because dirs() then puts the default root below the temporary folder, which
  // the command would not.
  auto answer = store::reset_history_dir(dirs(), history_lock);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dir, (exe_dir / "history").string());
  EXPECT_FALSE(store::load_settings(config).history_dir);
  // A change of root keeps the flat layout, unlike the start-up copy, which moves the index under
  // `replace`.
  EXPECT_EQ(store::read_history_index(exe_dir / "history").size(), 2u);
  EXPECT_TRUE(fs::exists(exe_dir / "history" / "images" / "old-0.png"));
}

}  // namespace
}  // namespace store_test
