"""End-to-end harness: the real programs under Wine on the virtual display that
scripts/with-display provides, driven through the X server as a user would."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ.get("MV_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/win"))
BUILD = os.path.realpath(BUILD)
SCRIPTS = os.path.realpath(os.path.join(os.path.dirname(__file__), "../../scripts"))
MORVANE = os.path.join(BUILD, "app", "Morvane.exe")
CHAT = os.path.join(BUILD, "tests", "fixtures", "mv_chat_window.exe")
CLIP = os.path.join(BUILD, "tests", "fixtures", "mv_clip.exe")
MVTOOL = os.path.join(BUILD, "tools", "mvtool.exe")
HOLD = os.path.join(BUILD, "tests", "fixtures", "mv_hold.exe")
PREFIX = os.environ["WINEPREFIX"]
SESSION_PREFIX = PREFIX


def skip_or_fail(case, name, why):
    """For a test this machine cannot run (something it needs is missing): a skip when
    MV_ALLOW_SKIP names `name`, else a failure. ctest would count the skip as a pass."""
    allowed = os.environ.get("MV_ALLOW_SKIP", "").replace(",", " ").split()
    if name in allowed:
        case.skipTest("allowed skip (MV_ALLOW_SKIP=%s): %s" % (name, why))
    case.fail("%s (MV_ALLOW_SKIP=%s allows a skip on a machine that lacks it)" % (why, name))


def wait_for(condition, timeout=10.0, what="condition"):
    """Polls until condition() is truthy; fails with `what` after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def appdata():
    users = os.path.join(PREFIX, "drive_c", "users")
    for user in sorted(os.listdir(users)):
        path = os.path.join(users, user, "AppData", "Roaming")
        if os.path.isdir(path) and user != "Public":
            return path
    raise AssertionError("no AppData in the Wine prefix")


def data_dir():
    return os.path.join(appdata(), "Morvane")


def desktop():
    return os.path.join(os.path.dirname(appdata()), "..", "Desktop")


def reset_data():
    shutil.rmtree(data_dir(), ignore_errors=True)


def wine(exe, *args, **kw):
    """env: variables added to this process's environment for the program."""
    env = dict(os.environ, **kw["env"]) if kw.get("env") else None
    return subprocess.Popen(["wine", exe, *args], stdout=kw.get("stdout", subprocess.DEVNULL),
                            stderr=subprocess.DEVNULL, env=env)


def wine_run(exe, *args, timeout=60):
    """Runs a Windows program to its end. Output goes through files, not pipes: a Wine
    service started along the way could inherit a pipe and keep it open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(["wine", exe, *args], stdout=out, stderr=err,
                              timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(["wine", exe, *args], code, out.read(), err.read())


def xdo(*args):
    """Runs xdotool and fails the test when xdotool fails: a click or key that never happened
    must not pass for one whose effect did not come. A search that finds nothing ends with
    status 1 and no output; that is an answer, not a failure."""
    for _ in range(5):
        r = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
        # A loaded machine's Xvfb can refuse a connection now and then; xdotool then did
        # nothing at all, so it is asked again.
        if "Can't open display" in r.stderr:
            time.sleep(0.5)
            continue
        # A window that closes while a search looks through the windows fails the search;
        # it is asked again.
        if args[0] != "search" or "BadWindow" not in r.stderr:
            break
    if args[0] == "search" and r.returncode == 1 and not r.stdout and not r.stderr:
        return r
    if r.returncode != 0 or "No such key name" in r.stderr:
        raise AssertionError("xdotool %s failed (status %d): %s"
                             % (" ".join(map(str, args)), r.returncode, r.stderr.strip()))
    return r


def find_windows(name):
    out = xdo("search", "--onlyvisible", "--name", "^" + name + "$").stdout.split()
    return [int(w) for w in out]


class WindowGone(AssertionError):
    """A window closed between finding it and looking at it."""


def window_geometry(wid):
    try:
        out = xdo("getwindowgeometry", "--shell", wid).stdout
    except AssertionError as e:
        if "BadWindow" in str(e):
            raise WindowGone(wid) from None
        raise
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def shown_windows(window_class="morvane.exe"):
    """[(wid, (x, y, w, h))] of the visible X windows of a window class; one that closes
    between the search and the look is left out."""
    found = []
    for wid in xdo("search", "--onlyvisible", "--class", window_class).stdout.split():
        try:
            found.append((int(wid), window_geometry(int(wid))))
        except WindowGone:
            pass
    return found


def click(x, y, button=1):
    xdo("mousemove", "--sync", x, y)
    time.sleep(0.05)
    xdo("click", button)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
    return path


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],"
                          "%[fx:int(255*b)]", "-crop", "1x1+%d+%d" % (x, y), "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.strip().split(","))


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


class _Screen:
    """The X server's pixels read straight through Xlib: a screenshot tool takes seconds on a
    loaded machine, which a test polling for a colour cannot afford."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.POINTER(_XImage), ctypes.c_int, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)

    def pixel(self, x, y):
        all_planes, z_pixmap = ~0 & 0xFFFFFFFFFFFFFFFF, 2
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, all_planes, z_pixmap)
        if not image:
            raise AssertionError("cannot read the screen at (%d, %d)" % (x, y))
        value = self.x11.XGetPixel(image, 0, 0)
        # XDestroyImage is a macro; for an image from XGetImage it frees these two.
        self.x11.XFree(image.contents.data)
        self.x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


_screen = None


def screen_pixels(points):
    """The colours of the screen at these points now (a 24-bit display)."""
    global _screen
    if _screen is None:
        _screen = _Screen()
    return [_screen.pixel(x, y) for x, y in points]


def wait_for_pixels(expected, what, timeout=10.0, tolerance=0):
    """Waits until the screen shows each colour of expected ({(x, y): (r, g, b)}), every
    channel within tolerance: how a test knows a window has painted what it checks next."""
    points = list(expected)
    seen = {}

    def shown():
        seen.update(zip(points, screen_pixels(points)))
        return all(abs(a - b) <= tolerance for p in points for a, b in zip(seen[p], expected[p]))
    try:
        wait_for(shown, timeout, what)
    except AssertionError:
        wrong = {p: seen.get(p) for p in points if seen.get(p) != expected[p]}
        raise AssertionError("timed out waiting for %s: the screen shows %s" % (what, wrong)) \
            from None


def wait_for_pixel(x, y, colour, what, timeout=10.0, tolerance=0):
    wait_for_pixels({(x, y): colour}, what, timeout, tolerance)


SELECTED_ROW = (204, 232, 255)  # the phrase list's selected row


def hover_row(x, y, probe_x):
    """Points at a phrase list row at (x, y) the way a hand arrives (from a little above, so
    that Wine sees a move) and waits until the list shows that row selected, sampled at
    (probe_x, y), off the row's text: the list acts on the selected row, not on the mouse.
    probe_x None: rows of an unknown height (absurd settings) leave no known pixel to watch,
    and a pause stands in for the wait."""
    xdo("mousemove", "--sync", x, y - 3)
    xdo("mousemove", "--sync", x, y)
    if probe_x is None:
        time.sleep(0.4)
        return
    wait_for_pixel(probe_x, y, SELECTED_ROW, "the row under the mouse to be selected")


def hover_and_click(x, y, probe_x, clicks=1, delay_ms=80):
    """hover_row, then clicks there (clicks > 1: that many, delay_ms apart)."""
    hover_row(x, y, probe_x)
    if clicks == 1:
        xdo("click", 1)
    else:
        xdo("click", "--repeat", clicks, "--delay", delay_ms, 1)


class ChatWindow:
    """The chat-window fixture and its log."""

    def __init__(self, tmpdir, title="MvChat", delay_ms=0, x=100, y=100, richedit=False):
        self.log_path = os.path.join(tmpdir, "chat-%s.log" % title)
        open(self.log_path, "w").close()
        self.title = title
        self.proc = wine(CHAT, "--log=" + winpath(self.log_path), "--title=" + title,
                         "--delay=%d" % delay_ms, "--x=%d" % x, "--y=%d" % y,
                         *(["--richedit"] if richedit else []))
        wait_for(lambda: "ready" in self.read(), 30, "the chat window to start")
        self.wid = wait_for(lambda: (find_windows(title) or [None])[0], 10, "the chat window")

    def read(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def lines(self):
        return self.read().splitlines()

    def focus(self):
        # A click activates it: the virtual display has no window manager to activate windows.
        x, y, w, h = window_geometry(self.wid)
        click(x + w // 2, y + h // 2)

    def text(self):
        texts = [l for l in self.lines() if l.startswith("text hex=")]
        return bytes.fromhex(texts[-1][9:]).decode("utf-8") if texts else ""

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def hold(*args):
    """Another program holding something (see mv_hold); returns once it holds."""
    holder = subprocess.Popen(["wine", HOLD, *args], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    assert holder.stdout.readline().strip() == b"held"
    return holder


def let_go(holder):
    if holder.poll() is None:
        try:
            holder.stdin.close()
        except OSError:
            pass
        holder.kill()
    holder.wait(10)
    holder.stdout.close()


def winpath(path):
    """A Linux path as Wine sees it (drive Z: is the root)."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def clip_set(*format_hex_pairs):
    r = wine_run(CLIP, "set", *format_hex_pairs)
    assert r.returncode == 0, r


def clip_dump():
    r = wine_run(CLIP, "dump")
    assert r.returncode == 0, r
    return r.stdout.decode().splitlines()


def own_processes(pattern):
    """Pids of processes whose command line contains pattern and that run in our prefix (other
    test runs on this machine use prefixes of their own)."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if pattern.encode() in cmdline and ("WINEPREFIX=" + PREFIX).encode() in environ:
            pids.append(int(pid))
    return pids


def scale(value, dpi):
    """A design value at 96 DPI scaled as the program scales it: MulDiv(value, dpi, 96)."""
    product = value * dpi
    return (product + 48) // 96 if product >= 0 else -((-product + 48) // 96)


def copy_session_prefix(prefix):
    """prefix made a copy of the session's prefix the first time (scripts/copy-prefix shares
    Wine's DLLs with it), and kept for later runs."""
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run([os.path.join(SCRIPTS, "copy-prefix"), SESSION_PREFIX, prefix],
                       check=True)


def dpi_prefix(dpi):
    """A Wine prefix whose system DPI is dpi, beside the session's own (which stays at 96).
    A prefix reads LogPixels when its programs start, so each DPI has a prefix of its own,
    copied from the session's the first time and kept for later runs. 96 DPI too: every DPI
    then starts its programs the same way, in a prefix whose server this process started."""
    prefix = os.path.join(os.path.dirname(SESSION_PREFIX), "wineprefix-dpi%d" % dpi)
    copy_session_prefix(prefix)
    env = dict(os.environ, WINEPREFIX=prefix)
    # One server for the prefix as long as it is used, as scripts/with-display does for its own.
    subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    return prefix


def use_prefix(prefix):
    """Every later Wine call of this process, and the harness's paths, use this prefix; a
    prefix other than the session's has its server stopped when the next one is chosen."""
    global PREFIX
    if PREFIX != SESSION_PREFIX and PREFIX != prefix:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=PREFIX),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["WINEPREFIX"] = prefix
    PREFIX = prefix


def kill_own(pattern, timeout=10.0):
    """Kills this prefix's processes whose command line holds pattern and waits until they
    are gone."""
    for pid in own_processes(pattern):
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    wait_for(lambda: not own_processes(pattern), timeout, pattern + " to end")


def stop_program(proc, pattern, timeout=20.0):
    """Ends a program started with wine() (proc) whose Windows process is named by pattern."""
    kill_own(pattern, timeout)
    proc.wait()


def kill_morvane():
    kill_own("Morvane.exe")
