/*
 * Serves the page and its native calls through two custom URI schemes, with WebKit's side kept on
 * the main thread. A page request is answered from the assets. A call is checked for its caller,
 * method and name; then its body is read, and it goes to run_builtin or, as a command::Call, to
 * the command table. The answer may come from any thread: Request::answer carries it to the main
 * thread, where finish sends it. Long bodies are read in pieces, and large answers give their
 * memory back while WebKit reads them.
 */
#include "platform/gtk/ipc_server.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/assets.h"
#include "app/permissions.h"
#include "platform/gtk/builtin_operations.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {
namespace {

constexpr std::string_view kRefusedCaller = "只接受主窗口内置页面发起的本机调用";

std::string json_text(std::string_view text) {
  std::string out;
  core::json::append_escaped(out, text);
  return out;
}

// True on the thread that holds the default main context, which is the one running the GTK loop.
bool on_main() { return g_main_context_is_owner(g_main_context_default()); }

std::string take_error_text(GError* error) {
  std::string text = error ? error->message : "body unreadable";
  if (error) g_error_free(error);
  return text;
}

// The page's bodies are held in memory by WebKit: the first 256 KiB are read at once
// (a thread hop per call would triple the round trip), the rest in pieces of 1 MiB,
// each a short turn of the main loop. The pieces are joined where the command runs:
// one long buffer grown here would hold the loop on its copies and first touches.
constexpr std::size_t kReadAtOnce = 256 * 1024;
// The first piece grows by this much per read, so a call of a few bytes does not pay for a 256 KiB
// buffer.
constexpr std::size_t kSmallRead = 16 * 1024;
constexpr std::size_t kPiece = 1024 * 1024;

// The state of one body read. A unique_ptr owns it, except while an asynchronous read is pending:
// then the callback's user data is its only holder. It also carries the reference to the stream,
// which end_read releases.
struct BodyRead {
  GInputStream* stream;
  Pieces pieces;
  std::function<void(std::expected<Pieces, std::string>)> done;
};

// The single way out for a read that has a stream. `done` is moved out before the state is freed
// and runs last, so the stream and the state are already gone if it starts other work.
void end_read(std::unique_ptr<BodyRead> read, std::optional<std::string> error) {
  g_object_unref(read->stream);
  auto done = std::move(read->done);
  std::expected<Pieces, std::string> result = std::move(read->pieces);
  // An error replaces the pieces read so far; a body is handed on whole or not at all.
  if (error) result = std::unexpected(std::move(*error));
  read.reset();
  done(std::move(result));
}

void read_on(std::unique_ptr<BodyRead> read) {
  std::string& piece = read->pieces.emplace_back();
  // GIO writes into this buffer until the callback runs, so it must not move: the BodyRead is on
  // the heap, and its pieces are not touched while the read is pending.
  piece.resize(kPiece);
  BodyRead* pending = read.release();
  g_input_stream_read_async(
      pending->stream, piece.data(), kPiece, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the ownership back at once, so each return below frees the state or passes it on.
        std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (n < 0) return end_read(std::move(read), take_error_text(error));
        // Zero bytes mean the end of the stream, and the piece added for this read is dropped. A
        // body of exactly 256 KiB gets here with its first piece alone.
        if (n == 0) {
          read->pieces.pop_back();
          return end_read(std::move(read), std::nullopt);
        }
        // A read may bring less than 1 MiB; without the cut the zero bytes of the resize would
        // become part of the body.
        read->pieces.back().resize(static_cast<std::size_t>(n));
        // The next read starts from this one's callback, so the stream has one read pending at a
        // time.
        read_on(std::move(read));
      },
      pending);
}

}  // namespace

// Wraps the text without copying it. The string object itself moves to the heap, because a short
// text is stored inside the object and would otherwise lose its address; it is deleted with the
// last reference to the bytes.
GBytes* bytes_taking(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

namespace {

// From this size on an answer's read pages are given back.
constexpr std::size_t kReleasingAnswer = 4 << 20;

// An instance is allocated by GObject, which runs no C++ constructors, so the text is a plain
// pointer, set by answer_stream and deleted in answer_finalize. `parent` must stay first for the
// casts between the two types to hold.
struct AnswerStream {
  GInputStream parent;
  std::string* text;
  std::size_t offset;
  std::uintptr_t released;  // pages below this address are given back
};

struct AnswerStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(AnswerStream, answer_stream_object, G_TYPE_INPUT_STREAM)

AnswerStream* as_answer(gpointer object) { return reinterpret_cast<AnswerStream*>(object); }

// Gives back the whole pages that lie inside the text and before what is still to be
// read. The page holding the text's first byte is kept: the allocator's own record of
// the block sits just before it.
void release_read_pages(AnswerStream* s) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(s->text->data());
  // Zero means not worked out yet. With pages of 4096 bytes and text at 0x5010, the first page to
  // give back is 0x6000.
  if (s->released == 0) s->released = (begin / page + 1) * page;
  // Rounded down, so a page read in part is kept: in that example an offset of 0x3000 reaches
  // 0x8010, and the pages from 0x6000 up to 0x8000 go.
  const std::uintptr_t until = (begin + s->offset) / page * page;
  if (until <= s->released) return;
  // The bytes given back are lost and would read as zeros, so the stream may not go backwards. The
  // offset only grows, and the type offers no seeking.
  madvise(reinterpret_cast<void*>(s->released), until - s->released, MADV_DONTNEED);
  s->released = until;
}

gssize answer_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  AnswerStream* s = as_answer(stream);
  // At the end of the text this is 0, which GIO takes as the end of the stream.
  const std::size_t n = std::min(count, s->text->size() - s->offset);
  std::memcpy(buffer, s->text->data() + s->offset, n);
  s->offset += n;
  if (s->text->size() >= kReleasingAnswer) release_read_pages(s);
  return static_cast<gssize>(n);
}

// Read at once, as GMemoryInputStream does: the default would take a thread per read.
void answer_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  // The buffer is already filled here. GTask puts the callback off to the main loop when the task
  // was made in the same turn, so the reader is not called back from inside its own call.
  g_task_return_int(task, answer_read(stream, buffer, count, cancellable, nullptr));
  g_object_unref(task);
}

gssize answer_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean answer_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void answer_finalize(GObject* object) {
  // The text must go before the parent's finalize, after which the object's memory is no longer
  // ours. A stream that never got a text holds null, which delete accepts.
  delete as_answer(object)->text;
  G_OBJECT_CLASS(answer_stream_object_parent_class)->finalize(object);
}

void answer_stream_object_class_init(AnswerStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = answer_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = answer_read;
  input->read_async = answer_read_async;
  input->read_finish = answer_read_finish;
  input->close_fn = answer_close;
}

void answer_stream_object_init(AnswerStream* s) {
  s->text = nullptr;
  s->offset = 0;
  s->released = 0;
}

}  // namespace

GInputStream* answer_stream(std::string text) {
  if (text.size() < kReleasingAnswer) {
    GBytes* bytes = bytes_taking(std::move(text));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes.
    g_bytes_unref(bytes);
    return stream;
  }
  auto* s = as_answer(g_object_new(answer_stream_object_get_type(), nullptr));
  // Must be set before anyone reads: the init function leaves the pointer null, and answer_read
  // follows it without a test.
  s->text = new std::string(std::move(text));
  return G_INPUT_STREAM(s);
}

// Takes over the stream and calls `done` once. For a missing stream or a body under 256 KiB that
// happens before this function returns; a longer one finishes later, from the main loop. A caller
// must therefore have its own state ready before the call and count on neither order after it.
void read_body(GInputStream* stream, std::function<void(std::expected<Pieces, std::string>)> done) {
  if (!stream) return done(Pieces{});
  auto read = std::make_unique<BodyRead>(BodyRead{stream, {std::string()}, std::move(done)});
  std::string& first = read->pieces.front();
  // With full reads, a body of 40 KiB takes three reads of 16, 16 and 8 KiB and a fourth that
  // brings 0.
  while (first.size() < kReadAtOnce) {
    const std::size_t have = first.size();
    first.resize(have + kSmallRead);
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, first.data() + have, kSmallRead, nullptr, &error);
    if (n < 0) return end_read(std::move(read), take_error_text(error));
    first.resize(have + static_cast<std::size_t>(n));
    if (n == 0) return end_read(std::move(read), std::nullopt);
  }
  // `first` must not be used after this, since adding a piece can move the strings in the vector.
  read_on(std::move(read));
}

// One scheme request, answered exactly once on the main thread.
struct IpcServer::Request {
  explicit Request(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  // The last holder may be the lane or a worker: WebKit's objects are released on the
  // main thread.
  ~Request() {
    if (on_main()) {
      g_object_unref(request);
    } else {
      // Captures the bare pointer, not `this`: the Request is gone by the time the task runs.
      post_to_main([r = request] { g_object_unref(r); });
    }
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  WebKitURISchemeRequest* request;
  bool answered = false;

  void finish(guint status, std::string body, const char* content_type, const char* policy = nullptr) {
    // Needs no lock, because the flag is read and set on the main thread alone; a later answer is
    // dropped.
    if (answered) return;
    answered = true;
    // Taken before the move below empties the body.
    const auto size = static_cast<gint64>(body.size());
    GInputStream* stream = answer_stream(std::move(body));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    // The page and its calls use different schemes, so they are cross-origin, and WebKit lets the
    // page read the answer only with this header.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app::kPageOrigin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy);
    // The response takes over the headers, so they are not released here, unlike the response and
    // the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  void reply(command::Reply r) {
    switch (r.kind) {
      case command::Reply::Kind::json: finish(200, std::move(r.body), "application/json"); break;
      case command::Reply::Kind::bytes: finish(200, std::move(r.body), "application/octet-stream"); break;
      case command::Reply::Kind::error: finish(400, std::move(r.body), "application/json"); break;
      // Nothing is sent: the request stays open until its answer function is called with another
      // kind.
      case command::Reply::Kind::deferred: break;
    }
  }

  // The call's answer, from any thread.
  static std::function<void(command::Reply)> answer(std::shared_ptr<Request> request) {
    // The function shares the Request, which keeps WebKit's object alive until the last copy of
    // the function is gone.
    return [request = std::move(request)](command::Reply reply) {
      if (on_main()) {
        request->reply(std::move(reply));
      } else {
        post_to_main([request, reply = std::move(reply)]() mutable { request->reply(std::move(reply)); });
      }
    };
  }
};

IpcServer::IpcServer(const app::AppContext& context, const command::CommandTable& table, command::Runtime runtime,
                     MainWindow& window)
    : context_(context), table_(table), runtime_(runtime), window_(window) {
  // Channel events travel to the page on the main thread, where the web view lives.
  channels_ = std::make_shared<const command::ChannelSink>([this](std::uint32_t id, std::string payload) {
    // Holds a bare `this`, so the server has to outlive the sink's users and the events still
    // waiting in the main loop.
    post_to_main([this, id, payload = std::move(payload)] {
      WebKitWebView* view = window_.view();
      if (!view) return;
      // The payload goes into the script as it is, so it must already be a JavaScript value such
      // as JSON. The test on window.__ipc lets an event pass without a script error while the page
      // has no bridge.
      const std::string script = fmt::format("window.__ipc && window.__ipc.emit({}, {});", id, payload);
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  });
}

// Has to run before the page is loaded, since its scheme has no handler until then. The handlers
// get a bare `this`, so the server must live as long as requests can come in.
void IpcServer::serve() {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  // The page comes from memory: keep WebKit's own caches small.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (auto scheme : {app::kPageScheme, app::kIpcScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context, std::string(app::kPageScheme).c_str(), &on_page_request, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context, std::string(app::kIpcScheme).c_str(), &on_ipc_request, this,
                                         nullptr);
}

void IpcServer::on_page_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto* self = static_cast<IpcServer*>(data);
  // Lives on the stack, because each path below answers before returning; a call needs the shared
  // one of on_ipc_request.
  Request request(raw);
  if (webkit_uri_scheme_request_get_web_view(raw) != self->window_.view()) {
    request.finish(403, "", "text/plain");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(raw);
  auto served = app::serve_asset(*self->context_.assets, path ? path : "/", self->context_.config.security_policy);
  if (!served) {
    request.finish(404, "", "text/plain");
    return;
  }
  request.finish(200, std::move(served->body), served->content_type.c_str(),
                 served->policy ? served->policy->c_str() : nullptr);
}

void IpcServer::on_ipc_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto* self = static_cast<IpcServer*>(data);
  auto request = std::make_shared<Request>(raw);
  WebKitWebView* view = self->window_.view();
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  // A missing Origin header is passed as nullopt, so is_page_call can tell it from an empty one.
  const bool from_page =
      app::is_page_call(view && webkit_uri_scheme_request_get_web_view(raw) == view,
                        origin ? std::optional<std::string_view>(origin) : std::nullopt, shown ? shown : "");
  if (!from_page) {
    request->finish(403, json_text(kRefusedCaller), "application/json");
    return;
  }
  // The browser's preflight for a cross-origin call; it asks for no work, so it is answered before
  // the name is looked at.
  if (method && std::string_view(method) == "OPTIONS") {
    request->finish(204, "", "text/plain");
    return;
  }
  if (!method || std::string_view(method) != "POST") {
    request->finish(405, json_text("本机调用只接受 POST"), "application/json");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(raw);
  // Operation names hold characters that a URL escapes: plugin%3Awindow%7Cclose becomes
  // plugin:window|close. A malformed escape gives null, and the name is then empty.
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  std::string name = decoded ? decoded : "";
  g_free(decoded);
  if (name.starts_with('/')) name.erase(0, 1);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  // Compares the start only, so a type followed by parameters still counts as raw bytes.
  const bool raw_bytes = type && std::string_view(type).starts_with("application/octet-stream");

  if (app::is_builtin_operation(name)) {
    // The caller was checked above: the web view of `main`, showing the embedded page.
    const app::Caller caller{kMainWindow, kMainWindow, true};
    // Checked before the body is read, so a refused call costs no reading.
    if (auto allowed = app::check_permission(*self->context_.permissions, name, caller); !allowed) {
      request->finish(403, json_text(allowed.error()), "application/json");
      return;
    }
    read_body(webkit_uri_scheme_request_get_http_body(raw),
              [self, request, name, raw_bytes](std::expected<Pieces, std::string> body) {
                if (!body) return request->finish(400, json_text(body.error()), "application/json");
                // Built-in operations are GTK work on the main thread and carry a key or two.
                std::string text;
                for (const auto& piece : *body) text += piece;
                command::Payload payload = command::RawBytes{};
                // An empty body stands for a call without arguments; the JSON parser would not
                // accept it.
                if (!raw_bytes && text.empty()) payload = core::json::Value::make_object();
                if (!raw_bytes && !text.empty()) {
                  auto parsed = core::json::parse(text);
                  if (!parsed) {
                    return request->finish(400, json_text("invalid JSON arguments: " + parsed.error().describe()),
                                           "application/json");
                  }
                  payload = std::move(*parsed);
                }
                // The payload is passed by reference and lives until this callback returns, so an
                // operation that answers later has to copy what it needs.
                self->run_builtin(request, name, payload);
              });
    return;
  }

  const command::Command* command = self->table_.find(name);
  if (!command) {
    request->finish(404, json_text(command::not_found_text(name)), "application/json");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(raw);
  const std::string_view query = uri && std::strchr(uri, '?') ? std::strchr(uri, '?') + 1 : "";
  const auto part = part_of_query(query);
  if (!part) {
    request->finish(400, json_text(part.error()), "application/json");
    return;
  }
  if (*part) {
    // Comes before the read, so a part out of turn is refused without reading its body.
    if (auto accepted = self->parts_.accept(**part, name); !accepted) {
      request->finish(400, json_text(accepted.error()), "application/json");
      return;
    }
  }
  // A call sent in parts arrives with its last part.
  std::optional<ArrivalOrder::Ticket> place;
  // The ticket is taken now, while requests are still in their order of arrival; once the reads
  // start, a short body can overtake a long one.
  if (command->runs == command::Runs::at_once && (!*part || (*part)->last())) place = self->at_once_order_.arrive();
  // The body stream is the caller's to release (transfer full): read_body does.
  read_body(webkit_uri_scheme_request_get_http_body(raw), [self, request, name = std::move(name), raw_bytes, place,
                                                           part = *part](std::expected<Pieces, std::string> body) {
    if (body && part) {
      auto whole = self->parts_.add(*part, name, std::move(*body));
      // No ticket is lost by returning here: a part that is not the last holds none.
      if (whole && !*whole) return request->finish(204, "", "text/plain");  // more parts to come
      // A failure in add becomes the body's error, so it is answered below like a failed read and
      // still reaches the ticket's turn.
      body = whole ? std::move(**whole) : std::expected<Pieces, std::string>(std::unexpected(whole.error()));
    } else if (part) {
      // Without this body the call has a gap, so its parts are dropped, and a later part of it is
      // refused by accept.
      self->parts_.drop(part->call);
    }
    std::optional<command::Call> call;
    if (body) {
      call = command::Call{name, command::CallBody{std::move(*body), raw_bytes}, std::string(kMainWindow),
                           self->channels_, Request::answer(request)};
    } else {
      request->finish(400, json_text(body.error()), "application/json");
    }
    auto dispatch = [self](command::Call c) { self->table_.dispatch(self->runtime_, std::move(c)); };
    if (place) {
      // Called even when the body failed, with an empty call: a ticket that never became ready
      // would hold back all at-once calls behind it.
      self->at_once_order_.ready(*place, std::move(call), dispatch);
    } else if (call) {
      dispatch(std::move(*call));
    }
  });
}

void IpcServer::run_builtin(std::shared_ptr<Request> request, const std::string& name,
                            const command::Payload& payload) {
  // Static, because the Builtin keeps a reference to its arguments.
  static const core::json::Value kNoArgs = core::json::Value::make_object();
  // A raw-bytes payload holds no JSON value, and the operation then sees an empty object.
  const auto* args = std::get_if<core::json::Value>(&payload);
  Builtin builtin{GTK_WINDOW(window_.toplevel(kMainWindow)),
                  args ? *args : kNoArgs,
                  context_.config,
                  *context_.permissions,
                  runtime_,
                  [this] { window_.quit(); },
                  Request::answer(request)};
  // With nullopt nothing is sent here; the answer function in the Builtin keeps the Request alive
  // until the reply comes.
  if (auto reply = run_builtin_operation(name, builtin)) request->reply(std::move(*reply));
}

}  // namespace platform::gtk
