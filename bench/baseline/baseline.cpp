// The bare baseline for the shell's benchmarks: GTK 3 + WebKitGTK showing the
// page folder's files from a custom scheme, and nothing else. The window is shown
// when the page has loaded. With --ipc-echo it also answers every ipc:// call with
// null (and writes e2e_report's body to $QUILLARO_E2E_REPORT): the floor of a
// native call through a custom scheme, with no work behind it.
//   bench-baseline <page folder> [--ipc-echo]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

std::string page_dir;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((page_dir + path).c_str(), &bytes, &size, nullptr)) {
    g_file_get_contents((page_dir + "/index.html").c_str(), &bytes, &size, nullptr);
    path = "/index.html";
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  const char* type = g_str_has_suffix(path.c_str(), ".js") ? "text/javascript" : "text/html";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

void echo(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/e2e_report") {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    std::string text;
    char buffer[4096];
    gssize n;
    while (body && (n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0) text.append(buffer, n);
    if (const char* file = g_getenv("QUILLARO_E2E_REPORT")) {
      // The page sends {"report": {...}}; keep the inner object as the shell's probe does.
      const auto start = text.find(':'), end = text.rfind('}');
      if (start != std::string::npos && end != std::string::npos && end > start) {
        const std::string inner = text.substr(start + 1, end - start - 1);
        g_file_set_contents(file, inner.c_str(), static_cast<gssize>(inner.size()), nullptr);
      }
    }
  }
  static const char kNull[] = "null";
  GInputStream* stream = g_memory_input_stream_new_from_data(kNull, 4, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 4);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  page_dir = argv[1];
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  if (argc > 2 && std::string(argv[2]) == "--ipc-echo") {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "ipc"}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, "ipc", echo, nullptr, nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                     if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(w));
                   }),
                   window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_main();
  return 0;
}
