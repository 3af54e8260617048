/*
 * Pins down how settings are stored and what the page may read or change of them. The first tests
 * call the store directly on a temporary folder: exact file text, reading with a fallback to
 * defaults, and writes that fail. The later ones go through the command table, where loading
 * leaves the key fields out and saving keeps the stored history folder. A fault in the file on
 * disk gives defaults without a word, while the same fault in a command's arguments is an error.
 */
#include <cmath>
#include <limits>

#include "store_test_support.h"

namespace store_test {
namespace {

using store::SettingsPrefs;

TEST(SettingsFile, IsWrittenInTheExactIndentedForm) {
  TempDir tmp;
  SettingsPrefs prefs;
  // The quote and backslash here, the control characters in the theme and the non-ASCII folder
  // name each take a different path through the string escaping.
  prefs.api_key_enc = "k\"1\\";
  prefs.base_url = "https://g.example";
  prefs.theme = "dark\x01\n\t";
  prefs.custom_max_edge = 2048;
  prefs.custom_jpeg_q = 90;
  prefs.custom_keep_alpha = true;
  prefs.history_dir = "/home/用户/图片";
  // Neither "new" nor "folder" exists yet; writing creates the whole chain.
  ASSERT_TRUE(store::write_settings_file(tmp.path() / "new" / "folder", prefs));
  EXPECT_EQ(read_file(tmp.path() / "new" / "folder" / "settings.json"),
            read_file(fs::path(STORE_FIXTURES) / "settings.json"));
  EXPECT_EQ(store::load_settings(tmp.path() / "new" / "folder"), prefs);
}

TEST(SettingsFile, WritesJpegQualityInItsNumberForm) {
  struct Case {
    double q;
    std::string written;
  };
  // Whole numbers keep a decimal part, so 90 is written as 90.0. JSON has no form for NaN or
  // infinity, so those become null.
  const Case cases[] = {{90, "90.0"},
                        {1500, "1500.0"},
                        {0.92, "0.92"},
                        {std::numeric_limits<double>::quiet_NaN(), "null"},
                        {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    SettingsPrefs prefs;
    prefs.custom_jpeg_q = c.q;
    // Matching from the line break to the comma pins the whole line, so a value that merely starts
    // with the expected digits would not pass.
    EXPECT_NE(store::settings_file_text(prefs).find("\n  \"customJpegQ\": " + c.written + ",\n"), std::string::npos)
        << c.written;
  }
}

// One fault discards the whole file, not just the field it is in. That is why many faulty cases
// also carry the theme "dark": a reader that kept the good fields would return it and fail.
TEST(SettingsFile, ReadingFallsBackToAllDefaultsOnAnyFault) {
  SettingsPrefs dark;
  dark.theme = "dark";
  // Zero is a stored value and must not be taken for an absent one.
  SettingsPrefs edge_zero;
  edge_zero.custom_max_edge = 0;
  SettingsPrefs q90;
  q90.custom_jpeg_q = 90.0;
  // In the array form the position picks the field: first the key, fourth the base URL. Fields
  // past the array's end keep their defaults.
  SettingsPrefs from_array;
  from_array.api_key = "k";
  from_array.base_url = "https://b.example";
  const SettingsPrefs defaults = store::default_settings();
  struct Case {
    const char* name;
    std::optional<std::string> file;
    SettingsPrefs expected;
  };
  // Null is fine for an optional field such as historyDir but a fault for a text such as model.
  // The edge must be a whole number that fits 16 bits, so 70000 fails against a maximum of 65535.
  // A key in the wrong case is merely unknown and ignored, whereas a repeated key is a fault even
  // with equal values.
  const Case cases[] = {
      {"no file", std::nullopt, defaults},
      {"empty object", "{}", defaults},
      {"empty file", "", defaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\":\"dark\"}", defaults},
      {"white space around", " \t\r\n{\"theme\":\"dark\"}\n ", dark},
      {"null optional is absent", R"({"historyDir":null,"theme":"dark"})", dark},
      {"null text invalidates all", R"({"model":null,"historyDir":"/x","theme":"dark"})", defaults},
      {"max edge too large", R"({"customMaxEdge":70000,"theme":"dark"})", defaults},
      {"max edge with fraction", R"({"customMaxEdge":1.5,"theme":"dark"})", defaults},
      {"max edge negative", R"({"customMaxEdge":-1,"theme":"dark"})", defaults},
      {"max edge zero", R"({"customMaxEdge":0})", edge_zero},
      {"whole jpeg quality", R"({"customJpegQ":90})", q90},
      {"unknown key ignored", R"({"extra":[1,{"a":2}],"theme":"dark"})", dark},
      {"key case matters", R"({"Theme":"light"})", defaults},
      {"duplicate key", R"({"theme":"dark","theme":"dark"})", defaults},
      {"trailing text", R"({"theme":"dark"} x)", defaults},
      {"array form", R"(["k",null,null,"https://b.example"])", from_array},
      {"array too long", R"([null,null,null,"u","m","a","i","r","t",1,1,true,"h",1])", defaults},
      {"boolean as text", R"({"customKeepAlpha":"true","theme":"dark"})", defaults},
      {"not UTF-8", "{\"theme\":\"\xFF\"}", defaults},
      {"not an object", "\"dark\"", defaults},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // Without a value no file is made, which keeps "no file" apart from "empty file".
    if (c.file) write_file(tmp.path() / "settings.json", *c.file);
    EXPECT_EQ(store::load_settings(tmp.path()), c.expected) << c.name;
  }
}

TEST(SettingsFile, UnknownKeysAreGoneAfterTheNextWrite) {
  TempDir tmp;
  write_file(tmp.path() / "settings.json", R"({"extra":[1],"customJpegQ":90})");
  // Loading keeps only the fields SettingsPrefs has, so writing the result back drops the rest and
  // turns 90 into 90.0.
  ASSERT_TRUE(store::write_settings_file(tmp.path(), store::load_settings(tmp.path())));
  const std::string text = read_file(tmp.path() / "settings.json");
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_NE(text.find("\"customJpegQ\": 90.0,"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

TEST(SettingsFile, WriteFailuresAnswerTheirTextsAndKeepTheOldFile) {
  TempDir tmp;
  write_file(tmp.path() / "plain-file", "x");
  auto no_folder = store::write_settings_file(tmp.path() / "plain-file" / "sub", {});
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("创建设置目录失败: ")) << no_folder.error();

  // An empty folder path stands for a system that gave no per-user folder.
  EXPECT_EQ(store::write_settings_file({}, {}).error(), "无法获取应用数据目录: no per-user folder");

  SettingsPrefs old;
  old.theme = "old";
  ASSERT_TRUE(store::write_settings_file(tmp.path(), old));
  const std::string before = read_file(tmp.path() / "settings.json");
  {
    // The limit holds for the whole process, so the block ends it before anything else is written.
    FileSizeLimit limit(16);  // the disk is "full" after 16 bytes
    auto full = store::write_settings_file(tmp.path(), {});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), fmt::format("写入设置失败: {}", kFullDiskText));
  }
  // A write cut off after 16 bytes must not have touched the settings already there.
  EXPECT_EQ(read_file(tmp.path() / "settings.json"), before);
  // The two files are plain-file and settings.json; a leftover would make three.
  EXPECT_EQ(snapshot(tmp.path()).size(), 2u) << "no temporary file is left behind";
}

// The two commands, through the real table.
using SettingsCommands = CommandFixture;

TEST_F(SettingsCommands, LoadAnswersTheDefaultsWithoutAFile) {
  // SetUp wrote a file, which has to go before the defaults can show.
  fs::remove(config / "settings.json");
  const Answer a = call("settings_load");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json,
            fmt::format(R"({{"baseUrl":"{}","model":"gemini-3.1-flash-image-preview","aspectRatio":"1:1",)"
                        R"("imageSize":"2K","refQuality":"standard","theme":"system","customMaxEdge":null,)"
                        R"("customJpegQ":null,"customKeepAlpha":null,"historyDir":null,"defaultHistoryDir":"{}"}})",
                        store::kDefaultBaseUrl, (platform::executable_dir() / "history").string()));
}

TEST_F(SettingsCommands, KeyFieldsAreNeverAnsweredAndAlwaysCleared) {
  // All three values contain "secret", so a single search of the reply covers them.
  write_file(config / "settings.json",
             R"({"apiKey":"secret-1","apiKeyEnc":"secret-2","apiKeyPerUseEnc":"secret-3","historyDir":"  /h  "})");
  const Answer loaded = call("settings_load");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.json.find("secret"), std::string::npos) << loaded.json;
  EXPECT_NE(loaded.json.find(R"("historyDir":"  /h  ")"), std::string::npos) << "stored as stored";

  const Answer saved =
      call("settings_save_prefs", R"({"prefs":{"theme":"dark","apiKey":"new","historyDir":"/elsewhere"}})");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.json, "null");
  // The sent key and folder are both ignored: the three key fields end up empty, and the history
  // folder stays as stored, spaces included.
  SettingsPrefs expected;
  expected.theme = "dark";
  expected.history_dir = "  /h  ";
  EXPECT_EQ(read_file(config / "settings.json"), store::settings_file_text(expected));
}

TEST_F(SettingsCommands, SavePrefsTakesTextsAsGivenAndNumbersInTheirForm) {
  const Answer a = call("settings_save_prefs", R"({"prefs":{"baseUrl":"","customJpegQ":85,"customMaxEdge":4096}})");
  ASSERT_TRUE(a.ok) << a.error;
  const SettingsPrefs stored = store::load_settings(config);
  // An empty text is stored as such and not replaced by the default address.
  EXPECT_EQ(stored.base_url, "");
  EXPECT_EQ(stored.custom_max_edge, 4096);
  // The request carries no folder; this is the one SetUp stored.
  EXPECT_EQ(stored.history_dir, root.string());
  EXPECT_NE(call("settings_load").json.find(R"("customJpegQ":85.0,)"), std::string::npos);
}

TEST_F(SettingsCommands, UnreadablePrefsFailAndChangeNothing) {
  const std::string before = read_file(config / "settings.json");
  struct Case {
    const char* args;
    const char* error;
  };
  // The first three have `prefs` but cannot convert it, and the message says what was found and
  // what was expected. The last lacks the argument altogether and gets a different text.
  const Case cases[] = {
      {R"({"prefs":{"model":null}})",
       "invalid args `prefs` for command `settings_save_prefs`: invalid type: null, expected a string"},
      {R"({"prefs":{"customMaxEdge":70000}})",
       "invalid args `prefs` for command `settings_save_prefs`: invalid value: integer `70000`, expected u16"},
      {R"({"prefs":"dark"})",
       "invalid args `prefs` for command `settings_save_prefs`: invalid type: string \"dark\", expected struct "
       "SettingsPrefs"},
      {R"({})", "command settings_save_prefs missing required key prefs"},
  };
  for (const auto& c : cases) {
    const Answer a = call("settings_save_prefs", c.args);
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.error, c.error) << c.args;
  }
  // Arguments are checked before anything is stored, so the file keeps its bytes after all four
  // calls.
  EXPECT_EQ(read_file(config / "settings.json"), before);
}

}  // namespace
}  // namespace store_test
