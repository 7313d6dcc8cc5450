#!/usr/bin/env python3
"""A scripting host for the chat control, as a web page's script would be:
it loads the installed component library with ctypes, creates the control
through the class factory and drives it by DISPID through Invoke, with an
event sink of its own.  Whether the control really talks to the server it
checks from the server's side, with an IRC client of its own.

  orvchat_script_host.py --library LIB --companion EXE [--foreign-window]

--foreign-window needs an X display (run it under xvfb-run): the control is
placed inside a window this script makes with Xlib, and clicks and keys
come from the X server (XTest), as a user's would.
"""
import argparse
import ctypes as C
import os
import socket
import subprocess
import sys
import time

HRESULT = C.c_int32
S_OK = 0
E_INVALIDARG = -2147024809  # 0x80070057
DISP_E_MEMBERNOTFOUND = -2147352573  # 0x80020003

VT_I4, VT_BSTR, VT_DISPATCH, VT_BOOL, VT_UI4 = 3, 8, 9, 11, 19
METHOD, GET, PUT = 1, 2, 4


class GUID(C.Structure):
    _fields_ = [("Data1", C.c_uint32), ("Data2", C.c_uint16), ("Data3", C.c_uint16), ("Data4", C.c_uint8 * 8)]


def guid(text):
    parts = text.split("-")
    tail = bytes.fromhex(parts[3] + parts[4])
    return GUID(int(parts[0], 16), int(parts[1], 16), int(parts[2], 16), (C.c_uint8 * 8)(*tail))


CLSID_ORVChat = guid("ECAE1E38-3E9E-4F9E-A46F-0E50264F20E0")
IID_IOrvUnknown = guid("7B56C417-1714-4842-A748-D9689B30C012")
IID_IOrvClassFactory = guid("3C300B07-970F-452B-B44F-22CDD31DB84E")
IID_IOrvControl = guid("426CF720-D2A9-4CE2-87F6-5F82282E81F2")
IID_IORVChat = guid("CFEF6B26-3E9E-4328-86AC-22D3782EE582")
DIID_IORVChatEvents = guid("62D689DB-9FF5-45FC-94D0-D6439ED3E1F1")


class VALUE(C.Union):
    _fields_ = [("iVal", C.c_int16), ("lVal", C.c_int32), ("ulVal", C.c_uint32), ("dblVal", C.c_double),
                ("boolVal", C.c_int16), ("bstrVal", C.c_void_p), ("punkVal", C.c_void_p)]


class VARIANT(C.Structure):
    _fields_ = [("vt", C.c_uint16), ("r1", C.c_uint16), ("r2", C.c_uint16), ("r3", C.c_uint16), ("value", VALUE)]


libc = C.CDLL(None)
libc.free.argtypes = [C.c_void_p]
checks = {"passed": 0, "failed": 0}


def check(condition, what):
    checks["passed" if condition else "failed"] += 1
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    return condition


def method(obj, slot, restype, *argtypes):
    """The function in a slot of an object's table."""
    table = C.cast(obj, C.POINTER(C.POINTER(C.c_void_p)))[0]
    return C.CFUNCTYPE(restype, C.c_void_p, *argtypes)(table[slot])


class Control:
    """One control made through the library's class factory."""

    def __init__(self, lib):
        self.lib = lib
        factory = C.c_void_p()
        hr = lib.DllGetClassObject(C.byref(CLSID_ORVChat), C.byref(IID_IOrvClassFactory), C.byref(factory))
        assert hr == S_OK, hex(hr)
        chat = C.c_void_p()
        hr = method(factory, 3, HRESULT, C.c_void_p, C.POINTER(GUID), C.POINTER(C.c_void_p))(
            factory, None, C.byref(IID_IORVChat), C.byref(chat))
        method(factory, 2, C.c_uint32)(factory)
        assert hr == S_OK, hex(hr)
        self.chat = chat
        site = C.c_void_p()
        method(chat, 0, HRESULT, C.POINTER(GUID), C.POINTER(C.c_void_p))(chat, C.byref(IID_IOrvControl), C.byref(site))
        self.site = site

    def release(self):
        method(self.site, 2, C.c_uint32)(self.site)
        method(self.chat, 2, C.c_uint32)(self.chat)

    def dispid(self, name):
        value = C.c_int32()
        hr = method(self.chat, 3, HRESULT, C.c_char_p, C.POINTER(C.c_int32))(self.chat, name.encode(), C.byref(value))
        return value.value if hr == S_OK else None

    def invoke(self, dispid, flags, *args):
        """Returns (result code, value)."""
        variants = (VARIANT * max(len(args), 1))()
        keep = []
        for variant, arg in zip(variants, args):
            if isinstance(arg, bool):
                variant.vt, variant.value.boolVal = VT_BOOL, -1 if arg else 0
            elif isinstance(arg, int):
                variant.vt, variant.value.lVal = VT_I4, arg
            else:
                keep.append(C.create_string_buffer(arg.encode()))
                variant.vt, variant.value.bstrVal = VT_BSTR, C.cast(keep[-1], C.c_void_p)
        result = VARIANT()
        hr = method(self.chat, 4, HRESULT, C.c_int32, C.c_uint16, C.POINTER(VARIANT), C.c_uint32, C.POINTER(VARIANT))(
            self.chat, dispid, flags, variants, len(args), C.byref(result))
        return hr, self.take(result)

    def take(self, v):
        if v.vt == VT_BSTR:
            text = C.string_at(v.value.bstrVal).decode()
            libc.free(v.value.bstrVal)
            return text
        if v.vt == VT_BOOL:
            return v.value.boolVal != 0
        if v.vt in (VT_I4, VT_UI4):
            return v.value.lVal if v.vt == VT_I4 else v.value.ulVal
        if v.vt == VT_DISPATCH:
            method(v.value.punkVal, 2, C.c_uint32)(v.value.punkVal)
            return "object"
        return None

    def put(self, name, value):
        return self.invoke(self.dispid(name), PUT, value)[0]

    def get(self, name):
        hr, value = self.invoke(self.dispid(name), GET)
        assert hr == S_OK, f"{name}: {hr:#x} {self.error()}"
        return value

    def advise(self, sink):
        return method(self.site, 3, HRESULT, C.c_void_p)(self.site, sink)

    def set_parent_window(self, window):
        return method(self.site, 4, HRESULT, C.c_uint64)(self.site, window)

    def set_object_rect(self, x, y, w, h):
        return method(self.site, 5, HRESULT, C.c_int32, C.c_int32, C.c_int32, C.c_int32)(self.site, x, y, w, h)

    def window(self):
        value = C.c_uint64()
        method(self.site, 6, HRESULT, C.POINTER(C.c_uint64))(self.site, C.byref(value))
        return value.value

    def do_events(self, milliseconds):
        method(self.site, 7, HRESULT, C.c_uint32)(self.site, milliseconds)

    def error(self):
        text = C.c_void_p()
        method(self.site, 8, HRESULT, C.POINTER(C.c_void_p))(self.site, C.byref(text))
        message = C.string_at(text.value).decode() if text.value else ""
        libc.free(text)
        return message

    def pump_until(self, done, seconds=15):
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            self.do_events(20)
        return done()


QI = C.CFUNCTYPE(HRESULT, C.c_void_p, C.POINTER(GUID), C.POINTER(C.c_void_p))
REF = C.CFUNCTYPE(C.c_uint32, C.c_void_p)
EVENT = C.CFUNCTYPE(None, C.c_void_p)
KEY = C.CFUNCTYPE(None, C.c_void_p, C.POINTER(C.c_int16))
EVENTS = ["OnActivate", "OnClick", "OnCreate", "OnDblClick", "OnDestroy", "OnDeactivate", "OnKeyPress", "OnPaint"]


class SinkTable(C.Structure):
    _fields_ = [("QueryInterface", QI), ("AddRef", REF), ("Release", REF)] + \
               [(name, KEY if name == "OnKeyPress" else EVENT) for name in EVENTS]


class SinkObject(C.Structure):
    _fields_ = [("table", C.POINTER(SinkTable))]


class Sink:
    """An IORVChatEvents object made of Python functions."""

    def __init__(self):
        self.counts = {name: 0 for name in EVENTS}
        self.refs = 1
        self.keys = ""
        self.drop = set()
        functions = [QI(self._query), REF(self._add_ref), REF(self._release)]
        for name in EVENTS:
            functions.append(KEY(self._key) if name == "OnKeyPress" else EVENT(self._counter(name)))
        self.table = SinkTable(*functions)
        self.object = SinkObject(C.pointer(self.table))
        self.pointer = C.cast(C.pointer(self.object), C.c_void_p)

    def _query(self, this, iid, out):
        known = bytes(iid.contents) in (bytes(IID_IOrvUnknown), bytes(DIID_IORVChatEvents))
        out[0] = this if known else None
        self.refs += known
        return S_OK if known else -2147467262

    def _add_ref(self, this):
        self.refs += 1
        return self.refs

    def _release(self, this):
        self.refs -= 1
        return self.refs

    def _counter(self, name):
        def fire(this):
            self.counts[name] += 1
        return fire

    def _key(self, this, key):
        self.counts["OnKeyPress"] += 1
        self.keys += chr(key[0] & 0xFFFF)
        if chr(key[0] & 0xFFFF) in self.drop:
            key[0] = 0


class IrcObserver:
    """A plain IRC client of the script's own, to see the control from the
    server's side."""

    def __init__(self, port, nick, control):
        self.nick, self.control, self.lines, self.buffer = nick, control, [], b""
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setblocking(False)
        self.send(f"NICK {nick}")
        self.send(f"USER {nick} 0 * :{nick}")

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def read(self):
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return
        self.buffer += data
        while b"\r\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\r\n", 1)
            text = line.decode(errors="replace")
            if text.startswith("PING"):
                self.send("PONG" + text[4:])
            self.lines.append(text)

    def expect(self, fragment, seconds=15):
        """Waits, running the control's events, for a line holding fragment."""
        def seen():
            self.read()
            return any(fragment in line for line in self.lines)
        return self.control.pump_until(seen, seconds)

    def close(self):
        self.sock.close()


def start_server(companion):
    process = subprocess.Popen([companion, "--serve", "--server-only"], stdout=subprocess.PIPE, text=True)
    port = int(process.stdout.readline().split()[1])
    process.stdout.readline()
    return process, port


def load(path):
    lib = C.CDLL(path)
    lib.DllGetClassObject.argtypes = [C.POINTER(GUID), C.POINTER(GUID), C.POINTER(C.c_void_p)]
    lib.DllGetClassObject.restype = HRESULT
    lib.DllCanUnloadNow.restype = HRESULT
    return lib


def connect(control, port, nick, channel):
    # A script hands the port over as a number; the control takes it as text.
    for name, value in (("server", "127.0.0.1"), ("nickname", nick), ("port", port), ("defaultchannel", channel)):
        check(control.put(name, value) == S_OK, f"put {name} by DISPID")


def script_tour(lib, port):
    control = Control(lib)
    sink = Sink()
    check(control.dispid("NickName") == 220, "GetIDsOfNames finds nickname without regard to case")
    check(control.advise(sink.pointer) == S_OK, "the sink is connected")
    check(control.put("Visible", True) == S_OK, "put Visible")
    check(control.pump_until(lambda: sink.counts["OnPaint"] > 0), "OnPaint arrives")

    observer = IrcObserver(port, "pyobserver", control)
    check(observer.expect(" 376 ") or observer.expect(" 422 "), "the observer is registered")
    observer.send("JOIN #script")
    connect(control, port, "scripted", "#script")
    check(all(control.get(name) == "" for name in ("server", "port", "nickname", "defaultchannel")),
          "the four values read back empty")
    check(observer.expect(":scripted!") and observer.expect("JOIN"), "the control joins the default channel")
    observer.send("PRIVMSG scripted :\x01VERSION\x01")
    check(observer.expect("VERSION ORV Chat ( Using Ambrel )"), "the control answers CTCP VERSION itself")

    hr, _ = control.invoke(4242, GET)
    check(hr == DISP_E_MEMBERNOTFOUND and "4242" in control.error(), "an unknown DISPID is refused with its text")
    check(control.put("AxBorderStyle", 9) == E_INVALIDARG and control.error() != "", "a bad border style is refused")
    check(control.put("Caption", "Scripted") == S_OK and control.get("Caption") == "Scripted",
          "the control stays usable after a refusal")

    check(control.advise(None) == S_OK, "the sink is disconnected")
    paints = sink.counts["OnPaint"]
    control.put("Color", 0x00204080)
    control.do_events(300)
    check(sink.counts["OnPaint"] == paints and sink.refs == 1, "a disconnected sink hears nothing and is let go")
    observer.close()
    control.release()
    check(lib.DllCanUnloadNow() == S_OK, "the library may be unloaded once the control is released")


def foreign_window_tour(lib, port):
    x11 = C.CDLL("libX11.so.6")
    xtst = C.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = C.c_void_p
    x11.XOpenDisplay.argtypes = [C.c_char_p]
    x11.XDefaultRootWindow.restype = C.c_ulong
    x11.XDefaultRootWindow.argtypes = [C.c_void_p]
    x11.XCreateSimpleWindow.restype = C.c_ulong
    x11.XCreateSimpleWindow.argtypes = [C.c_void_p, C.c_ulong, C.c_int, C.c_int, C.c_uint, C.c_uint, C.c_uint,
                                        C.c_ulong, C.c_ulong]
    for name in ("XMapWindow", "XDestroyWindow"):
        getattr(x11, name).argtypes = [C.c_void_p, C.c_ulong]
    x11.XFlush.argtypes = [C.c_void_p]
    x11.XQueryTree.argtypes = [C.c_void_p, C.c_ulong, C.POINTER(C.c_ulong), C.POINTER(C.c_ulong),
                               C.POINTER(C.c_void_p), C.POINTER(C.c_uint)]
    x11.XTranslateCoordinates.argtypes = [C.c_void_p, C.c_ulong, C.c_ulong, C.c_int, C.c_int, C.POINTER(C.c_int),
                                          C.POINTER(C.c_int), C.POINTER(C.c_ulong)]
    x11.XSetInputFocus.argtypes = [C.c_void_p, C.c_ulong, C.c_int, C.c_ulong]
    x11.XStringToKeysym.restype = C.c_ulong
    x11.XStringToKeysym.argtypes = [C.c_char_p]
    x11.XKeysymToKeycode.restype = C.c_ubyte
    x11.XKeysymToKeycode.argtypes = [C.c_void_p, C.c_ulong]
    x11.XFree.argtypes = [C.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [C.c_void_p, C.c_int, C.c_int, C.c_int, C.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [C.c_void_p, C.c_uint, C.c_int, C.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [C.c_void_p, C.c_uint, C.c_int, C.c_ulong]

    display = x11.XOpenDisplay(None)
    if not check(bool(display), "the X display opens"):
        return
    root = x11.XDefaultRootWindow(display)
    host_window = x11.XCreateSimpleWindow(display, root, 0, 0, 800, 600, 0, 0, 0xFFFFFF)
    x11.XMapWindow(display, host_window)
    x11.XFlush(display)

    control = Control(lib)
    sink = Sink()
    control.advise(sink.pointer)
    check(control.set_parent_window(host_window) == S_OK, "the control is placed in the foreign window")
    control.set_object_rect(0, 0, 800, 600)
    control.put("Visible", True)
    check(control.pump_until(lambda: sink.counts["OnPaint"] > 0), "OnPaint arrives inside the foreign window")
    parent, root_out, children, count = C.c_ulong(), C.c_ulong(), C.c_void_p(), C.c_uint()
    x11.XQueryTree(display, control.window(), C.byref(root_out), C.byref(parent), C.byref(children), C.byref(count))
    if children:
        x11.XFree(children)
    check(parent.value == host_window, "the control's window is a child of the foreign window")

    observer = IrcObserver(port, "xobserver", control)
    observer.expect(" 376 ")
    observer.send("JOIN #x11")
    connect(control, port, "xhost", "#x11")
    check(observer.expect(":xhost!") and observer.expect("JOIN"), "the embedded control joins its channel")

    def at(x, y):
        rx, ry, child = C.c_int(), C.c_int(), C.c_ulong()
        x11.XTranslateCoordinates(display, host_window, root, x, y, C.byref(rx), C.byref(ry), C.byref(child))
        return rx.value, ry.value

    def click(x, y):
        rx, ry = at(x, y)
        xtst.XTestFakeMotionEvent(display, -1, rx, ry, 0)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        x11.XFlush(display)

    def type_text(keys):
        for key in keys:
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)

    click(760, 12)
    check(control.pump_until(lambda: sink.counts["OnClick"] == 1, 5), "a click on the form's surface is OnClick")

    control.put("KeyPreview", True)
    x11.XSetInputFocus(display, control.window(), 2, 0)
    x11.XFlush(display)
    control.do_events(300)
    sink.drop = {"x"}
    type_text(["a", "x", "b", "Return"])
    check(control.pump_until(lambda: "axb" in sink.keys, 5), "typed characters reach OnKeyPress")
    check(observer.expect("PRIVMSG #x11 :ab"), "the character the sink set to 0 never reached the input line")

    control.advise(None)
    click(760, 12)
    control.do_events(300)
    check(sink.counts["OnClick"] == 1, "a disconnected sink hears no click")
    observer.close()
    control.release()
    control_gone = lib.DllCanUnloadNow() == S_OK
    check(control_gone, "the library may be unloaded once the control is released")
    x11.XDestroyWindow(display, host_window)
    x11.XFlush(display)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--companion", required=True)
    parser.add_argument("--foreign-window", action="store_true")
    args = parser.parse_args()
    if not args.foreign_window:
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    server, port = start_server(args.companion)
    try:
        lib = load(args.library)
        (foreign_window_tour if args.foreign_window else script_tour)(lib, port)
    finally:
        server.terminate()
        server.wait(timeout=10)
    print(f"{checks['passed']} passed, {checks['failed']} failed", flush=True)
    return 1 if checks["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
