// The calling convention through a table of test-only commands: each one reads
// one kind of argument and answers with what it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command/dispatch.h"
#include "platform/fake.h"

namespace {

using command::CallContext;
using command::Reply;

// The record used by the argument tests. The order in fields() is also the order of the array
// form, so ["x",3] reads as a = "x" and b = 3. The record name appears in errors such as "expected
// struct Pair".
struct Pair {
  std::string a;
  std::uint32_t b = 0;
  static constexpr std::string_view record_name = "Pair";
  static constexpr auto fields() { return std::tuple{core::field("a", &Pair::a), core::field("b", &Pair::b)}; }
};

// Answers with the value just read, or with the read's own error text, so that a test sees exactly
// what the argument reader produced. T can be an optional, which answers null when it is empty.
template <class T>
Reply echo(const command::CallArgs::Result<T>& read) {
  if (!read) return Reply::error(read.error());
  return Reply::value(*read);
}

Reply probe_text(CallContext& c) { return echo(c.args.text("value")); }
// Copies the view into a string for the reply, so this one cannot use echo. The macro either names
// the value or ends the handler with the read's error.
Reply probe_text_view(CallContext& c) {
  QUILLARO_ARG(view, c.args.text_view("value"));
  return Reply::value(std::string(view));
}
Reply probe_optional_text(CallContext& c) { return echo(c.args.optional_text("value")); }
Reply probe_boolean(CallContext& c) { return echo(c.args.boolean("enable")); }
Reply probe_optional_boolean(CallContext& c) { return echo(c.args.optional_boolean("darkMaterial")); }
// Reads a 64-bit integer, whereas the optional variant below it reads a 32-bit one; the expected
// errors name i64 and i32 accordingly.
Reply probe_integer(CallContext& c) { return echo(c.args.integer("limit")); }
Reply probe_optional_integer(CallContext& c) { return echo(c.args.optional_integer("backdrop")); }
Reply probe_record(CallContext& c) { return echo(c.args.record<Pair>("pair")); }
Reply probe_records(CallContext& c) { return echo(c.args.record<std::vector<Pair>>("items")); }
// Takes whatever JSON the key holds. An explicit null is a value here, but an absent key is still
// an error.
Reply probe_value(CallContext& c) { return echo(c.args.value("shared")); }

// Reads first before second whatever their order in the JSON, and stops at the first failure. With
// {"second":"no"} the complaint is therefore the missing first, not the wrong type of second. The
// rows that declare keys rely on this fixed order.
Reply probe_two_keys(CallContext& c) {
  QUILLARO_ARG(first, c.args.text("first"));
  QUILLARO_ARG(second, c.args.boolean("second"));
  return Reply::value(first + (second ? "+" : "-"));
}

Reply probe_channel(CallContext& c) {
  QUILLARO_ARG(channel, c.args.channel("onProgress"));
  channel.send(R"({"step":1})");
  // The braces reject a narrowing conversion, so the reply stays a std::uint32_t, the type that
  // the row_channel_of_pairs row declares.
  return Reply::value(std::uint32_t{channel.id()});
}

// Ignores first altogether. Behind a row that declares first and then second, it shows what
// happens when a handler skips a key.
Reply probe_second_only(CallContext& c) {
  QUILLARO_ARG(second, c.args.boolean("second"));
  return Reply::value(std::string(second ? "+" : "-"));
}

// The length is spelled out because the text has a NUL in fifth place; without it the string would
// end after QLR1.
Reply probe_bytes_answer(CallContext&) { return Reply::bytes(std::string("QLR1\0\xFF", 6)); }

// The exception has to end up as an error reply that carries the command's name, not as a lost
// call.
Reply probe_throws(CallContext&) { throw std::runtime_error("boom"); }

// Answers later from another thread, twice; only the first answer counts.
Reply probe_later(CallContext& c) {
  // The blocking pool runs it after the handler returned; its shutdown waits for it.
  c.pools.blocking.post_or_run([answer = c.responder] {
    // Gives the handler time to return its deferred reply, so that the answer normally arrives
    // after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    answer(Reply::value(std::string("later")));
    answer(Reply::value(std::string("again")));
  });
  // Tells the dispatcher that the handler has no answer yet and that one will come through the
  // responder.
  return Reply::deferred();
}

// Takes the answer and drops it.
Reply probe_drops_answer(CallContext& c) {
  { const command::Responder kept = c.responder; }
  // The copy made above is gone by now, so once the call ends no responder is left that could
  // answer. The dispatcher must then answer by itself with unanswered_text.
  return Reply::deferred();
}

// Answers which thread ran it: the caller's, the lane's, or another.
thread_local bool on_test_thread = false;
// Thread-local, so a mark set on one thread stays false on the others. The fixture marks the test
// thread in SetUp and the lane through a job of its own; worker threads carry neither mark and
// report "elsewhere".
thread_local bool on_lane_thread = false;
Reply probe_where(CallContext&) {
  return Reply::value(std::string(on_test_thread ? "caller" : on_lane_thread ? "lane" : "elsewhere"));
}

// Two calls meet here only when they run side by side.
struct Meeting {
  // Guards count, which handlers on different threads change.
  std::mutex mutex;
  std::condition_variable arrived;
  // Lives as long as the program, so a test has to set it to zero before it starts its calls.
  int count = 0;
} meeting;

// Counts itself in, wakes the other call and waits until two have arrived. Run side by side, both
// answer "together". Run one after the other, the first waits out its ten seconds and answers
// "alone", while the second finds count at 2 at once. The time limit turns a lack of parallelism
// into a wrong answer rather than a hang.
Reply probe_meet(CallContext&) {
  std::unique_lock lock(meeting.mutex);
  ++meeting.count;
  meeting.arrived.notify_all();
  // The predicate is checked before the first wait, so the second arrival does not depend on a
  // notification that was sent before it began waiting.
  const bool met = meeting.arrived.wait_for(lock, std::chrono::seconds(10), [] { return meeting.count >= 2; });
  return Reply::value(std::string(met ? "together" : "alone"));
}

namespace arg = command::arg;
using command::answers;

// clang-format off
constexpr std::array<command::Command, 32> kProbes{{
    {"probe_later", command::Runs::task, probe_later},
    {"probe_drops_answer", command::Runs::at_once, probe_drops_answer},
    {"probe_text", command::Runs::at_once, probe_text},
    {"probe_optional_text", command::Runs::at_once, probe_optional_text},
    {"probe_boolean", command::Runs::at_once, probe_boolean},
    {"probe_optional_boolean", command::Runs::task, probe_optional_boolean},
    {"probe_integer", command::Runs::at_once, probe_integer},
    {"probe_optional_integer", command::Runs::task, probe_optional_integer},
    {"probe_record", command::Runs::at_once, probe_record},
    {"probe_records", command::Runs::task, probe_records},
    {"probe_value", command::Runs::at_once, probe_value},
    {"probe_two_keys", command::Runs::at_once, probe_two_keys},
    {"probe_channel", command::Runs::task, probe_channel},
    {"probe_bytes_answer", command::Runs::task, probe_bytes_answer},
    {"probe_throws", command::Runs::task, probe_throws},
    {"probe_at_once", command::Runs::at_once, probe_where},
    {"probe_as_task", command::Runs::task, probe_where},
    {"probe_at_receipt", command::Runs::at_receipt, probe_where},
    {"probe_text_view", command::Runs::at_once, probe_text_view},
    {"probe_meet", command::Runs::task, probe_meet},
    {"probe_ten_", command::Runs::at_once, probe_where},                   // 10 bytes
    {"probe_name_of_27_bytes_long", command::Runs::at_once, probe_where},  // 27 bytes

    // Rows that declare their keys and answer, against handlers that keep or break them.
    {"row_keeps_its_keys", command::Runs::at_once, probe_two_keys, {arg::text("first"), arg::boolean("second")},
     answers<std::string>},
    {"row_key_skipped", command::Runs::at_once, probe_second_only, {arg::text("first"), arg::boolean("second")},
     answers<std::string>},
    {"row_key_of_another_kind", command::Runs::at_once, probe_two_keys, {arg::boolean("first"), arg::boolean("second")},
     answers<std::string>},
    {"row_keys_in_other_order", command::Runs::at_once, probe_two_keys, {arg::boolean("second"), arg::text("first")},
     answers<std::string>},
    {"row_last_key_unread", command::Runs::at_once, probe_text, {arg::text("value"), arg::boolean("more")},
     answers<std::string>},
    {"row_other_answer", command::Runs::at_once, probe_two_keys, {arg::text("first"), arg::boolean("second")},
     answers<std::uint32_t>},
    {"row_text_or_null", command::Runs::at_once, probe_optional_text, {arg::optional_text("value")},
     answers<std::optional<std::string>>},
    {"row_later_other_answer", command::Runs::task, probe_later, {}, answers<std::uint32_t>},
    {"row_channel_of_pairs", command::Runs::task, probe_channel, {arg::channel<Pair>("onProgress")},
     answers<std::uint32_t>},
    {"row_bytes_of_pairs", command::Runs::task, probe_bytes_answer, {}, command::answers_bytes<Pair>},
}};
// clang-format on

struct Event {
  // The number the page gave in its channel text, used to tell whose event this is.
  std::uint32_t channel;
  std::string json;
};

// Runs calls against the probe table with fake desktop services. A call goes through answers(),
// which collects whatever replies arrive; answer() adds the rule that there must be exactly one.
// Tests that need several calls at once build their own pools, because answers() shuts its pools
// down before it returns.
class CallingConvention : public ::testing::Test {
 protected:
  // Runs on the thread that later calls dispatch, so a command that runs at receipt finds this
  // mark set.
  void SetUp() override { on_test_thread = true; }

  // Dispatches one call, lets every task finish, and gives every answer it got.
  std::vector<Reply> answers(std::string_view name, command::Payload payload, bool* handled = nullptr) {
    // New pools for each call, since shutting them down below is how the helper waits for
    // outstanding work.
    core::TaskPools pools;
    // Posted before the dispatch, so the lane thread has its mark by the time a command runs
    // there.
    pools.lane.post([] { on_lane_thread = true; });
    command::Runtime runtime{state_, services_, pools};
    // Shared ownership keeps the list and its mutex alive for as long as a copy of the respond
    // function exists, even past the end of this helper.
    auto replies = std::make_shared<std::vector<Reply>>();
    auto mutex = std::make_shared<std::mutex>();
    command::Call call;
    call.command = std::string(name);
    call.payload = std::move(payload);
    // Events can arrive from worker threads, hence the lock. They go into the fixture rather than
    // the return value and pile up over several calls.
    call.channels = std::make_shared<const command::ChannelSink>([this](std::uint32_t id, std::string json) {
      std::lock_guard lock(events_mutex_);
      events_.push_back({id, std::move(json)});
    });
    call.respond = [replies, mutex](Reply r) {
      std::lock_guard lock(*mutex);
      replies->push_back(std::move(r));
    };
    // False means that no row has this name. No reply arrives in that case, and the returned list
    // is empty.
    const bool was_handled = table_.dispatch(runtime, std::move(call));
    if (handled) *handled = was_handled;
    // The order matters: a handler on the lane or on a worker may hand its answer to the blocking
    // pool, as probe_later does, so that pool is shut down last. Only then is the list complete
    // and readable without the lock.
    pools.lane.shutdown();
    pools.workers.shutdown();
    pools.blocking.shutdown();
    return *replies;
  }

  // Sends one call with JSON arguments and returns its single reply. args must be valid JSON. A
  // second reply fails the test here, so the callers need not look for one.
  Reply answer(std::string_view name, std::string_view args) {
    auto doc = core::json::parse(args);
    EXPECT_TRUE(doc.has_value()) << args;
    auto got = answers(name, std::move(*doc));
    EXPECT_EQ(got.size(), 1u) << name << " answers exactly once";
    // Gives the caller something to compare when nothing arrived, since front() must not be called
    // on an empty list.
    return got.empty() ? Reply::error("no answer") : got.front();
  }

  // An error body is a JSON string, so it is parsed to undo the escaping before it is compared
  // with plain text. A body that is no string comes back with a marker in front, which makes the
  // comparison fail and shows what arrived.
  static std::string error_text(const Reply& r) {
    EXPECT_EQ(r.kind, Reply::Kind::error) << r.body;
    auto doc = core::json::parse(r.body);
    return doc && doc->is_string() ? doc->text : "not a text: " + r.body;
  }

  command::CommandTable table_{kProbes};
  command::AppState state_;
  platform::FakeDialogs dialogs_;
  platform::FakeDesktop desktop_;
  // Built from the two fakes, so it has to be declared after them: members are initialised in the
  // order of their declaration.
  platform::Services services_{dialogs_, desktop_, {}};
  std::mutex events_mutex_;
  std::vector<Event> events_;
};

struct Case {
  const char* command;
  const char* args;
  const char* answer;  // the JSON reply, or the error text
  // Selects how answer is read: as plain error text when true, as the exact JSON body when false.
  bool fails;
};

// error_text is a protected member of the fixture, which this free function could not name. The
// test bodies belong to derived classes, so they can pass it in.
void check(const Case& c, const Reply& reply, std::string (*text)(const Reply&)) {
  if (c.fails) {
    EXPECT_EQ(text(reply), c.answer) << c.command << " " << c.args;
  } else {
    EXPECT_EQ(reply.kind, Reply::Kind::json) << c.command << " " << c.args << ": " << reply.body;
    EXPECT_EQ(reply.body, c.answer) << c.command << " " << c.args;
  }
}

// Goes through absent, null and wrongly typed values for the argument kinds. Keys are matched with
// their case, so "Value" does not supply value, and arguments that form an array count as having
// no keys.
TEST_F(CallingConvention, EachArgumentKindWhenAbsentNullOrWrong) {
  // Type and range errors differ. 2147483648 is one above the largest 32-bit integer, so it is an
  // "invalid value", while 1e0 is an "invalid type" because its notation makes it a floating point
  // number, printed as 1.0. In a record an unknown member such as "other" is ignored, but a
  // repeated a is refused.
  const Case cases[] = {
      {"probe_text", R"({"value":"x"})", R"("x")", false},
      {"probe_text", R"({})", "command probe_text missing required key value", true},
      {"probe_text", R"({"value":null})",
       "invalid args `value` for command `probe_text`: invalid type: null, expected a string", true},
      {"probe_text", R"({"value":5})",
       "invalid args `value` for command `probe_text`: invalid type: integer `5`, expected a string", true},
      {"probe_text", R"({"Value":"x"})", "command probe_text missing required key value", true},
      {"probe_text", R"([1])", "command probe_text missing required key value", true},

      {"probe_text_view", R"({"value":"x\u00e9"})", R"("xé")", false},
      {"probe_text_view", R"({})", "command probe_text_view missing required key value", true},
      {"probe_text_view", R"({"value":null})",
       "invalid args `value` for command `probe_text_view`: invalid type: null, expected a string", true},
      {"probe_text_view", R"({"value":false})",
       "invalid args `value` for command `probe_text_view`: invalid type: boolean `false`, expected a string", true},

      {"probe_optional_text", R"({"value":"x"})", R"("x")", false},
      {"probe_optional_text", R"({})", "null", false},
      {"probe_optional_text", R"({"value":null})", "null", false},
      {"probe_optional_text", R"({"value":[]})",
       "invalid args `value` for command `probe_optional_text`: invalid type: sequence, expected a string", true},

      {"probe_boolean", R"({"enable":false})", "false", false},
      {"probe_boolean", R"({})", "command probe_boolean missing required key enable", true},
      {"probe_boolean", R"({"enable":null})",
       "invalid args `enable` for command `probe_boolean`: invalid type: null, expected a boolean", true},
      {"probe_boolean", R"({"enable":"true"})",
       "invalid args `enable` for command `probe_boolean`: invalid type: string \"true\", expected a boolean", true},
      {"probe_boolean", R"({"enable":1})",
       "invalid args `enable` for command `probe_boolean`: invalid type: integer `1`, expected a boolean", true},

      {"probe_optional_boolean", R"({"darkMaterial":true})", "true", false},
      {"probe_optional_boolean", R"({"darkMaterial":null})", "null", false},
      {"probe_optional_boolean", R"({})", "null", false},
      {"probe_optional_boolean", R"({"darkMaterial":0})",
       "invalid args `darkMaterial` for command `probe_optional_boolean`: invalid type: integer `0`, expected a "
       "boolean",
       true},

      {"probe_integer", R"({"limit":-3})", "-3", false},
      {"probe_integer", R"({})", "command probe_integer missing required key limit", true},
      {"probe_integer", R"({"limit":null})",
       "invalid args `limit` for command `probe_integer`: invalid type: null, expected i64", true},
      {"probe_integer", R"({"limit":2.5})",
       "invalid args `limit` for command `probe_integer`: invalid type: floating point `2.5`, expected i64", true},

      {"probe_optional_integer", R"({"backdrop":-2147483648})", "-2147483648", false},
      {"probe_optional_integer", R"({"backdrop":null})", "null", false},
      {"probe_optional_integer", R"({})", "null", false},
      {"probe_optional_integer", R"({"backdrop":2147483648})",
       "invalid args `backdrop` for command `probe_optional_integer`: invalid value: integer `2147483648`, expected "
       "i32",
       true},
      {"probe_optional_integer", R"({"backdrop":1e0})",
       "invalid args `backdrop` for command `probe_optional_integer`: invalid type: floating point `1.0`, expected i32",
       true},
      {"probe_optional_integer", R"({"backdrop":"2"})",
       "invalid args `backdrop` for command `probe_optional_integer`: invalid type: string \"2\", expected i32", true},

      {"probe_record", R"({"pair":{"b":2,"a":"x","other":[]}})", R"({"a":"x","b":2})", false},
      {"probe_record", R"({"pair":["x",3]})", R"({"a":"x","b":3})", false},
      {"probe_record", R"({})", "command probe_record missing required key pair", true},
      {"probe_record", R"({"pair":null})",
       "invalid args `pair` for command `probe_record`: invalid type: null, expected struct Pair", true},
      {"probe_record", R"({"pair":{"a":"x"}})", "invalid args `pair` for command `probe_record`: missing field `b`",
       true},
      {"probe_record", R"({"pair":{"a":"x","b":-1}})",
       "invalid args `pair` for command `probe_record`: invalid value: integer `-1`, expected u32", true},
      {"probe_record", R"({"pair":{"a":"x","b":1,"a":"y"}})",
       "invalid args `pair` for command `probe_record`: duplicate field `a`", true},

      {"probe_records", R"({"items":[{"a":"x","b":1},["y",2]]})", R"([{"a":"x","b":1},{"a":"y","b":2}])", false},
      {"probe_records", R"({"items":[]})", "[]", false},
      {"probe_records", R"({"items":{}})",
       "invalid args `items` for command `probe_records`: invalid type: map, expected a sequence", true},
      {"probe_records", R"({"items":[{"a":"x","b":1},7]})",
       "invalid args `items` for command `probe_records`: invalid type: integer `7`, expected struct Pair", true},

      {"probe_value", R"({"shared":null})", "null", false},
      {"probe_value", R"({"shared":{"k":[1,"2"]}})", R"({"k":[1,"2"]})", false},
      {"probe_value", R"({})", "command probe_value missing required key shared", true},

      {"probe_two_keys", R"({"second":true,"first":"a","unused":1})", R"("a+")", false},
      {"probe_two_keys", R"({"second":"no"})", "command probe_two_keys missing required key first", true},
      {"probe_two_keys", R"({"first":"a","second":"no"})",
       "invalid args `second` for command `probe_two_keys`: invalid type: string \"no\", expected a boolean", true},
  };
  for (const auto& c : cases) check(c, answer(c.command, c.args), error_text);
}

// Raw bytes have no keys to look up. Even an optional argument is an error here, not null, so a
// page that sends the wrong kind of payload finds out.
TEST_F(CallingConvention, BytesPayloadIsRefusedForEveryKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"probe_text", "command probe_text expected a value for key value but the IPC call used a bytes payload"},
      {"probe_optional_text",
       "command probe_optional_text expected a value for key value but the IPC call used a bytes payload"},
      {"probe_channel",
       "command probe_channel expected a value for key onProgress but the IPC call used a bytes payload"},
  };
  for (const auto& [command, text] : cases) {
    auto got = answers(command, command::RawBytes{"\x01\x02"});
    ASSERT_EQ(got.size(), 1u) << command;
    EXPECT_EQ(error_text(got[0]), text);
  }
  // A command that reads no key runs whatever the payload.
  auto got = answers("probe_at_once", command::RawBytes{"x"});
  ASSERT_EQ(got.size(), 1u);
  // The answer of probe_where shows that the handler did run, and on the lane as its row says.
  EXPECT_EQ(got[0].body, R"("lane")");
}

TEST_F(CallingConvention, ChannelValues) {
  // The number after the prefix must fit 32 bits without a sign: 4294967295 is the largest that
  // does, and 4294967296 is refused with the same text as letters or a missing number. A value of
  // another JSON type fails earlier, as a wrong argument.
  const Case cases[] = {
      {"probe_channel", R"({"onProgress":"__CHANNEL__:4294967295"})", "4294967295", false},
      {"probe_channel", R"({})", "command probe_channel missing required key onProgress", true},
      {"probe_channel", R"({"onProgress":null})",
       "invalid args `onProgress` for command `probe_channel`: invalid type: null, expected a string", true},
      {"probe_channel", R"({"onProgress":12})",
       "invalid args `onProgress` for command `probe_channel`: invalid type: integer `12`, expected a string", true},
      {"probe_channel", R"({"onProgress":"12"})",
       "invalid channel value `12`, expected a string in the `__CHANNEL__:ID` format", true},
      {"probe_channel", R"({"onProgress":"__CHANNEL__:"})",
       "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format", true},
      {"probe_channel", R"({"onProgress":"__CHANNEL__:x1"})",
       "invalid channel value `__CHANNEL__:x1`, expected a string in the `__CHANNEL__:ID` format", true},
      {"probe_channel", R"({"onProgress":"__CHANNEL__:4294967296"})",
       "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format", true},
  };
  for (const auto& c : cases) check(c, answer(c.command, c.args), error_text);
  // The first case above succeeded and left an event behind, which would make the count below 2.
  events_.clear();
  EXPECT_EQ(answer("probe_channel", R"({"onProgress":"__CHANNEL__:7"})").body, "7");
  ASSERT_EQ(events_.size(), 1u) << "the event reaches the page's channel";
  EXPECT_EQ(events_[0].channel, 7u);
  EXPECT_EQ(events_[0].json, R"({"step":1})");
}

// The names in kProbes run from 10 to 27 bytes, and the cases take both ends and one byte beyond
// them. Names inside the bounds still have to match exactly, without folding case or trimming
// blanks.
TEST_F(CallingConvention, NamesAreMatchedExactlyWithinTheLengthBounds) {
  const std::pair<std::string, bool> cases[] = {
      {"probe_text", true},
      {"Probe_Text", false},
      {"probe_text ", false},
      {"probe_ten_", true},
      {"probe_ten", false},  // 9 bytes
      {"probe_name_of_27_bytes_long", true},
      {"probe_name_of_27_bytes_longx", false},  // 28 bytes
      {"", false},
  };
  for (const auto& [name, found] : cases) {
    // Starts as true, so a false seen below was put there by dispatch.
    bool handled = true;
    auto got = answers(name, core::json::Value::make_object(), &handled);
    EXPECT_EQ(handled, found) << name;
    EXPECT_EQ(got.size(), found ? 1u : 0u) << name << ": an unknown name is left to the shell to answer";
  }
  // The dispatcher leaves an unknown name unanswered, so the text for it is checked on its own.
  EXPECT_EQ(command::not_found_text("Probe_Text"), "Command Probe_Text not found");
}

// The three kinds map to three places: at_once to the lane, task to a worker thread, and
// at_receipt to the thread that called dispatch.
TEST_F(CallingConvention, EachKindOfRowRunsWhereItSays) {
  EXPECT_EQ(answer("probe_at_once", "{}").body, R"("lane")");
  EXPECT_EQ(answer("probe_as_task", "{}").body, R"("elsewhere")");
  EXPECT_EQ(answer("probe_at_receipt", "{}").body, R"("caller")");
}

TEST_F(CallingConvention, TheCallBodyIsReadWhereTheCommandRuns) {
  // Hides the file's own Case, because a call body needs its pieces and the kind of the expected
  // reply.
  struct Case {
    const char* command;
    // The body as it arrived, in order. A cut may fall in the middle of a key or a text, and a
    // piece may be empty.
    std::vector<std::string> pieces;
    bool raw_bytes;
    Reply::Kind kind;
    std::string answer;
  };
  // Error positions count over the joined pieces: "[1" and ",]" give column 4, where the closing
  // bracket stands. An empty body, with no pieces or with an empty one, means no arguments. With
  // raw_bytes set, even "{}" is not read as JSON. Error bodies are compared here with their JSON
  // quotes still on.
  const Case cases[] = {
      {"probe_text", {R"({"value":"x"})"}, false, Reply::Kind::json, R"("x")"},
      {"probe_text", {R"({"val)", R"(ue":"a)", "", R"(b"})"}, false, Reply::Kind::json, R"("ab")"},
      {"probe_at_once", {}, false, Reply::Kind::json, R"("lane")"},  // no body: no arguments
      {"probe_as_task", {""}, false, Reply::Kind::json, R"("elsewhere")"},
      {"probe_text",
       {R"({"value":)"},
       false,
       Reply::Kind::error,
       R"("invalid JSON arguments: EOF while parsing a value at line 1 column 9")"},
      {"probe_at_receipt",
       {"[1", ",]"},
       false,
       Reply::Kind::error,
       R"("invalid JSON arguments: trailing comma at line 1 column 4")"},
      {"probe_text",
       {"{}"},
       true,
       Reply::Kind::error,
       R"("command probe_text expected a value for key value but the IPC call used a bytes payload")"},
      {"probe_at_once", {"\x01", "\x02"}, true, Reply::Kind::json, R"("lane")"},
  };
  for (const auto& c : cases) {
    auto got = answers(c.command, command::CallBody{c.pieces, c.raw_bytes});
    ASSERT_EQ(got.size(), 1u) << c.command << " " << c.pieces.size();
    EXPECT_EQ(got[0].kind, c.kind) << c.command << " " << c.answer;
    EXPECT_EQ(got[0].body, c.answer) << c.command;
  }
}

TEST_F(CallingConvention, TwoTaskCallsRunSideBySide) {
  // Both calls need the same pools while they run, which answers() cannot offer: it would wait for
  // the first call to finish before the second began.
  core::TaskPools pools;
  command::Runtime runtime{state_, services_, pools};
  std::mutex mutex;
  std::vector<std::string> bodies;
  // Without the reset, a count left by an earlier run in the same process would let a lone call
  // answer "together".
  meeting.count = 0;
  for (int i = 0; i < 2; ++i) {
    command::Call call;
    call.command = "probe_meet";
    call.payload = core::json::Value::make_object();
    call.respond = [&](Reply r) {
      std::lock_guard lock(mutex);
      bodies.push_back(r.body);
    };
    ASSERT_TRUE(table_.dispatch(runtime, std::move(call)));
  }
  // Waits for both handlers, so bodies is complete and no respond function can touch these locals
  // after they are gone.
  pools.workers.shutdown();
  EXPECT_EQ(bodies, (std::vector<std::string>{R"("together")", R"("together")"}));
}

// Covers both ends of a deferred reply: a handler that answers twice and one that lets go of its
// responder without answering. Each of the two calls must come to exactly one reply.
TEST_F(CallingConvention, DeferredAnswersCountOnceAndNeverGoMissing) {
  // The mutex, the condition and the list stand before the pools, so they are destroyed after
  // them. The respond functions hold references to all three.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Reply> got;
  core::TaskPools pools;
  command::Runtime runtime{state_, services_, pools};
  for (const char* name : {"probe_later", "probe_drops_answer"}) {
    command::Call call;
    call.command = name;
    call.payload = core::json::Value::make_object();
    call.respond = [&](Reply r) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(r));
      arrived.notify_all();
    };
    ASSERT_TRUE(table_.dispatch(runtime, std::move(call)));
  }
  std::unique_lock lock(mutex);
  // A time limit instead of an endless wait, so an answer that never comes fails the test rather
  // than blocking it.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= 2; }));
  // The lock must be free during the pause, or a further answer would be stuck at the mutex and
  // missing from the count.
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second answer would land here
  lock.lock();
  ASSERT_EQ(got.size(), 2u);
  std::vector<std::string> bodies{got[0].body, got[1].body};
  // The two commands run on different threads and may answer in either order, so the bodies are
  // sorted before the comparison.
  std::sort(bodies.begin(), bodies.end());
  std::string dropped;
  // Error bodies are JSON strings, so the expected text gets the same quotes and escapes.
  core::json::append_escaped(dropped, command::unanswered_text("probe_drops_answer"));
  EXPECT_EQ(bodies, (std::vector<std::string>{R"("later")", dropped}));
}

TEST_F(CallingConvention, BytesRepliesAndFaultsAnswerOnce) {
  auto bytes = answers("probe_bytes_answer", core::json::Value::make_object());
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].kind, Reply::Kind::bytes);
  // The length is given again so that the comparison covers the NUL and the byte after it.
  EXPECT_EQ(bytes[0].body, std::string("QLR1\0\xFF", 6));
  auto fault = answers("probe_throws", core::json::Value::make_object());
  ASSERT_EQ(fault.size(), 1u);
  EXPECT_EQ(error_text(fault[0]), "probe_throws: boom");
}

// A row may declare the keys its handler reads, in order and by kind, and the type of its answer.
// Departing from either turns the reply into an error that names the difference, even where the
// handler itself succeeded.
TEST_F(CallingConvention, AHandlerThatBreaksItsRowFailsTheCall) {
  const auto key = [](const char* command, const char* key) { return command::undeclared_key_text(command, key); };
  // Repeats the keys declared by row_last_key_unread, and has to change along with that row.
  const command::Arguments two_keys{arg::text("value"), arg::boolean("more")};
  // The type the handler really answers comes first and the one its row declares second: a string
  // against a std::uint32_t.
  const std::string other_answer =
      command::undeclared_answer_text("row_other_answer", core::shape_of<std::string>, core::shape_of<std::uint32_t>);
  const std::string later_other_answer = command::undeclared_answer_text(
      "row_later_other_answer", core::shape_of<std::string>, core::shape_of<std::uint32_t>);
  struct RowCase {
    const char* command;
    const char* args;
    std::string answer;
    bool fails;
  };
  // The second case returns at the missing first and never reads second, yet the plain missing-key
  // text comes through and no complaint about unread keys. For a skipped key the error names the
  // key that was asked for, here second, not the one passed over. The answer type is also checked
  // when the reply comes later from another thread, as row_later_other_answer shows.
  const RowCase cases[] = {
      {"row_keeps_its_keys", R"({"first":"a","second":true})", R"("a+")", false},
      {"row_keeps_its_keys", R"({"second":true})", "command row_keeps_its_keys missing required key first", true},
      {"row_key_skipped", R"({"first":"a","second":true})", key("row_key_skipped", "second"), true},
      {"row_key_of_another_kind", R"({"first":"a","second":true})", key("row_key_of_another_kind", "first"), true},
      {"row_keys_in_other_order", R"({"first":"a","second":true})", key("row_keys_in_other_order", "first"), true},
      {"row_last_key_unread", R"({"value":"x","more":true})",
       command::unread_keys_text("row_last_key_unread", two_keys, 1), true},
      {"row_other_answer", R"({"first":"a","second":true})", other_answer, true},
      {"row_text_or_null", R"({"value":"x"})", R"("x")", false},
      {"row_text_or_null", R"({})", "null", false},
      {"row_later_other_answer", "{}", later_other_answer, true},
      {"row_channel_of_pairs", R"({"onProgress":"__CHANNEL__:3"})", "3", false},
  };
  for (const auto& c : cases) {
    const Reply reply = answer(c.command, c.args);
    if (c.fails) {
      // Failures are compared as unescaped text, while successes below are compared as the JSON
      // body itself.
      EXPECT_EQ(error_text(reply), c.answer) << c.command << " " << c.args;
    } else {
      EXPECT_EQ(reply.body, c.answer) << c.command << " " << c.args;
    }
  }
  // Raw bytes fit a row that answers bytes, whatever metadata it names.
  auto bytes = answers("row_bytes_of_pairs", core::json::Value::make_object());
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].kind, Reply::Kind::bytes);
}

}  // namespace
