// The pointer and the left button of an X display through its test extension (XTest), from a
// connection of this process's own: libX11 and libXtst are loaded at run time, so no
// development headers are needed. Every call returns once the server has made the event
// (XSync has returned). For tests and benchmarks that drive the panel with real input.
#pragma once

#include <dlfcn.h>

class XTestPointer {
public:
    XTestPointer()
    {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
        if (x11 == nullptr || xtst == nullptr)
            return;
        const auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11, "XSync"));
        button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            ::dlsym(xtst, "XTestFakeButtonEvent"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
            ::dlsym(xtst, "XTestFakeMotionEvent"));
        if (open != nullptr && sync_ != nullptr && button_ != nullptr && motion_ != nullptr)
            display_ = open(nullptr);
    }
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    // False without a display, or without the libraries.
    bool Ready() const { return display_ != nullptr; }
    void MoveTo(int x, int y)
    {
        motion_(display_, -1, x, y, 0);
        sync_(display_, 0);
    }
    void Button(bool down)
    {
        button_(display_, 1, down ? 1 : 0, 0);
        sync_(display_, 0);
    }

private:
    void* display_ = nullptr;
    int (*sync_)(void*, int) = nullptr;
    int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
};
