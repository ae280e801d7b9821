"""Footprint under Wine: the memory of Morvane.exe showing only its bar against the floor, a
bare window program of the same toolchain (tests/fixtures/floor_window.cpp), each alone, 8 s
after its start; where Morvane's memory goes (per mapping, per library loaded into the floor,
per first use); and the first opening of the list, the panel and the settings window.
Prints figures; asserts nothing.

Run it in a fresh prefix on a display of its own (benchmarks/run.sh does):
  WINEPREFIX=<new folder> MV_PREFIX_TEMPLATE=build/win/wineprefix-template \
    MV_BUILD_DIR=build/win scripts/with-display python3 benchmarks/footprint_bench.py
MV_BENCH_BEFORE=<an older Morvane.exe> puts that build's figures beside this one's ("before",
"after"), measured in the same run. MV_BENCH_RUNS (default 3 for memory, 5 for the openings)
sets how many starts each figure is the median of.
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

FLOOR = os.path.join(harness.BUILD, "tests", "fixtures", "mv_floor_window.exe")
SETTLE_S = 8
FIELDS = ("Private_Dirty", "Private_Clean", "Pss")
BAR_W, BAR_H = 180, 40
LIST_BUTTON = (8 + 118 // 2, 4 + 32 // 2)  # client points of the bar's buttons
PICTURE_BUTTON = (160, 20)
# Libraries loaded one at a time into the floor (mv_floor_window.exe --load ...): what each
# would cost Morvane at start, its initialisation included.
LIBRARY_SETS = [
    ("comctl32 v6 + InitCommonControlsEx", "comctl32"),
    ("uxtheme", "uxtheme"),
    ("ole32 + OleInitialize", "ole32"),
    ("oleaut32 (with ole32)", "ole32,oleaut32"),
    ("gdiplus + GdiplusStartup", "gdiplus"),
    ("shell32", "shell32"),
    ("comdlg32", "comdlg32"),
    ("everything above", "comctl32,uxtheme,ole32,oleaut32,gdiplus,shell32,comdlg32"),
]


def main_pid(pattern):
    """The process of a program started under Wine (the largest one, should Wine's start-up
    still show a helper with that name)."""
    pids = harness.own_processes(pattern)
    best, best_rss = None, -1
    for pid in pids:
        try:
            with open("/proc/%d/statm" % pid) as f:
                rss = int(f.read().split()[1])
        except OSError:
            continue
        if rss > best_rss:
            best, best_rss = pid, rss
    return best


def rollup(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key = line.split(":")[0]
            if key in FIELDS:
                values[key] = int(line.split()[1])
    return values


def mappings(pid):
    """{name: {field: KiB}} over every mapping: a file by its name, anonymous memory (the
    Windows heaps, stacks, Wine's own data) as "anonymous"."""
    out = {}
    current = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split()
            if head and "-" in head[0] and not head[0].endswith(":"):
                path = head[5] if len(head) > 5 else ""
                name = os.path.basename(path) if path.startswith("/") else (path or "anonymous")
                current = out.setdefault(name, dict.fromkeys(FIELDS, 0))
            elif head and head[0].rstrip(":") in FIELDS and current is not None:
                current[head[0].rstrip(":")] += int(head[1])
    return out


def bar_place():
    for _, (x, y, w, h) in harness.shown_windows():
        if (w, h) == (BAR_W, BAR_H):
            return x, y
    return None


def floor_window():
    return harness.xdo("search", "--onlyvisible", "--name", "^MvFloor$").stdout.split()


def start(exe, *args, fresh=True):
    """Starts a program, in a prefix without Morvane's data (a first start) when fresh, and
    waits for its window; (process, start time, bar place or None)."""
    if fresh:
        harness.reset_data()
    began = time.monotonic()
    proc = harness.wine(exe, *args)
    if os.path.basename(exe) == "mv_floor_window.exe":
        harness.wait_for(floor_window, 60, "the floor's window")
        return proc, began, None
    return proc, began, harness.wait_for(bar_place, 60, "the bar")


def settled(exe, *args):
    """(rollup, mappings) of a program alone, SETTLE_S after its start."""
    name = os.path.basename(exe)
    proc, began, _ = start(exe, *args)
    try:
        time.sleep(max(0.0, began + SETTLE_S - time.monotonic()))
        pid = main_pid(name)
        return rollup(pid), mappings(pid)
    finally:
        harness.stop_program(proc, name)


def median_rollup(samples):
    return {k: statistics.median(s[k] for s in samples) for k in FIELDS}


def kib(v):
    return "{:,.0f} KiB".format(v)


def print_memory(builds, runs):
    figures = {}
    maps = {}
    for _ in range(runs):
        for label, exe in builds:
            r, m = settled(exe)
            figures.setdefault(label, []).append(r)
            maps[label] = m
    med = {label: median_rollup(s) for label, s in figures.items()}
    floor = med["floor"]
    print("memory %d s after start, each program alone in this prefix (median of %d starts)"
          % (SETTLE_S, runs))
    header = "  %-15s" % "" + "".join("%18s" % label for label, _ in builds)
    print(header + "".join("%14s" % ("ratio " + label) for label, _ in builds[1:]))
    for k in FIELDS:
        row = "  %-15s" % k + "".join("%18s" % kib(med[label][k]) for label, _ in builds)
        row += "".join("%14s" % ("%.2fx" % (med[label][k] / floor[k]) if floor[k] else "-")
                       for label, _ in builds[1:])
        print(row)
    print("  goals: Private_Dirty at most 1.3x the floor's, Pss at most 1.5x")
    return maps


def print_breakdown(maps, builds):
    print("per mapping (the last start of each): Private_Dirty / Pss, KiB")
    names = set()
    for label, _ in builds:
        names |= set(maps[label])
    key = lambda n: -max(maps[label].get(n, {}).get("Pss", 0) for label, _ in builds)
    shown = [n for n in sorted(names, key=key)
             if max(maps[label].get(n, {}).get("Pss", 0) for label, _ in builds) >= 100]
    print("  %-28s" % "" + "".join("%22s" % label for label, _ in builds))
    for n in shown:
        cells = []
        for label, _ in builds:
            v = maps[label].get(n)
            cells.append("%22s" % ("%d / %d" % (v["Private_Dirty"], v["Pss"]) if v else "-"))
        print("  %-28s" % n[:28] + "".join(cells))
    rest = [n for n in names if n not in shown]
    totals = ["%22s" % ("%d / %d" % (sum(maps[label].get(n, {}).get("Private_Dirty", 0)
                                           for n in rest),
                                       sum(maps[label].get(n, {}).get("Pss", 0) for n in rest)))
              for label, _ in builds]
    print("  %-28s" % ("%d smaller mappings" % len(rest)) + "".join(totals))


def print_libraries(runs):
    """Each library loaded into the floor: what it costs over the bare floor."""
    base = median_rollup([settled(FLOOR)[0] for _ in range(runs)])
    print("libraries loaded into the floor at its start, cost over the bare floor "
          "(median of %d starts): Private_Dirty / Pss" % runs)
    for label, libs in LIBRARY_SETS:
        r = median_rollup([settled(FLOOR, "--load", libs)[0] for _ in range(runs)])
        print("  %-40s %+7.0f / %+7.0f KiB" % (label, r["Private_Dirty"] - base["Private_Dirty"],
                                                r["Pss"] - base["Pss"]))


# ---- first openings ----

def screen_points(geo):
    x, y, w, h = geo
    return [(x + w * i // 6, y + h * j // 6) for i in range(1, 6) for j in range(1, 6)]


def new_window(known):
    for _, geo in harness.shown_windows():
        if geo not in known:
            return geo
    return None


def act(kind):
    harness.xdo("click", 3 if kind == "settings" else 1)


def pointer_target(kind, bar):
    bx, by = bar
    # A right click on the list button opens the settings.
    point = PICTURE_BUTTON if kind == "panel" else LIST_BUTTON
    return bx + point[0], by + point[1]


def prepare_data():
    """The data of a first start plus three filled picture slots (PNG, JPEG, animated GIF),
    so that opening the panel decodes pictures as a user's panel does."""
    proc, _, _ = start(harness.MORVANE)
    harness.wait_for(lambda: os.path.exists(os.path.join(harness.data_dir(), "Mv.ini")), 20,
                     "the first start's data")
    harness.stop_program(proc, "Morvane.exe")
    folder = os.path.join(harness.data_dir(), "Picture")
    os.makedirs(folder, exist_ok=True)
    files = [("1.png", ["-size", "240x180", "gradient:orange-blue"]),
             ("2.jpg", ["-size", "640x480", "plasma:"]),
             ("3.gif", ["-delay", "20", "-size", "120x120", "xc:red", "xc:green", "xc:blue",
                        "-loop", "0"])]
    lines = ["[Picture]"]
    for i, (name, args) in enumerate(files, 1):
        path = os.path.join(folder, name)
        subprocess.run(["convert", *args, path], check=True)
        lines.append("%d=%s" % (i, harness.winpath(path)))
    with open(os.path.join(folder, "Picture.ini"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


def first_open(exe, kind, expected):
    """ms from the click to the window painted, for one start; expected: {point: colour} of
    the window once shown, or None to learn it (then returns (ms, expected))."""
    name = os.path.basename(exe)
    proc, _, bar = start(exe, fresh=False)
    try:
        time.sleep(2)
        known = [geo for _, geo in harness.shown_windows()]
        # The hand reaches the button before it clicks, as a user's does.
        x, y = pointer_target(kind, bar)
        harness.xdo("mousemove", "--sync", x, y - 3)
        harness.xdo("mousemove", "--sync", x, y)
        time.sleep(0.5)
        if expected is None:
            began = time.monotonic()
            act(kind)
            geo = harness.wait_for(lambda: new_window(known), 30, "the " + kind)
            elapsed = time.monotonic() - began
            time.sleep(1.5)
            points = screen_points(geo)
            before = dict(zip(points, harness.screen_pixels(points)))
            return elapsed * 1e3, before
        points = list(expected)
        before = harness.screen_pixels(points)
        watch = [p for p, c in zip(points, before) if c != expected[p]] or points
        began = time.monotonic()
        act(kind)
        deadline = began + 30
        while time.monotonic() < deadline:
            if all(a == expected[p] for p, a in zip(watch, harness.screen_pixels(watch))):
                return (time.monotonic() - began) * 1e3
            time.sleep(0.002)
        raise AssertionError("the %s did not show" % kind)
    finally:
        harness.stop_program(proc, name)


def print_first_openings(builds, runs):
    prepare_data()
    print("first opening after start (click to window painted; the pointer rests on the bar "
          "0.5 s before the click; two phrases, three pictures; median of %d starts, min-max)"
          % runs)
    for kind in ("list", "panel", "settings"):
        _, expected = first_open(builds[0][1], kind, None)
        times = {label: [] for label, _ in builds}
        for _ in range(runs):
            for label, exe in builds:
                times[label].append(first_open(exe, kind, expected))
        cells = []
        for label, _ in builds:
            t = times[label]
            cells.append("%s %4.0f ms (%.0f-%.0f)" % (label, statistics.median(t), min(t), max(t)))
        ratio = ""
        if len(builds) > 1:
            ratio = "  after/before %.2f" % (statistics.median(times[builds[0][0]]) /
                                             statistics.median(times[builds[1][0]]))
        print("  %-9s" % kind + "   ".join(cells) + ratio)


def main():
    runs = int(os.environ.get("MV_BENCH_RUNS", "3"))
    open_runs = int(os.environ.get("MV_BENCH_OPEN_RUNS", "5"))
    which = sys.argv[1:] or ["memory", "libraries", "openings"]
    morvanes = [("after", harness.MORVANE)]
    before = os.environ.get("MV_BENCH_BEFORE")
    if before:
        morvanes.append(("before", before))
    harness.kill_morvane()
    with open("/proc/loadavg") as f:
        print("footprint (load average %s)" % " ".join(f.read().split()[:3]))
    if "memory" in which:
        builds = [("floor", FLOOR)] + morvanes
        maps = print_memory(builds, runs)
        print_breakdown(maps, builds)
    if "libraries" in which:
        print_libraries(runs)
    if "openings" in which:
        print_first_openings(morvanes, open_runs)


if __name__ == "__main__":
    main()
