// Watches the screen for windows being shown: once it listens it prints "ready", then
// one line per top-level window mapped, as the X server reports it (MapNotify):
// "<CLOCK_REALTIME ns> <window id> <title>", the title from _NET_WM_NAME (else WM_NAME).
// The shell benchmark takes "shown" from here rather than from polling.
//   bench-map-notify
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

static void print_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* text = NULL;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &text) ==
          Success &&
      text && count > 0) {
    printf("%s", (const char*)text);
  } else {
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
      printf("%s", name);
      XFree(name);
    }
  }
  if (text) XFree(text);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "bench-map-notify: no display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%lld %lu ", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, (unsigned long)event.xmap.window);
    print_title(display, event.xmap.window);
    printf("\n");
    fflush(stdout);
  }
}
