#!/usr/bin/env bash
# The code above the platform layer names no GTK, GDK, GLib, WebKit or X11, and no
# call that only Linux has: those live behind the interfaces in src/platform.
#   layer_test.sh SRC
# src/studio, which builds the platform objects, includes src/platform/gtk but calls
# nothing of GTK itself; src/core lies beneath the platform layer.
set -uo pipefail
src=${1:?usage: layer_test.sh SRC}
above=(app command batch canvas_document delivery_download files generation photo_metadata_export store tools main)

# What must not appear, and its pattern (grep -E).
names=(
  "a desktop library header"
  "a Linux-only header"
  "a GTK, GLib or WebKit call"
  "a GTK, GLib or WebKit type"
  "a GTK, GLib or WebKit macro"
  "a Linux-only call"
  "a Linux-only file"
)
patterns=(
  '#include <(gtk|gdk|glib|gio|webkit2|X11|libsoup)[^>]*>'
  '#include <(sys/random|sys/pidfd|sys/epoll|sys/inotify|sys/eventfd|linux/[^>]*)(\.h)?>'
  '\b(gtk|gdk|g|webkit|soup|jsc)_[a-z0-9_]+ *\('
  '(^|[^:A-Za-z0-9_])(Gtk|Gdk|WebKit|Soup|GBytes|GError|GObject|GInputStream|GMainContext)[A-Za-z]*\b'
  '\b(GTK|GDK|WEBKIT|SOUP|G)_[A-Z][A-Z0-9_]*\b'
  '\b(getrandom|pidfd_[a-z_]+|accept4|pipe2|epoll_[a-z_]+|inotify_[a-z_]+|eventfd|SO_PEERCRED)\b'
  '"/proc/'
)

status=0
for i in "${!names[@]}"; do
  for folder in "${above[@]}"; do
    [ -d "$src/$folder" ] || continue
    # Comments may name what they explain; code may not.
    found=$(grep -rnE --include='*.cpp' --include='*.h' -- "${patterns[$i]}" "$src/$folder" |
            grep -vE '^[^:]+:[0-9]+: *//' || true)
    if [ -n "$found" ]; then
      echo "FAIL ${names[$i]} above the platform layer:"
      echo "$found"
      status=1
    fi
  done
done
[ $status = 0 ] && echo "ok   nothing above the platform layer names the desktop libraries or a Linux-only call"
exit $status
