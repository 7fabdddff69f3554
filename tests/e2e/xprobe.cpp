// Test helper for the window tests: asks a window to close the way a window manager
// does, and reads back screen pixels.
//   xprobe close WINDOW_ID
//   xprobe pixel X Y          prints "R G B" of the root window at (X, Y)
//   xprobe find R G B X0 Y0 X1 Y1
//                             prints "X Y" of the first pixel of that colour (each component
//                             within 2) in the rectangle, row by row; exit 1 when none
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
  if (argc == 9 && !strcmp(argv[1], "find")) {
    long want[3] = {atol(argv[2]), atol(argv[3]), atol(argv[4])};
    int x0 = atoi(argv[5]), y0 = atoi(argv[6]), x1 = atoi(argv[7]), y1 = atoi(argv[8]);
    XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, (unsigned)(x1 - x0),
                            (unsigned)(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return 1;
    int found = 1;
    for (int y = 0; y < y1 - y0 && found; y++)
      for (int x = 0; x < x1 - x0 && found; x++) {
        unsigned long p = XGetPixel(img, x, y);
        long c[3] = {(long)((p >> 16) & 255), (long)((p >> 8) & 255), (long)(p & 255)};
        if (labs(c[0] - want[0]) <= 2 && labs(c[1] - want[1]) <= 2 && labs(c[2] - want[2]) <= 2) {
          printf("%d %d\n", x0 + x, y0 + y);
          found = 0;
        }
      }
    XDestroyImage(img);
    XCloseDisplay(d);
    return found;
  }
  fprintf(stderr, "usage: xprobe close WINDOW | xprobe pixel X Y | xprobe find R G B X0 Y0 X1 Y1\n");
  return 2;
}
