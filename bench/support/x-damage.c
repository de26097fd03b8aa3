// Prints every rectangle of the X screen that is drawn again, one line each: "ms x y width height"
// (ms of the real-time clock, as Date.now() in Node). Built and started by bench/paint-damage.mjs.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <time.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) return 2;
    XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != event_base + XDamageNotify) continue;
        const XDamageNotifyEvent* notify = (const XDamageNotifyEvent*)&event;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        printf("%.1f %d %d %d %d\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6, notify->area.x, notify->area.y,
               notify->area.width, notify->area.height);
    }
}
