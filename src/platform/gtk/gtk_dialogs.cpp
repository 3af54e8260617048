/*
 * Shows native save, open and folder choosers and answers the chosen paths. The three public
 * methods go through on_main_thread, where parent_ is asked for the window and run_chooser shows
 * the dialog and waits for the user. A cancelled dialog gives an empty list, which the single-path
 * methods turn into nullopt.
 */
#include "platform/gtk/gtk_dialogs.h"

#include "core/ascii.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    // Starts with a floating reference, which the chooser takes over in
    // gtk_file_chooser_add_filter; nothing is left to free here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Case-insensitive by listing both spellings; GTK 3 patterns are case-sensitive.
      const std::string lower = "*." + ext, upper = core::ascii_upper(lower);
      gtk_file_filter_add_pattern(filter, lower.c_str());
      // "png" gives *.png and *.PNG; an extension without letters, such as "001", gives one
      // pattern.
      if (upper != lower) gtk_file_filter_add_pattern(filter, upper.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Runs a native chooser on the main thread; answers the chosen paths (none on cancel).
std::vector<std::filesystem::path> run_chooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
                                               const std::function<void(GtkFileChooser*)>& configure) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  configure(chooser);
  std::vector<std::filesystem::path> chosen;
  // Runs a nested main loop until the user answers, so other main-thread work, page calls
  // included, can run before this returns.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      // Copies the path, since both the strings and the list belong to this function and are freed
      // here.
      chosen.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // GTK does not own a native chooser as it does a toplevel window, so the reference from its
  // creation has to be dropped here.
  g_object_unref(native);
  // The window the dialog belonged to takes the keyboard back; without a window manager
  // (or with one that does not do it) the focus would stay nowhere.
  if (parent) gtk_window_present(parent);
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> GtkDialogs::save_file(const SaveFileDialog& dialog) {
  auto chosen = on_main_thread([&] {
    return run_chooser(GTK_WINDOW(parent_()), GTK_FILE_CHOOSER_ACTION_SAVE, dialog.title, [&](GtkFileChooser* c) {
      gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
      if (dialog.directory) gtk_file_chooser_set_current_folder(c, dialog.directory->c_str());
      if (!dialog.default_name.empty()) gtk_file_chooser_set_current_name(c, dialog.default_name.c_str());
      add_filters(c, dialog.filters);
    });
  });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

std::vector<std::filesystem::path> GtkDialogs::open_files(const OpenFilesDialog& dialog) {
  return on_main_thread([&] {
    return run_chooser(GTK_WINDOW(parent_()), GTK_FILE_CHOOSER_ACTION_OPEN, dialog.title, [&](GtkFileChooser* c) {
      // Without multiple selection the list holds one path at most.
      gtk_file_chooser_set_select_multiple(c, dialog.multiple);
      add_filters(c, dialog.filters);
    });
  });
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder(const FolderDialog& dialog) {
  auto chosen = on_main_thread([&] {
    return run_chooser(GTK_WINDOW(parent_()), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, dialog.title,
                       [](GtkFileChooser*) {});
  });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

}  // namespace platform::gtk
