/*
 * Builds the application's one GTK window around a WebKit view, loads the page into it and carries
 * the window's geometry from one run to the next. GTK signals end in two places: geometry changes
 * refresh the record in states_, while closing and termination signals go to quit(), which writes
 * that record and stops the event loop. create() has to run first, since it makes the window and
 * view the rest works on. Queries and commands that name a window by label may come from another
 * thread; they hop to the main thread, look the label up and report a missing window as an error.
 */
#include "platform/gtk/main_window.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {
namespace {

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

// Full monitor rectangles in GTK's logical pixels, the same unit as the window area they are
// compared with in restore_geometry().
std::vector<app::ScreenArea> monitor_areas(GdkDisplay* display) {
  std::vector<app::ScreenArea> areas;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

// Centres the window in the work area of its monitor (the primary one before it is
// realised).
bool move_to_centre(GtkWidget* w) {
  GdkDisplay* display = gtk_widget_get_display(w);
  // An unrealised widget has no GdkWindow to locate, hence the primary monitor. A display may name
  // no primary, so the first monitor stands in; with no monitor at all the result is false and the
  // window stays put.
  GdkMonitor* monitor = gtk_widget_get_window(w) ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(w))
                                                 : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w), &width, &height);
  // The work area's own origin is added because monitors share one coordinate space. An 800x600
  // window in a 1920x1080 area at (1920, 0) goes to 1920 + 560 = 2480, 240.
  gtk_window_move(GTK_WINDOW(w), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return true;
}

// Browser-style zoom of the web view: Ctrl with plus, minus or 0, and Ctrl with the
// wheel. WebKitGTK binds none of them itself.
constexpr double kZoomStep = 0.1;
// zoom_by() clamps to these, so repeated steps stop at 30% and 300%; Ctrl+0 sets 1.0 directly.
constexpr double kZoomMin = 0.3, kZoomMax = 3.0;

// Steps add to the level rather than multiply it: from 1.0, one step in gives 1.1 and one step out
// 0.9.
void zoom_by(WebKitWebView* view, double steps) {
  const double level = webkit_web_view_get_zoom_level(view) + steps * kZoomStep;
  webkit_web_view_set_zoom_level(view, std::clamp(level, kZoomMin, kZoomMax));
}

// TRUE consumes the key, so neither the page nor the view's own handler sees it; other keys return
// FALSE and go on as usual. The equal key counts as plus because many layouts put plus on its
// shifted position.
gboolean on_zoom_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: zoom_by(view, 1); return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: zoom_by(view, -1); return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: webkit_web_view_set_zoom_level(view, 1.0); return TRUE;
    default: return FALSE;
  }
}

// One event is one zoom step whatever its size: a smooth delta of -0.2 and one of -3 both zoom in
// by 0.1. Purely horizontal scrolling leaves dy at 0 and is passed on to the page.
gboolean on_zoom_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  double dx = 0, dy = 0;
  if (event->direction == GDK_SCROLL_UP) dy = -1;
  if (event->direction == GDK_SCROLL_DOWN) dy = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
  if (dy == 0) return FALSE;
  zoom_by(WEBKIT_WEB_VIEW(widget), dy < 0 ? 1 : -1);
  return TRUE;
}

// What the window manager may offer for the window: GDK_FUNC_ALL (everything) unless
// the configuration takes something away.
GdkWMFunction window_functions(const app::WindowSpec& spec) {
  if (spec.resizable && spec.maximizable && spec.minimizable && spec.closable) return GDK_FUNC_ALL;
  // The list is built up from MOVE and must not contain GDK_FUNC_ALL, which turns the other bits
  // into exclusions. With just `closable` off, the result is move, resize, maximise and minimise.
  int functions = GDK_FUNC_MOVE;
  if (spec.resizable) functions |= GDK_FUNC_RESIZE;
  if (spec.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (spec.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (spec.closable) functions |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(functions);
}

}  // namespace

// The native handle is looked up at each request, not stored, because it exists only once the
// window is realised. The lookup captures `this`, so the object must stay at one address for as
// long as window_system_ is used.
MainWindow::MainWindow(const app::AppContext& context, std::filesystem::path window_state_file)
    : context_(context),
      window_state_file_(std::move(window_state_file)),
      window_system_([this](std::string_view label) -> std::expected<NativeHandle, std::string> {
        return on_main_thread([&]() -> std::expected<NativeHandle, std::string> {
          GtkWidget* w = toplevel(label);
          if (!w || !gtk_widget_get_window(w)) return std::unexpected(std::string("window is not realised"));
          return reinterpret_cast<NativeHandle>(gtk_widget_get_window(w));
        });
      }) {}

// Destroying the toplevel also destroys the view inside it. This is a GTK call, so it belongs on
// the main thread.
MainWindow::~MainWindow() {
  if (window_) gtk_widget_destroy(window_);
}

// A single label is known; other labels give null, which callers turn into an error or false.
GtkWidget* MainWindow::toplevel(std::string_view label) const { return label == kMainWindow ? window_ : nullptr; }

void MainWindow::create() {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  // The configuration must list at least one window; front() on an empty list is undefined.
  const app::WindowSpec& spec = context_.config.windows.front();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(spec.min_width);
  hints.min_height = static_cast<int>(spec.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_accept_focus(window, spec.focus);
  // An undecorated GTK window draws no shadow of its own: a compositing window manager
  // gives it one or none, whatever `shadow` says.
  static_cast<void>(spec.shadow);
  // Transparent where the page does not paint: an RGBA visual and no GTK background.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)); rgba && spec.transparent) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_widget_set_app_paintable(window_, spec.transparent);
  // The pixbuf borrows the pixels instead of copying them, and no destroy function is given, so
  // the icon data in context_ must outlive it. The row stride is four bytes, RGBA, per pixel.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSize,
                                             app::kIconSize, app::kIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* opener = webkit_user_script_new(kOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, opener);
  webkit_user_script_unref(opener);
  // A private window keeps its storage (cookies, local storage, IndexedDB, caches) in
  // memory only, forgotten when it closes.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "is-ephemeral", gboolean{spec.incognito}, nullptr));
  // The view holds its own reference to the content manager by now, so the local one is dropped.
  // The view itself starts with a floating reference, which the window takes over in
  // gtk_container_add below.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
#ifndef NDEBUG
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  // The view is cleared to full transparency in every configuration; whether the desktop shows
  // through is decided by the window's visual and background set above.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  if (spec.zoom_hotkeys) {
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&on_zoom_key), nullptr);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(&on_zoom_scroll), nullptr);
  }
  // Files dropped on the view reach the page as its own drop events, and the view never
  // navigates to them (on_decide_policy). The shell has no drop handling of its own that
  // `drag_drop_handling` could turn on.
  static_cast<void>(spec.drag_drop_handling);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  // These are connected before the geometry is restored, yet cannot overwrite the saved record
  // meanwhile: remember_geometry() ignores a window that is not visible, and showing it is the
  // last step here.
  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_window_state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);

  restore_geometry();
  // The window exists from the start, hidden unless it is `visible`, so that it has a
  // native handle.
  gtk_widget_realize(window_);
  // Needs the GdkWindow that realising has just created.
  if (GdkWMFunction functions = window_functions(spec); functions != GDK_FUNC_ALL) {
    gdk_window_set_functions(gtk_widget_get_window(window_), functions);
  }
  // The load passes through on_decide_policy like other navigation, so the address has to satisfy
  // app::is_page_uri or the page would not open.
  webkit_web_view_load_uri(view_, app::page_address(spec.url).c_str());
  if (spec.visible) gtk_widget_show(window_);
}

void MainWindow::restore_geometry() {
  const app::WindowSpec& spec = context_.config.windows.front();
  states_ = app::read_window_states(window_state_file_);
  GtkWindow* window = GTK_WINDOW(window_);
  auto it = states_.find(spec.label);
  if (it == states_.end()) {
    // Seeding the record from the configuration gives quit() something to write even when the
    // window is never shown.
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
  // gtk_window_resize requires positive sizes; a record without them leaves the default size from
  // create() in force.
  if (s.width > 0 && s.height > 0) gtk_window_resize(window, s.width, s.height);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Positions are stored in device pixels but sizes in logical ones, so only x and y are divided.
  // At scale 2 a stored x of 200 becomes 100, while a width of 800 stays 800.
  const app::ScreenArea area{s.x / scale, s.y / scale, width, height};
  // A position kept from a screen that is gone would put the window out of reach.
  if (app::title_bar_on_a_monitor(area, monitor_areas(gtk_widget_get_display(window_)))) {
    gtk_window_move(window, area.x, area.y);
  } else {
    move_to_centre(window_);
  }
  // The saved decoration overrides the configured one. Maximising and fullscreen come after the
  // size and position, so that leaving those states returns to them.
  gtk_window_set_decorated(window, s.decorated);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

// Size and position are kept only while the window is in its normal state, so
// that un-maximising after a restart returns to the size the user chose.
void MainWindow::remember_geometry() {
  // A hidden window reports no geometry worth keeping, so the record stays as restored or last
  // seen.
  if (!window_ || !gtk_widget_get_visible(window_)) return;
  auto& s = states_[std::string(kMainWindow)];
  GtkWindow* window = GTK_WINDOW(window_);
  const GdkWindowState state =
      gtk_widget_get_window(window_) ? gdk_window_get_state(gtk_widget_get_window(window_)) : GdkWindowState{};
  s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  s.decorated = gtk_window_get_decorated(window);
  // The flags above are already updated at this point; only size and position are held back. An
  // 800x600 window maximised to 1920x1080 is recorded as maximised with 800x600.
  if (s.maximized || s.fullscreen || (state & GDK_WINDOW_STATE_ICONIFIED)) return;
  const int scale = gtk_widget_get_scale_factor(window_);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  s.width = w;
  s.height = h;
  // The inverse of the division in restore_geometry(); the two must change together.
  s.x = x * scale;
  s.y = y * scale;
}

// FALSE lets GTK carry on with its own handling of the event, which it needs to lay out the
// window.
gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<MainWindow*>(self)->remember_geometry();
  return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  static_cast<MainWindow*>(self)->remember_geometry();
  return FALSE;
}

// TRUE keeps GTK from destroying the window by default. quit() still has to read its geometry, and
// the destructor destroys it later.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->quit();
  return TRUE;
}

// Closing the window and a signal can both arrive, so the flag lets the first call alone save and
// stop the loop. A failed save is logged and does not hold up the exit.
void MainWindow::quit() {
  if (quitting_) return;
  quitting_ = true;
  remember_geometry();
  if (auto written = app::write_window_states(window_state_file_, states_); !written) {
    g_warning("window state not saved: %s", written.error().c_str());
  }
  gtk_main_quit();
}

void MainWindow::quit_on_signals() {
  for (int signal : {SIGTERM, SIGINT}) {
    // GLib runs this callback from the main loop, not inside the signal handler, which is why it
    // may call GTK and write files.
    g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<MainWindow*>(self)->quit();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  // No second window is ever opened from the page; links meant for the system's programs were
  // already taken over by the opener script.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those on responses, are left to WebKit's default.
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

// Runs `act` on the main thread with the toplevel of that label, or fails when there is none.
template <class Act>
auto MainWindow::on_window(std::string_view label, Act&& act) {
  using Result = std::invoke_result_t<Act, GtkWidget*>;
  // `act` must return a std::expected with a string error, so that the missing-window case
  // converts to its result type. Capturing by reference works because on_main_thread waits for the
  // result before returning. The label is looked up on the main thread too, where window_ is set.
  return on_main_thread([&]() -> Result {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    return act(w);
  });
}

// Bypasses on_window because a missing window is an ordinary answer here, not an error.
bool MainWindow::has_window(std::string_view label) {
  return on_main_thread([&] { return toplevel(label) != nullptr; });
}

std::expected<WindowPosition, std::string> MainWindow::outer_position(std::string_view label) {
  return on_window(label, [&](GtkWidget* w) -> std::expected<WindowPosition, std::string> {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    const int scale = gtk_widget_get_scale_factor(w);
    // Converts to device pixels, the unit of the saved record: logical (100, 50) at scale 2 is
    // reported as (200, 100).
    return WindowPosition{x * scale, y * scale};
  });
}

std::expected<bool, std::string> MainWindow::is_visible(std::string_view label) {
  return on_window(label, [&](GtkWidget* w) -> std::expected<bool, std::string> {
    // This is the widget's visible flag, so a minimised window still counts as visible.
    return static_cast<bool>(gtk_widget_get_visible(w));
  });
}

// Fails for an unknown label or when the display has no monitor.
std::expected<void, std::string> MainWindow::center(std::string_view label) {
  return on_window(label, [&](GtkWidget* w) -> std::expected<void, std::string> {
    if (!move_to_centre(w)) return std::unexpected(std::string("no monitor"));
    return {};
  });
}

std::expected<void, std::string> MainWindow::show(std::string_view label) {
  return on_window(label, [&](GtkWidget* w) -> std::expected<void, std::string> {
    gtk_widget_show(w);
    return {};
  });
}

std::expected<void, std::string> MainWindow::unminimize(std::string_view label) {
  return on_window(label, [&](GtkWidget* w) -> std::expected<void, std::string> {
    gtk_window_deiconify(GTK_WINDOW(w));
    return {};
  });
}

std::expected<void, std::string> MainWindow::set_focus(std::string_view label) {
  return on_window(label, [&](GtkWidget* w) -> std::expected<void, std::string> {
    // Presenting also shows the window when it is hidden, beyond asking for focus; the window
    // manager may decline the focus.
    gtk_window_present(GTK_WINDOW(w));
    return {};
  });
}

}  // namespace platform::gtk
