// Test helper for the window tests: asks a window to close the way a window manager
// does, reads back screen pixels, and counts the frames a window presents.
//   xprobe close WINDOW_ID
//   xprobe pixel X Y          prints "R G B" of the root window at (X, Y)
//   xprobe hash X Y W H       prints a checksum of that rectangle of the root window
//   xprobe frames-until WINDOW_ID FILE TEXT SECONDS
//                             prints how many frames the window presented (damage reports
//                             of its contents) until FILE holds TEXT; exit 1 on the timeout
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool fileHolds(const char* path, const char* text) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  fclose(f);
  return content.find(text) != std::string::npos;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int framesUntil(Display* d, Window w, const char* path, const char* text, double seconds) {
  int event = 0, error = 0;
  if (!XDamageQueryExtension(d, &event, &error)) {
    fprintf(stderr, "xprobe: no DAMAGE extension\n");
    return 2;
  }
  // One report per presented frame: each report is acknowledged at once, so the next
  // change of the window's contents reports again.
  Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  XSync(d, False);
  int frames = 0;
  const double end = now() + seconds;
  while (!fileHolds(path, text)) {
    if (now() > end) {
      printf("%d\n", frames);
      return 1;
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event + XDamageNotify) {
        frames++;
        XDamageSubtract(d, damage, None, None);
      }
    }
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  printf("%d\n", frames);
  XDamageDestroy(d, damage);
  return 0;
}
}  // namespace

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
  if (argc == 6 && !strcmp(argv[1], "hash")) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), atoi(argv[2]), atoi(argv[3]),
                            (unsigned)atoi(argv[4]), (unsigned)atoi(argv[5]), AllPlanes, ZPixmap);
    if (!img) return 1;
    unsigned long long h = 0xcbf29ce484222325ull;  // FNV-1a over the pixels
    for (int y = 0; y < img->height; y++)
      for (int x = 0; x < img->width; x++) h = (h ^ (XGetPixel(img, x, y) & 0xFFFFFF)) * 0x100000001b3ull;
    printf("%016llx\n", h);
    XDestroyImage(img);
    XCloseDisplay(d);
    return 0;
  }
  if (argc == 6 && !strcmp(argv[1], "frames-until"))
    return framesUntil(d, (Window)strtoul(argv[2], nullptr, 0), argv[3], argv[4], atof(argv[5]));
  fprintf(stderr, "usage: xprobe close WINDOW | xprobe pixel X Y | xprobe hash X Y W H | "
                  "xprobe frames-until WINDOW FILE TEXT SECONDS\n");
  return 2;
}
