/*
 * Starts an Xvfb server, opens an Xlib connection to it, and uses that connection to find, read,
 * change and close windows. The constructor sets name_ and then display_; the window methods use
 * display_ unchecked, so Ok() has to hold before they are called, and it no longer does after
 * KillServer. Real input goes another way, through xdotool children that reach the server by
 * name_. What a window manager did is read back from window properties through Longs, where an
 * empty list stands for a property that is not there.
 */
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/wait.h"

namespace testing_support {

namespace {

// WM_NAME, or _NET_WM_NAME where a client sets only that (weston).
bool TitleIs(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    // A window that has WM_NAME is judged by it alone; the other property is read only where this
    // one is missing.
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        const bool same = title == name;
        XFree(name);
        return same;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool same = false;
    // The length 256 counts 32-bit units, so up to 1024 bytes are read. A missing property also
    // gives Success, but with format 0 and no data, so the format test keeps a null pointer out of
    // the string.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        format == 8) {
        same = title == std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return same;
}

// Goes depth first and stops at the first match. The descent is needed because a window manager
// may put the program's window inside a frame, where it is no longer a child of the root. A window
// that disappears during the search makes its own branch come back empty, and the search goes on
// with the next.
std::optional<Window> Search(Display* d, Window parent, const std::string& title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, parent, &root, &up, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && TitleIs(d, children[i], title)) {
            found = children[i];
        } else {
            found = Search(d, children[i], title);
        }
    }
    if (children) XFree(children);
    return found;
}

// Xlib's default handler ends the process on an error. Windows here can vanish between two
// requests, so the error is dropped and the callers go by the return values instead.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// A property of 32-bit values.
std::vector<long> Longs(Display* d, Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // A property that is missing, of another type or of another format comes back as an empty
    // list, the same as one with no values.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        actual == type && format == 32) {
        // Xlib hands over 32-bit items as C longs, which take 8 bytes each on 64-bit Linux, so
        // they must be read as long and not as a 32-bit type.
        const long* v = reinterpret_cast<const long*>(data);
        values.assign(v, v + count);
    }
    if (data) XFree(data);
    return values;
}


}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height, const std::vector<std::string>& options, int depth) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // -displayfd lets the server pick a free display and tell us which.
    std::vector<std::string> command{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"};
    command.insert(command.end(), options.begin(), options.end());
    server_ = std::make_unique<Child>(command, std::map<std::string, std::string>{});
    // Closed only after the server has started with its own copy. With this end still open here,
    // the read below would never see the end of the pipe if the server died without writing a
    // number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // The server writes its number and a newline, so "99" becomes ":99". Nothing read means no
    // server, and display_ stays null, so Ok() is false.
    if (number.empty()) return;
    name_ = ":" + number;
    // The handler counts for the whole process, not just for this display.
    XSetErrorHandler(IgnoreErrors);
    WaitUntil(5000, [&] { return (display_ = XOpenDisplay(name_.c_str())) != nullptr; });
}

VirtualDisplay::~VirtualDisplay() {
    // This runs before the members are destroyed, so the connection is closed while server_ still
    // exists; Xlib ends the process when it finds a connection lost.
    if (display_) XCloseDisplay(display_);
}

void VirtualDisplay::KillServer(int signal) {
    if (display_) XCloseDisplay(display_);
    // Null makes Ok() false and keeps the destructor from closing the connection a second time.
    display_ = nullptr;
    if (server_) server_->Signal(signal);
}

std::optional<Window> VirtualDisplay::FindWindow(const std::string& title, int timeout_ms) {
    std::optional<Window> found;
    WaitUntil(timeout_ms, [&] { return (found = Search(display_, DefaultRootWindow(display_), title)).has_value(); });
    return found;
}

bool VirtualDisplay::Size(Window w, int* width, int* height) {
    XWindowAttributes a;
    // On failure the outputs are left as they were, which is why callers set them to 0 first.
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

// Fetches the whole window in one request, then turns pixels into RGB by the kind of visual:
// through the colour map as a whole, through one table per channel, or straight from the bits. On
// failure the picture is empty, with width 0.
RgbImage VirtualDisplay::Capture(Window w) {
    RgbImage image;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return image;
    // Fails for a window that is not viewable or lies partly off the screen. What other windows
    // cover shows up as it is on the screen.
    XImage* x = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
    if (x == nullptr) return image;
    image.width = a.width;
    image.height = a.height;
    image.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
    const Visual* v = a.visual;
    const bool indexed = v->c_class != TrueColor && v->c_class != DirectColor;
    // A channel of `bits` bits as 8.
    const auto eight = [](unsigned long value, int bits) -> std::uint8_t {
        if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
        unsigned long wide = 0;
        // Repeats the bits until at least 8 are filled, then keeps the top 8. For 5 bits of value
        // 22, two rounds give 22 * 32 + 22 = 726 in 10 bits, and 726 >> 2 is 181. Full scale thus
        // stays full: 31 becomes 255.
        for (int filled = 0; filled < 8; filled += bits) wide = (wide << bits) | value;
        const int total = ((8 + bits - 1) / bits) * bits;
        return static_cast<std::uint8_t>(wide >> (total - 8));
    };
    // DirectColor: each channel's bits index the colour map on their own.
    std::vector<std::uint8_t> direct[3];
    const unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
    if (v->c_class == DirectColor) {
        for (int c = 0; c < 3; ++c) {
            // The mask gives both the place and the size of a channel: 0xf800 has its lowest set
            // bit at 11 and 5 bits set.
            const int shift = __builtin_ctzl(masks[c]);
            const int bits = __builtin_popcountl(masks[c]);
            std::vector<XColor> asked(std::size_t{1} << bits);
            // Entry i asks for channel value i with the other channels at 0, so the table built
            // from the answers can be indexed by the channel value itself.
            for (std::size_t i = 0; i < asked.size(); ++i) asked[i].pixel = i << shift;
            XQueryColors(display_, a.colormap, asked.data(), static_cast<int>(asked.size()));
            for (const XColor& q : asked) {
                // XColor channels have 16 bits; the top 8 are kept.
                direct[c].push_back(static_cast<std::uint8_t>((c == 0 ? q.red : c == 1 ? q.green : q.blue) >> 8));
            }
        }
    }
    std::map<unsigned long, XColor> colours;
    if (indexed) {
        for (int y = 0; y < a.height; ++y) {
            // The map collects each pixel value once, so the server is asked a single time and
            // only about colours in use. XQueryColors reads the pixel field and fills in the rest,
            // so that field has to be set here.
            for (int col = 0; col < a.width; ++col) colours[XGetPixel(x, col, y)].pixel = XGetPixel(x, col, y);
        }
        std::vector<XColor> asked;
        for (auto& [pixel, colour] : colours) asked.push_back(colour);
        XQueryColors(display_, a.colormap, asked.data(), static_cast<int>(asked.size()));
        for (const XColor& c : asked) colours[c.pixel] = c;
    }
    for (int y = 0; y < a.height; ++y) {
        for (int col = 0; col < a.width; ++col) {
            const unsigned long p = XGetPixel(x, col, y);
            // Rows follow one another without padding: in a picture 100 wide, row 2, column 3
            // starts at (200 + 3) * 3 = 609.
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + col) * 3;
            if (indexed) {
                const XColor& c = colours[p];
                image.rgb[i] = static_cast<std::uint8_t>(c.red >> 8);
                image.rgb[i + 1] = static_cast<std::uint8_t>(c.green >> 8);
                image.rgb[i + 2] = static_cast<std::uint8_t>(c.blue >> 8);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const int shift = __builtin_ctzl(masks[c]);
                const int bits = __builtin_popcountl(masks[c]);
                const unsigned long index = (p & masks[c]) >> shift;
                // An empty table means TrueColor, where the bits are the colour value; with
                // DirectColor they are only an index.
                image.rgb[i + static_cast<std::size_t>(c)] = direct[c].empty() ? eight(index, bits) : direct[c][index];
            }
        }
    }
    XDestroyImage(x);
    return image;
}

void VirtualDisplay::Resize(Window w, int width, int height) {
    XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The server has handled the request when this returns, but the program that owns the window
    // may not have redrawn yet.
    XSync(display_, False);
}

Window VirtualDisplay::CreatePlainWindow(int width, int height) {
    const Window w =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, BlackPixel(display_, DefaultScreen(display_)));
    // A screensaver reads the keyboard and the pointer there itself.
    XSelectInput(display_, w, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
}

void VirtualDisplay::RequestClose(Window w) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected. It is only a request: the program decides whether to close.
    XSendEvent(display_, w, False, NoEventMask, &event);
    XSync(display_, False);
}

void VirtualDisplay::PointAt(Window w, int x, int y) {
    // With None as the source, the pointer moves wherever it was before, and x and y count from
    // the corner of w.
    XWarpPointer(display_, None, w, 0, 0, 0, 0, x, y);
    XSync(display_, False);
}

bool VirtualDisplay::Click(Window w, int x, int y) {
    Window child = 0;
    int rx = 0, ry = 0;
    // xdotool takes positions on the screen, not in the window. For a window at (100, 50), the
    // point (10, 20) becomes (110, 70), and the pointer first goes to (70, 90).
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    // The pointer comes in from beside, as a hand's does, so that what is
    // under it sees it arrive before the click.
    Child xdotool({"xdotool", "mousemove", std::to_string(rx - 40), std::to_string(ry + 20), "sleep", "0.3",
                   "mousemove", std::to_string(rx), std::to_string(ry), "sleep", "0.5", "click", "1"},
                  {{"DISPLAY", name_}});
    return xdotool.Wait(10000) == 0;
}

bool VirtualDisplay::TypeKey(Window w, const std::string& key) {
    int width = 0, height = 0;
    Size(w, &width, &height);
    Window child = 0;
    int x = 0, y = 0;
    // The pointer goes to the middle of the window because, with no window manager to set the
    // focus, X gives keys to the window under the pointer.
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), width / 2, height / 2, &x, &y, &child);
    Child xdotool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "key", key},
                  {{"DISPLAY", name_}});
    return xdotool.Wait(10000) == 0;
}

std::unique_ptr<Child> VirtualDisplay::StartWindowManager(const std::vector<std::string>& command) {
    // On a session bus of its own, which ends with it: a bus that a manager
    // starts itself (xfwm4 does, and an accessibility bus with it) would
    // outlive the test.
    std::vector<std::string> argv = {"dbus-run-session", "--"};
    // The command comes after "--", so its own options are not taken for those of
    // dbus-run-session.
    argv.insert(argv.end(), command.begin(), command.end());
    auto manager = std::make_unique<Child>(
        argv, std::map<std::string, std::string>{{"DISPLAY", name_}, {"HOME", MakeTempDir()}});
    // Running once it frames a window: it names itself on the root window
    // before it takes every window mapped, so a window is mapped again
    // until it does.
    const Window probe = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    bool up = false;
    // Up to 50 rounds of 200 ms, about 10 seconds. Unmapping first makes each mapping a new
    // request that the manager can take up; mapping a window already mapped would do nothing.
    for (int i = 0; i < 50 && !up; ++i) {
        XUnmapWindow(display_, probe);
        XMapWindow(display_, probe);
        XSync(display_, False);
        up = WaitUntil(200, [&] { return !Longs(display_, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); });
    }
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    if (!up) return nullptr;
    return manager;
}

// Needs a running window manager that publishes _NET_WORKAREA; without one it returns false after
// 5 seconds. The panel is not destroyed here, so it stays until the connection closes.
bool VirtualDisplay::AddTopPanel(int height) {
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x808080;
    const Window panel = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel, &attributes);
    const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each along its edge
    const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property has just the first four values, so the same array serves for managers
    // that know only this one.
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    // Mapped last, so that the type and the reserved space are already there when the manager
    // takes the window up.
    XMapWindow(display_, panel);
    XSync(display_, False);
    return WaitUntil(5000, [&] {
        const auto area = WorkArea();
        return area && area->y == height;
    });
}

std::optional<Area> VirtualDisplay::WorkArea() {
    const auto v = Longs(display_, DefaultRootWindow(display_), "_NET_WORKAREA", XA_CARDINAL);
    // The property holds four values per desktop; the first desktop's are used, so with two
    // desktops the last four of eight are ignored.
    if (v.size() < 4) return std::nullopt;
    return Area{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

std::optional<Area> VirtualDisplay::WithFrame(Window w) {
    int width = 0, height = 0, x = 0, y = 0;
    Window child = 0;
    if (!Size(w, &width, &height) ||
        !XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    const auto frame = Longs(display_, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
    // Without a frame property the window's own rectangle is the answer.
    if (frame.size() != 4) return Area{x, y, width, height};
    const int left = static_cast<int>(frame[0]), right = static_cast<int>(frame[1]);
    const int top = static_cast<int>(frame[2]), bottom = static_cast<int>(frame[3]);
    // A window at (101, 120) of 300 x 200 with extents 1, 1, 20, 1 gives (100, 100) and 302 x 221.
    return Area{x - left, y - top, width + left + right, height + top + bottom};
}

std::optional<Area> VirtualDisplay::Outermost(Window w) {
    const Window root = DefaultRootWindow(display_);
    Window at = w;
    // Climbs from parent to parent until the next one up is the root. Asked about the root itself,
    // which has no parent, the second query fails and nothing is returned.
    for (;;) {
        Window up = 0, root_of = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, at, &root_of, &up, &children, &count) == 0) return std::nullopt;
        // The list of children is not used, but Xlib allocates it on each query and leaves it to
        // the caller to free.
        if (children) XFree(children);
        if (up == root) break;
        at = up;
    }
    Window root_of = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display_, at, &root_of, &x, &y, &width, &height, &border, &depth) == 0) return std::nullopt;
    // The position is already that of the border's outer corner, but the size leaves the border
    // out: 300 wide with a border of 2 covers 304.
    return Area{x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

// Reads the property once without waiting, so a state the manager has yet to set counts as absent;
// a caller expecting a change has to poll.
bool VirtualDisplay::HasState(Window w, const std::string& state) {
    const Atom wanted = XInternAtom(display_, state.c_str(), False);
    for (long atom : Longs(display_, w, "_NET_WM_STATE", XA_ATOM)) {
        if (static_cast<Atom>(atom) == wanted) return true;
    }
    return false;
}

}  // namespace testing_support
