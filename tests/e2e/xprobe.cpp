// Test helper for the window tests: asks a window to close the way a window manager
// does, and reads back screen pixels.
//   xprobe close WINDOW_ID
//   xprobe pixel X Y          prints "R G B" of the root window at (X, Y)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fprintf(stderr, "xprobe: cannot open display\n");
    return 1;
  }
  if (argc == 3 && !strcmp(argv[1], "close")) {
    Window w = (Window)strtoul(argv[2], nullptr, 0);
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
    return 0;
  }
  if (argc == 4 && !strcmp(argv[1], "pixel")) {
    int x = atoi(argv[2]), y = atoi(argv[3]);
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 1;
    unsigned long p = XGetPixel(img, 0, 0);
    printf("%lu %lu %lu\n", (p >> 16) & 255, (p >> 8) & 255, p & 255);
    XDestroyImage(img);
    XCloseDisplay(d);
    return 0;
  }
  fprintf(stderr, "usage: xprobe close WINDOW | xprobe pixel X Y\n");
  return 2;
}
