#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace testing_support {

namespace {

bool TitleIs(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) == 0 || name == nullptr) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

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

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height, const std::vector<std::string>& options) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd lets the server pick a free display and tell us which.
    std::vector<std::string> command{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"};
    command.insert(command.end(), options.begin(), options.end());
    server_ = std::make_unique<Child>(command, std::map<std::string, std::string>{});
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    XSetErrorHandler(IgnoreErrors);
    for (int i = 0; i < 100 && display_ == nullptr; ++i) {
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
}

std::optional<Window> VirtualDisplay::FindWindow(const std::string& title, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto w = Search(display_, DefaultRootWindow(display_), title)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

bool VirtualDisplay::Size(Window w, int* width, int* height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

RgbImage VirtualDisplay::Capture(Window w) {
    RgbImage image;
    int width = 0, height = 0;
    if (!Size(w, &width, &height)) return image;
    XImage* x = XGetImage(display_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
    if (x == nullptr) return image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(x, col, y);
            const std::size_t i = (static_cast<std::size_t>(y) * width + col) * 3;
            image.rgb[i] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            image.rgb[i + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            image.rgb[i + 2] = static_cast<std::uint8_t>(p & 0xFF);
        }
    }
    XDestroyImage(x);
    return image;
}

void VirtualDisplay::Resize(Window w, int width, int height) {
    XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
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
    XSendEvent(display_, w, False, NoEventMask, &event);
    XSync(display_, False);
}

bool VirtualDisplay::TypeKey(Window w, const std::string& key) {
    int width = 0, height = 0;
    Size(w, &width, &height);
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), width / 2, height / 2, &x, &y, &child);
    Child xdotool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "key", key},
                  {{"DISPLAY", name_}});
    return xdotool.Wait(10000) == 0;
}

}  // namespace testing_support
