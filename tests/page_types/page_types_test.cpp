// The page's types as the rows give them: a record the page sends may leave out what
// native code does not require; a record native code sends has every key it writes.
#include "page_types/page_types.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sent carries Thumb in and Answer carries it out, so the generator has to print it once and mark
// it as sent both ways.
struct Thumb {
  std::string label;
  static constexpr std::string_view record_name = "Thumb";
  static constexpr auto fields() { return std::tuple{core::field("label", &Thumb::label)}; }
};

// One field for each way a record from the page can treat a key: a plain field is required, an
// optional one becomes note?: string | null, a defaulted one becomes count?: number without null,
// and a vector becomes an array.
struct Sent {
  std::string name;
  std::optional<std::string> note;
  std::uint32_t count = 0;
  std::vector<Thumb> thumbs;
  static constexpr std::string_view record_name = "Sent";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &Sent::name), core::field("note", &Sent::note),
                      core::defaulted("count", &Sent::count), core::field("thumbs", &Sent::thumbs)};
  }
};

// The order here is the order of the union: "ok", "late" gives 'ok' | 'late'.
constexpr std::array<std::string_view, 2> kKindTexts{"ok", "late"};
constexpr core::TextChoices kKinds{"AnswerKind", kKindTexts};

// Shows the stricter rule for native code's records. The optional note, which gets a question mark
// in Sent, is a required key that may be null here; only the field declared with omitted may be
// missing, and then it has no null.
struct Answer {
  std::string kind;
  std::optional<std::string> note;
  std::optional<std::uint64_t> took;
  std::optional<core::json::Value> usage;
  std::vector<std::optional<std::string>> tags;
  std::vector<Thumb> thumbs;
  static constexpr std::string_view record_name = "Answer";
  static constexpr auto fields() {
    return std::tuple{core::field("kind", &Answer::kind, kKinds), core::field("note", &Answer::note),
                      core::omitted("took", &Answer::took),       core::field("usage", &Answer::usage),
                      core::field("tags", &Answer::tags),         core::field("thumbs", &Answer::thumbs)};
  }
};

// No row answers with Step as JSON. It is reached through a channel's events and a bytes answer,
// and still has to be printed as a record from native code.
struct Step {
  std::uint64_t done = 0;
  static constexpr std::string_view record_name = "Step";
  static constexpr auto fields() { return std::tuple{core::field("done", &Step::done)}; }
};

namespace arg = command::arg;

// clang-format off
constexpr std::array<command::Command, 3> kRows{{
    {"probe_send", command::Runs::at_once, nullptr, {arg::record<Sent>("sent"), arg::optional_text("mode")},
     command::answers<Answer>},
    {"probe_watch", command::Runs::task, nullptr, {arg::text("id"), arg::channel<Step>("onStep")},
     command::answers_bytes<Step>, command::fails_with<Answer>},
    {"probe_stop", command::Runs::at_receipt, nullptr, {}, command::answers<std::optional<std::string>>},
}};
// clang-format on

TEST(PageTypes, RecordsAsTheyTravel) {
  auto files = page_types::generate(kRows);
  ASSERT_TRUE(files) << files.error();
  // Drops everything before the first blank line. Adding 1 keeps the second newline, which matches
  // the newline that opens the raw string below.
  const std::string body = files->types.substr(files->types.find("\n\n") + 1);
  EXPECT_EQ(body, R"(
export type AnswerKind = 'ok' | 'late';

/** sent both ways */
export interface Thumb {
  label: string;
}

/** to native code */
export interface Sent {
  name: string;
  note?: string | null;
  count?: number;
  thumbs: Thumb[];
}

/** from native code */
export interface Answer {
  kind: AnswerKind;
  note: string | null;
  took?: number;
  usage: unknown;
  tags: (string | null)[];
  thumbs: Thumb[];
}

/** from native code */
export interface Step {
  done: number;
}
)");
}

TEST(PageTypes, OneWrapperPerRowWithItsKeys) {
  auto files = page_types::generate(kRows);
  ASSERT_TRUE(files) << files.error();
  const std::string& commands = files->commands;
  // Each piece is looked up by itself, so their order in the file is not checked. A channel is a
  // string among the command's arguments but an optional callback in the wrapper, where
  // withChannel puts one in place of the other. Thumb is absent from the import because no wrapper
  // names it directly.
  const char* lines[] = {
      "  probe_send: { sent: Sent; mode?: string | null };\n",
      "  probe_watch: { id: string; onStep: string };\n",
      "  probe_stop: Record<string, never>;\n",
      "  probe_send: Answer;\n",
      "  probe_watch: ArrayBuffer;\n",
      "  probe_stop: string | null;\n",
      "  probeSend: (args: CommandArgs['probe_send']) => call('probe_send', args),\n",
      "  /** Rejects with the record Answer, or with an argument error's text. */\n"
      "  probeWatch: (args: { id: string; onStep?: (event: Step) => void }) =>\n"
      "    withChannel(args.onStep, (onStep) => callBytes('probe_watch', { ...args, onStep })),\n",
      "  probeStop: () => call('probe_stop', {}),\n",
      "import type {\n  Answer,\n  Sent,\n  Step,\n} from './types';\n",
  };
  for (const char* line : lines) EXPECT_NE(commands.find(line), std::string::npos) << line;
}

// Shares its record_name with Thumb but has another field, so one interface could not describe
// both.
struct OtherThumb {
  std::string text;
  static constexpr std::string_view record_name = "Thumb";
  static constexpr auto fields() { return std::tuple{core::field("text", &OtherThumb::text)}; }
};

// The clash spans two rows and both directions, an argument in one and an answer in the other, so
// names have to be compared over the whole table.
TEST(PageTypes, TwoRecordsOfOneNameAreRefused) {
  // clang-format off
  constexpr std::array<command::Command, 2> rows{{
      {"probe_first", command::Runs::at_once, nullptr, {arg::record<Thumb>("a")}, command::answers<std::nullptr_t>},
      {"probe_second", command::Runs::at_once, nullptr, {}, command::answers<OtherThumb>},
  }};
  // clang-format on
  auto files = page_types::generate(rows);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "two records are named Thumb");
}

}  // namespace
