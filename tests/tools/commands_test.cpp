/*
 * Sends JSON argument text through the tools' command rows and checks the kind and text of the
 * replies. Malformed arguments are checked in this process. The installed layout takes two tests
 * in two processes: the outer one copies this test binary beside both runtimes, sets a marker
 * variable and spawns the copy, and the inner one, which skips itself without the marker, makes
 * the calls there. The marker, the child's test filter and the manifest text written by the outer
 * test have to stay in step with the inner test.
 */
#include "tools/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base64.h"
#include "core/child_process.h"
#include "support/command_harness.h"
#include "tools/layout.h"

namespace {

using namespace tools_test;

// Calls the tools' rows the way the command table does.
class ToolsTable {
 public:
  command::Reply call(std::string_view name, std::string_view args_json) {
    return harness_.call(tools::kCommands, name, args_json);
  }

 private:
  test_support::Harness harness_;
};

TEST(ToolsCommands, ArgumentErrorsAreTheTablesTexts) {
  ToolsTable table;
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The expected bodies carry their own double quotes because an error body is itself a JSON
  // string. A whole number outside u32 is an invalid value (-1, or 4294967296, which is 2^32 and
  // one past the largest u32), while 1.5 is an invalid type.
  const Case cases[] = {
      {"upscale_image", R"({})", "\"command upscale_image missing required key request\""},
      {"upscale_image", R"({"request":{"base64":""}})",
       "\"invalid args `request` for command `upscale_image`: missing field `mimeType`\""},
      {"upscale_image", R"({"request":{"mimeType":null,"base64":""}})",
       "\"invalid args `request` for command `upscale_image`: invalid type: null, expected a string\""},
      {"upscale_image", R"({"request":{"mimeType":"image/png","base64":"","outScale":-1}})",
       "\"invalid args `request` for command `upscale_image`: invalid value: integer `-1`, expected u32\""},
      {"upscale_image", R"({"request":{"mimeType":"image/png","base64":"","tile":1.5}})",
       "\"invalid args `request` for command `upscale_image`: invalid type: floating point `1.5`, expected u32\""},
      {"upscale_image", R"({"request":{"mimeType":"image/png","base64":"","gpu":4294967296}})",
       "\"invalid args `request` for command `upscale_image`: invalid value: integer `4294967296`, expected u32\""},
      {"matting_image", R"({"request":{"input":"a.png"}})",
       "\"invalid args `request` for command `matting_image`: missing field `engineId`\""},
  };
  for (const auto& c : cases) {
    const auto reply = table.call(c.command, c.args);
    EXPECT_EQ(reply.kind, command::Reply::Kind::error) << c.args;
    EXPECT_EQ(reply.body, c.error) << c.args;
  }
  EXPECT_EQ(table.call("cancel_upscale", "{}").body, "null") << "no run: nothing to cancel";
}

// The program's own folder is found through /proc/self/exe: a copy of this test
// program is placed in a folder beside both runtimes and run there.
constexpr const char* kInnerRun = "QUILLARO_TOOLS_INSTALLED_LAYOUT";

TEST(InstalledLayout, BothRuntimesBesideTheProgram) {
  if (std::getenv(kInnerRun)) GTEST_SKIP() << "inside the copy";
  Layout layout("installed");
  const fs::path copy = layout.program_dir() / "tools_tests";
  // Copies the binary the link points to. A symbolic link would not do here, because the child's
  // /proc/self/exe would resolve back to the original folder.
  fs::copy_file("/proc/self/exe", copy);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  layout.lay_out_upscaler();
  layout.write_manifest(
      R"({"engines":[{"id":"e","name":"引擎","command":"e/engine","args":["-i","{input}","-o","{output}"]}]})");
  Layout::place_fake_tool(layout.matting_dir() / "e" / "engine");

  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", layout.temp_dir().c_str(), 1);
  ::setenv(kInnerRun, "1", 1);
  auto child = core::ChildProcess::spawn(
      {copy, {"--gtest_filter=InstalledLayoutInner.*"}, layout.root(), core::Redirect::pipe(), core::Redirect::pipe()});
  ::unsetenv(kInnerRun);
  // Restored before the first ASSERT, which returns from the test on failure and would leave later
  // tests with the changed TMPDIR.
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(child) << child.error();
  auto output = (*child)->collect(1 << 20);
  ASSERT_TRUE(output) << output.error();
  // Exit code 0 alone proves little, since gtest by default also exits with 0 when the filter
  // matches nothing or the test skips itself. The next two checks rule that out.
  EXPECT_EQ(output->exit_code, 0) << output->out << output->err;
  EXPECT_NE(output->out.find("[  PASSED  ] 1 test"), std::string::npos) << output->out;
  EXPECT_EQ(output->out.find("SKIPPED"), std::string::npos) << output->out;
  // The child ran with TMPDIR set to this folder, so temporary files left by its commands would
  // show up here.
  EXPECT_TRUE(entries_with_prefix(layout.temp_dir(), "kestrav-").empty());
}

TEST(InstalledLayoutInner, CommandsAnswer) {
  if (!std::getenv(kInnerRun)) GTEST_SKIP() << "runs inside the installed copy only";
  ToolsTable table;
  // The manifest has neither models nor notes, so the reply shows their defaults, an empty list
  // and an empty text.
  EXPECT_EQ(
      table.call("matting_engines", "{}").body,
      R"([{"id":"e","name":"引擎","command":"e/engine","args":["-i","{input}","-o","{output}"],"models":[],"notes":""}])");
  const auto image = core::encode_base64("pixels");
  const auto matted = table.call("matting_image", R"({"request":{"engineId":"e","inputBase64":")" + image + "\"}}");
  ASSERT_EQ(matted.kind, command::Reply::Kind::json) << matted.body;
  EXPECT_TRUE(matted.body.starts_with(R"({"mimeType":"image/png","base64":"iVBORw0KGgo)")) << matted.body;
  EXPECT_NE(matted.body.find(R"("engine":"引擎","model":"","elapsedMs":)"), std::string::npos) << matted.body;

  const auto upscaled =
      table.call("upscale_image", R"({"request":{"mimeType":"image/jpeg","base64":")" + image + "\"}}");
  ASSERT_EQ(upscaled.kind, command::Reply::Kind::json) << upscaled.body;
  EXPECT_TRUE(upscaled.body.starts_with(R"({"ok":true,"cancelled":false,"mimeType":"image/png","base64":"iVBORw0KGgo)"))
      << upscaled.body;
}

}  // namespace
