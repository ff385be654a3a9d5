"""A plain X window of the test's own, made as a screen saver makes the window it hands a hack:
created, mapped, resized and destroyed from another connection than the hack's."""
import ctypes
import ctypes.util


class PlainWindow:
    def __init__(self, display, width, height):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                      ctypes.c_uint]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)
        self.root = lib.XDefaultRootWindow(self.dpy)
        # A white background: whatever the hack does not draw shows.
        self.id = lib.XCreateSimpleWindow(self.dpy, self.root, 10, 10, width, height, 0, 0,
                                          0xFFFFFF)
        lib.XMapWindow(self.dpy, self.id)
        lib.XSync(self.dpy, 0)

    def resize(self, width, height):
        self.lib.XResizeWindow(self.dpy, self.id, width, height)
        self.lib.XSync(self.dpy, 0)

    def destroy(self):
        self.lib.XDestroyWindow(self.dpy, self.id)
        self.lib.XSync(self.dpy, 0)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)
