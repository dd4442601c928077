// A minimal system tray for screenshots under Xvfb, which has none: a
// panel along the bottom of the screen that owns the tray selection
// "_NET_SYSTEM_TRAY_S0" and embeds the icon windows that ask to be docked.
// Runs until it is killed or `seconds` (first argument, default 60) passed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Puts a gray panel 36 pixels high along the bottom of the default screen and claims the tray
// selection for it. It then tells the root window's listeners that a tray now exists, so icons
// that are already waiting ask to dock. After that it polls for dock requests until the deadline
// and puts each requested icon into the panel, from right to left.
int main(int argc, char** argv)
{
    // A non-numeric or zero argument gives 0 seconds, so the deadline is already past and the
    // event loop never runs.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tray_host: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int width = DisplayWidth(dpy, screen), height = 36;
    XSetWindowAttributes attrs = {};
    attrs.background_pixel = 0xD4D0C8;
    // With override_redirect the window manager neither moves nor decorates the panel, so it stays
    // at the bottom edge.
    attrs.override_redirect = True;
    const Window panel = XCreateWindow(dpy, root, 0, DisplayHeight(dpy, screen) - height, width, height, 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                                       &attrs);
    XMapRaised(dpy, panel);

    const Atom selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
    const Atom opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(dpy, "MANAGER", False);
    const Atom orientation = XInternAtom(dpy, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    const long horizontal = 0;
    XChangeProperty(dpy, panel, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&horizontal), 1);
    XSetSelectionOwner(dpy, selection, panel, CurrentTime);

    XEvent m = {};
    m.xclient.type = ClientMessage;
    m.xclient.window = root;
    m.xclient.message_type = manager;
    m.xclient.format = 32;
    m.xclient.data.l[0] = CurrentTime;
    m.xclient.data.l[1] = long(selection);
    m.xclient.data.l[2] = long(panel);
    // Tray clients that started before the panel learn of it only from this MANAGER message: time,
    // selection atom, owner window.
    XSendEvent(dpy, root, False, StructureNotifyMask, &m);
    XFlush(dpy);
    std::fprintf(stderr, "tray_host: tray ready\n");

    int next = width - 40;
    const std::time_t end = std::time(nullptr) + seconds;
    while (std::time(nullptr) < end) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            // Opcode 0 in data.l[1] is the dock request; all other tray opcodes are ignored.
            if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0) {
                const Window icon = Window(e.xclient.data.l[2]);
                // Each icon is centred vertically at (36 - 24) / 2 = 6. On a 1024-pixel screen the
                // first icon goes at x 984, the next at 954.
                XReparentWindow(dpy, icon, panel, next, (height - 24) / 2);
                XResizeWindow(dpy, icon, 24, 24);
                XMapRaised(dpy, icon);
                next -= 30;
                std::fprintf(stderr, "tray_host: icon docked\n");
            }
        }
        XFlush(dpy);
        // The 20 ms pause keeps the poll from spinning.
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    XCloseDisplay(dpy);
    return 0;
}
