"""Figures, not tests: finding a phrase by typing over 10,000 phrases under Wine.

  - inside the program: mv_search_bench.exe, the real phrase list, from a key's arrival at the
    search box to the end of the list's repaint, per key;
  - from outside: the real Morvane typed into with xdotool, from the start of the xdotool call
    to the screen showing the list changed (xdotool's own start and the X round trips
    included), per key.

Run like an end-to-end test, with the tree to measure in MV_BUILD_DIR:
  WINEPREFIX=... MV_BUILD_DIR=... scripts/with-display python3 benchmarks/search_bench.py
"""

import ctypes
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
import settings_ui  # noqa: E402
import test_search  # noqa: E402

SEARCH_BENCH = os.path.join(harness.BUILD, "benchmarks", "search", "mv_search_bench.exe")
# Every key changes what the list shows: 10,000 rows -> 3 -> 2 -> 3 -> 10,000 -> 2 -> 0 -> 2.
KEYS = ["z", "e", "BackSpace", "BackSpace", "b", "q", "BackSpace"]


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


def grab(area):
    """The raw pixels of a screen rectangle (x, y, w, h), in one X request."""
    screen = harness._screen or harness._Screen()
    harness._screen = screen
    x11 = screen.x11
    x11.XGetImage.restype = ctypes.POINTER(_Image)
    x, y, w, h = area
    image = x11.XGetImage(screen.display, screen.root, x, y, w, h, 0xFFFFFFFF, 2)
    data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
    x11.XFree(image.contents.data)
    x11.XFree(ctypes.cast(image, ctypes.c_void_p))
    return data


def inside(db):
    r = harness.wine_run(SEARCH_BENCH, harness.winpath(db), timeout=600)
    print(r.stdout.decode("utf-8", "replace").rstrip())


def outside():
    test = test_search.SearchTest("test_typing_narrows_ten_thousand_phrases_and_enter_delivers_the_first")
    test.setUp()
    try:
        test.start(test_search.phrases(), big=True)
        bx, by = test.app.bar
        harness.click(bx + test_search.LIST_BUTTON[0], by + test_search.LIST_BUTTON[1])
        listed = harness.wait_for(lambda: [g for _, g in harness.shown_windows()
                                           if g[3] > 200], 60, "the list")[0]
        x, y, w, h = listed
        area = (x + 2, y + 2, min(w - 4, 300), min(h - 4, 200))
        times = []
        for key in KEYS:
            before = grab(area)
            start = time.monotonic()
            harness.xdo("key", key)
            while grab(area) == before:
                if time.monotonic() - start > 10:
                    raise AssertionError("the list did not change after " + key)
            times.append(1000 * (time.monotonic() - start))
            time.sleep(0.3)  # the last paint of this key is over before the next
        print("from outside (xdotool to the screen changed), keys %s:" % " ".join(KEYS))
        print("  ms: " + " ".join("%.0f" % t for t in times))
        print("  first key (search starts, list one row taller): %.0f ms; the others median "
              "%.0f ms, slowest %.0f ms" % (times[0], statistics.median(times[1:]),
                                            max(times[1:])))
    finally:
        test.tearDown()


def main():
    settings_ui.warm_up()
    tmp = tempfile.mkdtemp()
    try:
        harness.reset_data()
        test_search.load_phrases(test_search.phrases())
        db = os.path.join(tmp, "Mv.edb")
        for ext in (".edb", ".EDT"):
            shutil.copy(settings_ui.db_path()[:-4] + ext, db[:-4] + ext)
        inside(db)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    outside()


if __name__ == "__main__":
    main()
