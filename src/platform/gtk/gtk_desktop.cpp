/*
 * Opens folders and URLs with the default handler, shows an item through the file manager's D-Bus
 * interface and starts file drags. Paths become file URIs first. Launches and the D-Bus call run
 * on the calling thread and may block it, while start_file_drag moves its work to the main thread.
 * The dragged URI stays on the source widget, where on_drag_data_get finds it when the drop target
 * asks.
 */
#include "platform/gtk/gtk_desktop.h"

#include <gio/gio.h>

#include "platform/gtk/main_thread.h"

namespace platform::gtk {
namespace {

// Takes over the error: its message is copied before it is freed, so the caller must not use the
// pointer again.
std::expected<void, std::string> take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(text);
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

std::expected<void, std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return take_error(error);
  return {};
}

// The file being dragged out, per source widget.
constexpr const char* kDragUriKey = "quillaro-drag-uri";

void on_drag_data_get(GtkWidget* widget, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const char* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kDragUriKey));
  if (!uri) return;
  const char* uris[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, const_cast<char**>(uris));
}

}  // namespace

std::expected<void, std::string> GtkDesktop::open_folder(const std::filesystem::path& dir) {
  return launch_default(file_uri(dir));
}

std::expected<void, std::string> GtkDesktop::open_url(const std::string& url) { return launch_default(url); }

std::expected<void, std::string> GtkDesktop::reveal_item(const std::filesystem::path& item) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const std::string uri = file_uri(item);
    const char* uris[] = {uri.c_str(), nullptr};
    // The "^as" format reads a null-terminated array, hence the nullptr in uris. The call consumes
    // the floating arguments and waits at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error) g_error_free(error);
  // No file manager on the bus: open the folder that holds the item.
  return open_folder(item.parent_path());
}

std::expected<void, std::string> GtkDesktop::start_file_drag(const std::string& window_label,
                                                             const std::filesystem::path& file) {
  const std::string uri = file_uri(file);
  // The result comes back from the lambda, so this call waits for it and the captures by reference
  // stay valid.
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* source = window_(window_label);
    if (!source) return std::unexpected(std::string("no window ") + window_label);
    GdkWindow* gdk_window = gtk_widget_get_window(source);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(source));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!gdk_window || !pointer) return std::unexpected(std::string("the window has no pointer"));
    GdkModifierType mask{};
    double x = 0, y = 0;
    gdk_window_get_device_position_double(gdk_window, pointer, &x, &y, &mask);
    // A drag starts only while the button that began it is still down.
    if (!(mask & GDK_BUTTON1_MASK)) return std::unexpected(std::string("the mouse button is no longer held"));
    // The key stays set after the first drag, so the handler is connected once per widget; a
    // second connection would run it twice per request.
    if (!g_object_get_data(G_OBJECT(source), kDragUriKey)) {
      g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    }
    // Replacing the value frees the previous drag's URI through g_free.
    g_object_set_data_full(G_OBJECT(source), kDragUriKey, g_strdup(uri.c_str()), g_free);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // Esc cancels through GTK's own drag handling.
    GdkDragContext* drag = gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr,
                                                           static_cast<int>(x), static_cast<int>(y));
    gtk_target_list_unref(targets);
    if (!drag) return std::unexpected(std::string("the drag could not start"));
    return {};
  });
}

}  // namespace platform::gtk
