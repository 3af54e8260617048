/*
 * Hosts the application's page in a WebKitGTK view and answers two custom URI schemes: one serves
 * the embedded assets, the other carries calls from the page. A call is checked for its origin,
 * its body is read and parsed, and it then goes either to the built-in window, app and opener
 * operations or to the command table. Replies may be produced on any thread but are handed to
 * WebKit on the main one. create_windows must run before the window queries can find anything.
 * Window geometry is tracked through GTK events and written to disk on quit.
 */
#include "main/gtk_shell.h"

#include <cstring>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "app/assets.h"
#include "app/permissions.h"
#include "platform/gtk/main_thread.h"

namespace studio {
namespace {

using platform::gtk::on_main_thread;
using platform::gtk::post_to_main;

// Takes over link clicks that belong to the system's default program: a target of
// "_blank", or Ctrl/Shift held, on http, https, mailto and tel links.
constexpr const char* kOpenerScript = R"js((() => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!link) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    fetch('ipc://localhost/plugin:opener|open_url', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ url: url.href }),
    }).catch(() => {});
  });
})();)js";

constexpr std::string_view kRefusedCaller = "只接受主窗口内置页面发起的本机调用";

// Replies labelled as JSON must be valid JSON even when they carry a plain message, so error texts
// pass through here to have quotes and line breaks escaped.
std::string json_text(std::string_view text) {
  std::string out;
  core::json::append_escaped(out, text);
  return out;
}

}  // namespace

// One scheme request, answered exactly once on the main thread.
struct GtkShell::Request {
  // Takes its own reference on the WebKit request, because an answer may come long after the
  // scheme callback has returned. The destructor gives that reference back.
  explicit Request(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~Request() { g_object_unref(request); }
  WebKitURISchemeRequest* request;
  // A plain bool without a lock: it is enough because finish runs on the main thread.
  bool answered = false;

  void finish(guint status, std::string body, const char* content_type, const char* policy = nullptr) {
    // A later answer to the same request is dropped here, since WebKit accepts one response per
    // request.
    if (answered) return;
    answered = true;
    // g_bytes_new copies the body. WebKit reads the stream after this function has returned, when
    // the string is already gone.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    // The page and the call scheme are different origins, so without this header the page's fetch
    // could not read the reply.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app::kPageOrigin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy);
    // The response takes over the headers, which is why they are not released below with the other
    // objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop the local references; WebKit holds its own for as long as it still reads the
    // stream.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Maps the kind of reply to an HTTP status: json and bytes give 200, error gives 400. A deferred
  // reply sends nothing and leaves the request open, so whoever holds the request must still
  // answer it.
  void reply(const app::Reply& r) {
    switch (r.kind) {
      case app::Reply::Kind::json:
        finish(200, r.body, "application/json");
        break;
      case app::Reply::Kind::bytes:
        finish(200, r.body, "application/octet-stream");
        break;
      case app::Reply::Kind::error:
        finish(400, r.body, "application/json");
        break;
      case app::Reply::Kind::deferred:
        break;
    }
  }
};

GtkShell::GtkShell(const app::AppContext& context, const app::CommandTable& table, app::Runtime runtime,
                   std::filesystem::path window_state_file)
    : context_(context),
      table_(table),
      runtime_(runtime),
      window_state_file_(std::move(window_state_file)),
      window_system_(
          [](void* self, std::string_view label) -> std::expected<app::NativeHandle, std::string> {
            // The label is captured by reference, which works because on_main_thread hands back
            // the result and so has run the lambda before the caller goes on. The handle is the
            // GdkWindow pointer, and it exists once create_windows has realised the window.
            auto* shell = static_cast<GtkShell*>(self);
            return on_main_thread([&]() -> std::expected<app::NativeHandle, std::string> {
              GtkWidget* w = shell->toplevel(label);
              if (!w || !gtk_widget_get_window(w)) return std::unexpected(std::string("window is not realised"));
              return reinterpret_cast<app::NativeHandle>(gtk_widget_get_window(w));
            });
          },
          this) {
  // The runtime held here is the shell's own copy, and it is this copy that commands receive
  // through dispatch. It and the callbacks store the address of this object, so the shell must
  // stay where it was built.
  runtime_.shell = this;
  // Channel events travel to the page on the main thread, where the web view lives.
  channels_ = std::make_shared<const app::ChannelSink>([this](std::uint32_t id, std::string payload) {
    // The id and payload are captured by value because the task runs after the sink has returned.
    post_to_main([this, id, payload = std::move(payload)] {
      if (!view_) return;
      // The payload is inserted as script source, not as a quoted string, so it must already be
      // JSON text: id 7 with payload {"a":1} becomes window.__ipc.emit(7, {"a":1}). An event that
      // arrives before the page has defined __ipc is dropped by the leading test.
      const std::string script = fmt::format("window.__ipc && window.__ipc.emit({}, {});", id, payload);
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  });
}

GtkShell::~GtkShell() {
  // Destroying the toplevel also destroys the web view inside it.
  if (window_) gtk_widget_destroy(window_);
}

// Gives null for an unknown label, and for the main label too until create_windows has run. The
// window queries below turn that null into their "no such window" errors.
GtkWidget* GtkShell::toplevel(std::string_view label) const { return label == app::kMainWindow ? window_ : nullptr; }

// The order of the steps matters: schemes are registered before the page is loaded, the visual is
// set before the window is realised, and signals are connected before the geometry is restored.
// The configuration must hold at least one window, because front() is undefined on an empty list.
void GtkShell::create_windows() {
  const app::WindowSpec& spec = context_.config.windows.front();
  web_context_ = webkit_web_context_get_default();
  // The page comes from memory: keep WebKit's own caches small.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (auto scheme : {app::kPageScheme, app::kIpcScheme}) {
    const std::string name(scheme);
    // "Secure" makes WebKit treat the scheme like https, so the page does not count as mixed
    // content. "CORS enabled" lets the page fetch from the call scheme although its own origin
    // differs.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  // Both handlers receive this pointer and no destroy function, so the shell must outlive the
  // requests of this context.
  webkit_web_context_register_uri_scheme(web_context_, std::string(app::kPageScheme).c_str(), &on_page_request, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(app::kIpcScheme).c_str(), &on_ipc_request, this,
                                         nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(spec.min_width);
  hints.min_height = static_cast<int>(spec.min_height);
  // The minimum is enforced by the window manager and is given in logical pixels, as the default
  // size is.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_accept_focus(window, spec.focus);
  // Transparent where the page does not paint: an RGBA visual and no GTK background.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)); rgba && spec.transparent) {
    // The visual of a window is fixed when it is realised, so this has to come before
    // gtk_widget_realize below.
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_widget_set_app_paintable(window_, spec.transparent);
  // The pixbuf borrows the pixels instead of copying them, so context_.icon has to outlive the
  // icon. The data is RGBA with 8 bits per channel and no padding between rows: a side of 32 would
  // mean 128 bytes per row and 4096 in all.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSize,
                                             app::kIconSize, app::kIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injection at document start registers the listener ahead of the page's own scripts. It still
  // runs in the bubbling phase, so a handler on the link itself that called preventDefault has
  // acted by then and keeps the click.
  WebKitUserScript* opener = webkit_user_script_new(kOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, opener);
  webkit_user_script_unref(opener);
  // Built with g_object_new because the context and the content manager can be set at construction
  // and not afterwards. The view takes its own reference to the manager, so the local one is
  // released.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
#ifndef NDEBUG
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  const GdkRGBA clear{0, 0, 0, 0};
  // A fully transparent view background lets the window's alpha channel show through; otherwise
  // the view would paint its own opaque colour.
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The child is shown now, while the window stays hidden, so that showing the toplevel later is
  // enough to make the page appear.
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_window_state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);

  // Configure events caused by this step do not overwrite the saved values, because
  // remember_geometry ignores a window that is not visible.
  restore_geometry();
  // The window exists hidden from the start, so that it has a native handle.
  gtk_widget_realize(window_);
  // Comes last: the load triggers requests to the page scheme, and by then the handlers, policy
  // and view are in place.
  webkit_web_view_load_uri(view_, (std::string(app::kPageOrigin) + "/").c_str());
}

void GtkShell::restore_geometry() {
  const app::WindowSpec& spec = context_.config.windows.front();
  // The entry is looked up under the label from the configuration, while remember_geometry writes
  // under kMainWindow. The two must be the same text for a saved size to come back.
  states_ = app::read_window_states(window_state_file_);
  GtkWindow* window = GTK_WINDOW(window_);
  auto it = states_.find(spec.label);
  if (it == states_.end()) {
    // With nothing saved yet, an entry is created from the configuration and the position is left
    // to the window manager. The values are matched by position, so their order must follow the
    // members of WindowState.
    states_[spec.label] = {static_cast<std::int32_t>(spec.width),
                           static_cast<std::int32_t>(spec.height),
                           0,
                           0,
                           spec.maximized,
                           spec.decorations,
                           spec.fullscreen};
    return;
  }
  const app::WindowState& s = it->second;
  const int scale = gtk_widget_get_scale_factor(window_);
  // GTK accepts positive sizes only, so a stored zero or negative size leaves the default in
  // place.
  if (s.width > 0 && s.height > 0) gtk_window_resize(window, s.width, s.height);
  // The stored position is in device pixels and GTK moves in logical ones: a saved x of 200 at
  // scale 2 moves the window to 100. The size is stored in logical pixels and needs no division.
  gtk_window_move(window, s.x / scale, s.y / scale);
  gtk_window_set_decorated(window, s.decorated);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

// Size and position are kept only while the window is in its normal state, so
// that un-maximising after a restart returns to the size the user chose.
void GtkShell::remember_geometry() {
  // A hidden window has no geometry worth keeping, so what was loaded from disk survives until the
  // window is shown.
  if (!window_ || !gtk_widget_get_visible(window_)) return;
  auto& s = states_[std::string(app::kMainWindow)];
  GtkWindow* window = GTK_WINDOW(window_);
  const GdkWindowState state =
      gtk_widget_get_window(window_) ? gdk_window_get_state(gtk_widget_get_window(window_)) : GdkWindowState{};
  s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  s.decorated = gtk_window_get_decorated(window);
  // The flags above are updated first, then size and position are skipped. A window of 1200 by 800
  // that is found maximised keeps 1200 by 800 in the entry, now with maximized set.
  if (s.maximized || s.fullscreen || (state & GDK_WINDOW_STATE_ICONIFIED)) return;
  const int scale = gtk_widget_get_scale_factor(window_);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  s.width = w;
  s.height = h;
  // Scaled to device pixels, the reverse of the division in restore_geometry; a change to one
  // needs the same change in the other.
  s.x = x * scale;
  s.y = y * scale;
}

gboolean GtkShell::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<GtkShell*>(self)->remember_geometry();
  // FALSE lets GTK carry on with its own handling of the event, which the layout of the web view
  // depends on.
  return FALSE;
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  static_cast<GtkShell*>(self)->remember_geometry();
  return FALSE;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->quit();
  // TRUE stops GTK's default reaction, which would destroy the window at once. Here the main loop
  // ends first, and the destructor removes the window.
  return TRUE;
}

void GtkShell::quit() {
  // Both the window's close button and the page's close operation lead here, so a second call must
  // not save or quit again.
  if (quitting_) return;
  quitting_ = true;
  // Taken before writing, so that the file holds the latest state. A failed write is logged and
  // does not keep the program open.
  remember_geometry();
  if (auto written = app::write_window_states(window_state_file_, states_); !written) {
    g_warning("window state not saved: %s", written.error().c_str());
  }
  gtk_main_quit();
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  // Requests for a second window are refused; links meant for the system's programs are handled by
  // the injected script.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE leaves the remaining kind, the decision about a response, to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The web view never leaves the embedded page (dropped files and links included).
  if (uri && app::is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkShell::on_page_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // A local object is enough because every path answers before returning; on_ipc_request needs a
  // shared one for its late answers.
  Request request(raw);
  // The scheme is registered on the shared default context, so the request is matched against this
  // shell's own view.
  if (webkit_uri_scheme_request_get_web_view(raw) != self->view_) {
    request.finish(403, "", "text/plain");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(raw);
  auto served = app::serve_asset(*self->context_.assets, path ? path : "/", self->context_.config.security_policy);
  if (!served) {
    request.finish(404, "", "text/plain");
    return;
  }
  // The policy pointer refers into `served`, which lives until finish has copied the text into the
  // headers.
  request.finish(200, std::move(served->body), served->content_type.c_str(),
                 served->policy ? served->policy->c_str() : nullptr);
}

void GtkShell::on_ipc_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // Shared ownership keeps the request alive across the asynchronous read and the reply closures.
  auto request = std::make_shared<Request>(raw);
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // Three facts are passed on for the decision: whether the request comes from this view, its
  // Origin header, and the address the view currently shows. Missing values become nullopt or an
  // empty text.
  const char* shown = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  const bool from_page =
      app::is_page_call(self->view_ && webkit_uri_scheme_request_get_web_view(raw) == self->view_,
                        origin ? std::optional<std::string_view>(origin) : std::nullopt, shown ? shown : "");
  if (!from_page) {
    request->finish(403, json_text(kRefusedCaller), "application/json");
    return;
  }
  // A preflight asks for permission and carries no call, so it gets an empty answer and runs no
  // command. It comes after the caller check, so a foreign preflight is refused as well.
  if (method && std::string_view(method) == "OPTIONS") {
    request->finish(204, "", "text/plain");
    return;
  }
  if (!method || std::string_view(method) != "POST") {
    request->finish(405, json_text("本机调用只接受 POST"), "application/json");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(raw);
  // Command names may arrive percent-encoded: "/plugin:opener%7Copen_url" becomes
  // "plugin:opener|open_url" once the slash is removed. A malformed escape yields null, which is
  // treated as an empty name.
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  std::string name = decoded ? decoded : "";
  g_free(decoded);
  if (name.starts_with('/')) name.erase(0, 1);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  // A prefix test, so that a content type followed by parameters still counts as raw bytes.
  const bool raw_bytes = type && std::string_view(type).starts_with("application/octet-stream");

  GInputStream* body = webkit_uri_scheme_request_get_http_body(raw);
  if (!body) {
    // With no body at all, the marker alone stands for zero raw bytes, and an empty text stands
    // for JSON arguments that were left out.
    self->handle_call(request, std::move(name), raw_bytes ? "\x01" : "");
    return;
  }
  // The page's bodies are held in memory by WebKit: the first 256 KiB are read at
  // once (a thread hop per call would triple the round trip), a longer body is
  // read on without blocking the main loop.
  std::string text = raw_bytes ? "\x01" : "";
  constexpr std::size_t kReadAtOnce = 256 * 1024;
  char buffer[16 * 1024];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      request->finish(400, json_text(error ? error->message : "body unreadable"), "application/json");
      if (error) g_error_free(error);
      return;
    }
    // Zero means the end of the body: a short call finishes here, inside the callback.
    if (n == 0) {
      self->handle_call(request, std::move(name), std::move(text));
      return;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // The bytes read so far stay in `text` and become the head of the longer body, so the stream
    // continues where this loop stopped.
    if (text.size() >= kReadAtOnce) break;
  }
  struct Reading {
    GtkShell* self;
    std::shared_ptr<Request> request;
    std::string name;
    std::string head;
  };
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the object allocated for this callback, so it is freed on both the error path
        // and the normal one.
        std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
        GOutputStream* out = G_OUTPUT_STREAM(source);
        GError* error = nullptr;
        const gssize n = g_output_stream_splice_finish(out, result, &error);
        if (n < 0) {
          reading->request->finish(400, json_text(error ? error->message : "body unreadable"), "application/json");
          if (error) g_error_free(error);
          g_object_unref(out);
          return;
        }
        const auto* bytes = static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(out)));
        // The rest is appended to the part read earlier, which restores the whole body with its
        // marker in front. It must be copied before the output stream is released, since the
        // stream owns that memory.
        reading->head.append(bytes ? bytes : "", g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(out)));
        g_object_unref(out);
        reading->self->handle_call(reading->request, std::move(reading->name), std::move(reading->head));
      },
      new Reading{self, request, std::move(name), std::move(text)});
}

// `body` is the JSON argument text, or raw bytes after a leading \x01 marker.
void GtkShell::handle_call(std::shared_ptr<Request> request, std::string name, std::string body) {
  // The three body forms are told apart in this order: a leading marker gives raw bytes with the
  // marker cut off, an empty body gives {}, and other text must parse as JSON or the call ends
  // with 400.
  app::Payload payload;
  if (!body.empty() && body.front() == '\x01') {
    payload = app::RawBytes{body.substr(1)};
  } else if (body.empty()) {
    payload = core::json::Value::make_object();
  } else {
    auto parsed = core::json::parse(body);
    if (!parsed) {
      request->finish(400, json_text("invalid JSON arguments: " + parsed.error().describe()), "application/json");
      return;
    }
    payload = std::move(*parsed);
  }
  // May be called from any thread. On the main loop's thread it answers at once; elsewhere it
  // posts the answer there. The captured request stays alive until the closure is gone.
  auto respond = [request](app::Reply reply) {
    if (g_main_context_is_owner(g_main_context_default())) {
      request->reply(reply);
    } else {
      post_to_main([request, reply = std::move(reply)] { request->reply(reply); });
    }
  };

  if (app::is_builtin_operation(name)) {
    // The caller was checked above: the web view of `main`, showing the embedded page.
    const app::Caller caller{app::kMainWindow, app::kMainWindow, true};
    if (auto allowed = app::check_permission(*context_.permissions, name, caller); !allowed) {
      request->finish(403, json_text(allowed.error()), "application/json");
      return;
    }
    // Built-ins take JSON arguments, so a raw body is presented to them as {}. An open_url call
    // with raw bytes therefore ends in the "missing required key" error.
    static const core::json::Value kNoArgs = core::json::Value::make_object();
    const core::json::Value& args =
        std::holds_alternative<core::json::Value>(payload) ? std::get<core::json::Value>(payload) : kNoArgs;
    // An empty result means that the operation has kept the request and will answer later, so
    // nothing is sent here.
    if (auto reply = run_builtin(name, args, request)) respond(std::move(*reply));
    return;
  }
  // The name is copied instead of moved because the not-found text below still needs it.
  app::Call call{name, std::move(payload), std::string(app::kMainWindow), channels_, respond};
  if (!table_.dispatch(runtime_, std::move(call))) {
    request->finish(404, json_text(app::not_found_text(name)), "application/json");
  }
}

namespace {

// What a built-in operation works on: the calling window `main` and the shell's services.
struct Builtin {
  GtkWindow* window;
  // State and scale are read once when the operation starts; they do not follow changes the
  // operation itself makes.
  GdkWindowState state;
  int scale;
  // Refers to arguments owned by handle_call, so it is valid during the call alone. Work that goes
  // on later must copy what it needs.
  const core::json::Value& args;
  const app::ApplicationConfig& config;
  const app::PermissionTable& permissions;
  app::Runtime& runtime;
  std::function<void()> quit;
  std::function<void(app::Reply)> answer_later;  // from any thread
};

// nullopt: the operation answers later through answer_later.
using BuiltinOperation = std::optional<app::Reply> (*)(Builtin&);

app::Reply boolean_reply(bool b) { return app::Reply::json(b ? "true" : "false"); }
app::Reply text_reply(std::string_view text) { return app::Reply::json(json_text(text)); }

app::Reply size_reply(Builtin& b) {
  int w = 0, h = 0;
  gtk_window_get_size(b.window, &w, &h);
  // GTK reports logical pixels and the page is given device pixels: 800 by 600 at scale 2 is sent
  // as 1600 by 1200.
  return app::Reply::json(fmt::format(R"({{"width":{},"height":{}}})", w * b.scale, h * b.scale));
}

// The position is a round trip to the X server: read only when asked.
app::Reply position_reply(Builtin& b) {
  int x = 0, y = 0;
  gtk_window_get_position(b.window, &x, &y);
  return app::Reply::json(fmt::format(R"({{"x":{},"y":{}}})", x * b.scale, y * b.scale));
}

void toggle_maximized(Builtin& b) {
  if (b.state & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(b.window);
  } else {
    gtk_window_maximize(b.window);
  }
}

std::optional<app::Reply> start_dragging(Builtin& b) {
  // The page sends no coordinates, so the pointer's present root position is read and the drag
  // starts there with button 1. From then on the window manager moves the window.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(b.window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return app::Reply::error("没有可用的指针设备");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(b.window, 1, x, y, GDK_CURRENT_TIME);
  return app::Reply::null();
}

// Opening a URL or the file manager may wait on the session bus: not on the main thread.
std::optional<app::Reply> open_with_desktop(Builtin& b, bool url) {
  const char* key = url ? "url" : "path";
  const auto* value = b.args.find(key);
  if (!value || !value->is_string()) {
    return app::Reply::error(
        fmt::format("command plugin:opener|{} missing required key {}", url ? "open_url" : "reveal_item_in_dir", key));
  }
  // The address is checked before anything is posted, so a refused URL never reaches the desktop
  // service.
  if (url) {
    if (auto allowed = app::check_open_url(b.permissions, value->text); !allowed) {
      return app::Reply::error(allowed.error());
    }
  }
  platform::Desktop* desktop = b.runtime.services.desktop;
  // Everything is captured by value, because the Builtin lives on the stack of run_builtin and is
  // gone when the pool runs the task.
  const bool posted = b.runtime.pools.blocking.post([desktop, url, target = value->text, answer = b.answer_later] {
    auto done = url ? desktop->open_url(target) : desktop->reveal_item(target);
    answer(done ? app::Reply::null() : app::Reply::error(done.error()));
  });
  // A refused post would leave the page waiting for ever, so it is answered directly.
  if (!posted) return app::Reply::error("shutting down");
  return std::nullopt;
}

// Makes a table entry from a plain GTK function. The function is a template argument, so the
// result is an ordinary function pointer as BuiltinOperation requires, with nothing to capture.
template <void (*Action)(GtkWindow*)>
std::optional<app::Reply> window_action(Builtin& b) {
  Action(b.window);
  return app::Reply::null();
}

// The granted operations that mean something here; the rest answer a clear error.
const std::map<std::string_view, BuiltinOperation>& builtin_operations() {
  using B = Builtin;
  static const std::map<std::string_view, BuiltinOperation> operations = {
      {"plugin:window|close",
       [](B& b) -> std::optional<app::Reply> {
         // The page still gets its reply: gtk_main_quit ends the loop after the current callback
         // returns, and the answer is sent within it.
         b.quit();
         return app::Reply::null();
       }},
      {"plugin:window|minimize", &window_action<gtk_window_iconify>},
      {"plugin:window|maximize", &window_action<gtk_window_maximize>},
      {"plugin:window|unmaximize", &window_action<gtk_window_unmaximize>},
      {"plugin:window|toggle_maximize",
       [](B& b) -> std::optional<app::Reply> {
         toggle_maximized(b);
         return app::Reply::null();
       }},
      {"plugin:window|internal_toggle_maximize",
       [](B& b) -> std::optional<app::Reply> {
         toggle_maximized(b);
         return app::Reply::null();
       }},
      {"plugin:window|start_dragging", &start_dragging},
      {"plugin:window|is_focused",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(gtk_window_is_active(b.window)); }},
      {"plugin:window|is_maximized",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(b.state & GDK_WINDOW_STATE_MAXIMIZED); }},
      {"plugin:window|is_minimized",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(b.state & GDK_WINDOW_STATE_ICONIFIED); }},
      {"plugin:window|is_fullscreen",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(b.state & GDK_WINDOW_STATE_FULLSCREEN); }},
      {"plugin:window|is_visible",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(gtk_widget_get_visible(GTK_WIDGET(b.window))); }},
      {"plugin:window|is_decorated",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(gtk_window_get_decorated(b.window)); }},
      {"plugin:window|is_resizable",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(gtk_window_get_resizable(b.window)); }},
      {"plugin:window|is_enabled",
       [](B& b) -> std::optional<app::Reply> { return boolean_reply(gtk_widget_get_sensitive(GTK_WIDGET(b.window))); }},
      {"plugin:window|is_maximizable", [](B&) -> std::optional<app::Reply> { return boolean_reply(true); }},
      {"plugin:window|is_minimizable", [](B&) -> std::optional<app::Reply> { return boolean_reply(true); }},
      {"plugin:window|is_closable", [](B&) -> std::optional<app::Reply> { return boolean_reply(true); }},
      {"plugin:window|is_always_on_top", [](B&) -> std::optional<app::Reply> { return boolean_reply(false); }},
      {"plugin:window|inner_size", [](B& b) -> std::optional<app::Reply> { return size_reply(b); }},
      {"plugin:window|outer_size", [](B& b) -> std::optional<app::Reply> { return size_reply(b); }},
      {"plugin:webview|webview_size", [](B& b) -> std::optional<app::Reply> { return size_reply(b); }},
      {"plugin:window|inner_position", [](B& b) -> std::optional<app::Reply> { return position_reply(b); }},
      {"plugin:window|outer_position", [](B& b) -> std::optional<app::Reply> { return position_reply(b); }},
      {"plugin:webview|webview_position",
       [](B&) -> std::optional<app::Reply> { return app::Reply::json(R"({"x":0,"y":0})"); }},
      {"plugin:window|scale_factor",
       [](B& b) -> std::optional<app::Reply> { return app::Reply::json(fmt::format("{}", b.scale)); }},
      {"plugin:window|title",
       [](B& b) -> std::optional<app::Reply> { return text_reply(gtk_window_get_title(b.window)); }},
      {"plugin:window|get_all_windows",
       [](B&) -> std::optional<app::Reply> { return app::Reply::json(R"(["main"])"); }},
      {"plugin:window|theme",
       [](B&) -> std::optional<app::Reply> {
         gboolean dark = FALSE;
         // Reports GTK's dark preference; the variable starts as FALSE, which reads as "light".
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
         return text_reply(dark ? "dark" : "light");
       }},
      {"plugin:app|name", [](B& b) -> std::optional<app::Reply> { return text_reply(b.config.product_name); }},
      {"plugin:app|version", [](B& b) -> std::optional<app::Reply> { return text_reply(b.config.version); }},
      {"plugin:app|identifier", [](B& b) -> std::optional<app::Reply> { return text_reply(b.config.identifier); }},
      {"plugin:app|shell_version",
       [](B&) -> std::
                  optional<app::Reply> {
                    // These calls give the version of the library loaded at run time, not that of
                    // the headers used to build.
                    return text_reply(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(),
                                                  webkit_get_minor_version(), webkit_get_micro_version()));
                  }},
      {"plugin:opener|open_url", [](B& b) { return open_with_desktop(b, true); }},
      {"plugin:opener|reveal_item_in_dir", [](B& b) { return open_with_desktop(b, false); }},
  };
  return operations;
}

}  // namespace

std::optional<app::Reply> GtkShell::run_builtin(std::string_view key, const core::json::Value& args,
                                                std::shared_ptr<Request> request) {
  const auto& operations = builtin_operations();
  auto it = operations.find(key);
  // An operation can pass the permission check and still be absent from the table; it then gets an
  // error reply instead of the 404 of an unknown command.
  if (it == operations.end()) return app::Reply::error(fmt::format("{} 在本系统上没有对应的功能", key));
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The members are filled by position, so this list must follow the order in Builtin. The last
  // one posts in every case, which is what allows the pool thread to call it.
  Builtin builtin{
      GTK_WINDOW(window_),
      gdk ? gdk_window_get_state(gdk) : GdkWindowState{},
      gtk_widget_get_scale_factor(window_),
      args,
      context_.config,
      *context_.permissions,
      runtime_,
      [this] { quit(); },
      [request](app::Reply reply) { post_to_main([request, reply = std::move(reply)] { request->reply(reply); }); }};
  return it->second(builtin);
}

bool GtkShell::has_window(std::string_view label) {
  // The window pointer belongs to the main thread, so even this simple test is made there. The
  // queries below follow the same pattern, and look the label up inside the lambda.
  return on_main_thread([&] { return toplevel(label) != nullptr; });
}

std::expected<app::WindowPosition, std::string> GtkShell::outer_position(std::string_view label) {
  return on_main_thread([&]() -> std::expected<app::WindowPosition, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    const int scale = gtk_widget_get_scale_factor(w);
    // Device pixels, the same unit that the saved state and the page's position replies use.
    return app::WindowPosition{x * scale, y * scale};
  });
}

std::expected<bool, std::string> GtkShell::is_visible(std::string_view label) {
  return on_main_thread([&]() -> std::expected<bool, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    return static_cast<bool>(gtk_widget_get_visible(w));
  });
}

std::expected<void, std::string> GtkShell::center(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    GdkDisplay* display = gtk_widget_get_display(w);
    // Before the window is realised it is on no monitor yet, so the primary one is taken. A
    // display may name no primary monitor, hence the fall back to the first.
    GdkMonitor* monitor = gtk_widget_get_window(w)
                              ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(w))
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::unexpected(std::string("no monitor"));
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    // The work area leaves out panels, and its origin must be added. For an area of 1920 by 1053
    // at (0, 27) and a window of 1200 by 800, the target is x = 360 and y = 27 + 126 = 153. A
    // window wider than the area gets a negative offset and overhangs equally on both sides.
    gtk_window_move(GTK_WINDOW(w), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
  });
}

std::expected<void, std::string> GtkShell::show(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    // From here on the window counts as visible, so remember_geometry starts to record its
    // changes.
    gtk_widget_show(w);
    return {};
  });
}

std::expected<void, std::string> GtkShell::unminimize(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    gtk_window_deiconify(GTK_WINDOW(w));
    return {};
  });
}

std::expected<void, std::string> GtkShell::set_focus(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    // Does more than move the focus: gtk_window_present also shows a hidden window, restores a
    // minimised one and raises it.
    gtk_window_present(GTK_WINDOW(w));
    return {};
  });
}

}  // namespace studio
