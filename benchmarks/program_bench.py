"""Whole-program figures under Wine: start-up against a minimal window program, idle cost,
memory, delivery latency, a list of 10,000 phrases and the size of Morvane.exe. Prints
figures; asserts nothing. Run through benchmarks/run.sh."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

FLOOR = os.path.join(harness.BUILD, "tests", "fixtures", "mv_floor_window.exe")
NATIVE_MVTOOL = os.environ.get("MV_NATIVE_MVTOOL") or os.path.realpath(
    os.path.join(harness.BUILD, "..", "native", "tools", "mvtool"))
HZ = os.sysconf("SC_CLK_TCK")


def visible(name_or_class, by="--class"):
    return harness.xdo("search", "--onlyvisible", by, name_or_class).stdout.split()


def time_to_window(exe, probe):
    start = time.monotonic()
    proc = harness.wine(exe)
    harness.wait_for(probe, 60, "a window of " + os.path.basename(exe))
    elapsed = time.monotonic() - start
    return proc, elapsed


def morvane_bar(dpi=96):
    size = (harness.scale(180, dpi), harness.scale(40, dpi))
    for wid, geo in harness.shown_windows():
        if geo[2:] == size:
            return str(wid)
    return None


def bench_startup(runs, dpi=96):
    harness.use_prefix(harness.dpi_prefix(dpi))
    floor, morvane = [], []
    for _ in range(runs):
        harness.wait_for(lambda: not visible("MvFloor", "--name"), 10, "floor gone")
        proc, t = time_to_window(FLOOR, lambda: visible("MvFloor", "--name"))
        floor.append(t)
        harness.stop_program(proc, "mv_floor_window.exe")
        harness.wait_for(lambda: not morvane_bar(dpi), 10, "old bar gone")
        proc, t = time_to_window(harness.MORVANE, lambda: morvane_bar(dpi))
        morvane.append(t)
        harness.stop_program(proc, "Morvane.exe")
    harness.use_prefix(harness.SESSION_PREFIX)
    f, m = statistics.median(floor), statistics.median(morvane)
    print("start-up at %d DPI (process start to window shown, %d runs each)" % (dpi, runs))
    print("  floor program  median %.0f ms  min %.0f  max %.0f" % (f * 1e3, min(floor) * 1e3, max(floor) * 1e3))
    print("  Morvane.exe    median %.0f ms  min %.0f  max %.0f" % (m * 1e3, min(morvane) * 1e3, max(morvane) * 1e3))
    print("  ratio          %.2fx (goal: within 1.5x)" % (m / f))


def proc_figures(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / HZ
    switches = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass
    private = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean", "Private_Dirty")):
                private += int(line.split()[1])
    return cpu, switches, private


def bench_idle(seconds):
    harness.reset_data()
    proc, _ = time_to_window(harness.MORVANE, morvane_bar)
    time.sleep(2)
    pid = harness.own_processes("Morvane.exe")[-1]
    cpu0, sw0, mem0 = proc_figures(pid)
    time.sleep(seconds)
    cpu1, sw1, mem1 = proc_figures(pid)
    print("idle over %d s (no input)" % seconds)
    print("  CPU time %.3f s, context switches %d (wake-ups of all its threads)" % (cpu1 - cpu0, sw1 - sw0))
    print("  private memory after start %d KiB, after the idle period %d KiB" % (mem0, mem1))
    harness.stop_program(proc, "Morvane.exe")


def settings_window():
    return visible("^设置$", "--name")


def bench_selector(count, runs):
    """The settings window over a database of count phrases: its number selector holds one
    item per phrase. Times the right-click to the window shown and the selector's click to
    its list dropped down."""
    import settings_ui  # noqa: E402 (needs the display's environment)
    harness.kill_morvane()
    harness.reset_data()
    os.makedirs(harness.data_dir(), exist_ok=True)
    db = os.path.join(harness.data_dir(), "Mv.edb")
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for i in range(count):
            f.write('"phrase %d 您好，请问有什么可以帮您？"\n' % (i + 1))
    subprocess.run([NATIVE_MVTOOL, "create", db], check=True)
    subprocess.run([NATIVE_MVTOOL, "import", db, f.name], check=True, stdout=subprocess.DEVNULL)
    os.unlink(f.name)
    app = settings_ui.Morvane(keep_data=True)
    opened, dropped = [], []
    ctls = None
    try:
        bx, by = app.bar
        for _ in range(runs):
            harness.wait_for(lambda: not settings_window(), 10, "no settings window")
            start = time.monotonic()
            harness.click(bx + 60, by + 20, 3)
            harness.wait_for(settings_window, 30, "the settings window")
            opened.append(time.monotonic() - start)
            if ctls is None:  # the probe lists every item: slow, so once (the window opens
                # at the same place each time)
                ctls = harness.wait_for(settings_ui.controls, 60, "the settings controls")
                assert len(ctls[settings_ui.NUMBER]["items"]) == count, "selector items"
            before = set(visible("morvane.exe"))
            start = time.monotonic()
            settings_ui.click_control(settings_ui.NUMBER, ctls)
            harness.wait_for(lambda: set(visible("morvane.exe")) - before, 10, "the dropped list")
            dropped.append(time.monotonic() - start)
            harness.xdo("key", "Escape")
            time.sleep(0.3)
            settings_ui.click_control(settings_ui.EDITOR, ctls)  # Alt+F4 needs it active
            time.sleep(0.3)
            harness.xdo("key", "alt+F4")
            harness.wait_for(lambda: not settings_window(), 10, "the settings window to close")
    finally:
        app.stop()
    print("settings window over %d phrases (%d runs; xdotool polling included)" % (count, runs))
    print("  right-click to window shown: median %.0f ms, worst %.0f" % (
        statistics.median(opened) * 1e3, max(opened) * 1e3))
    print("  number selector click to its %d items dropped down: median %.0f ms, worst %.0f" % (
        count, statistics.median(dropped) * 1e3, max(dropped) * 1e3))


def bench_size():
    size = os.path.getsize(harness.MORVANE)
    print("Morvane.exe: %d bytes (%.2f MiB), one self-contained file" % (size, size / 1048576))


def main():
    which = sys.argv[1:] or ["size", "startup", "idle", "selector"]
    harness.kill_morvane()
    if "size" in which:
        bench_size()
    if "startup" in which:
        for dpi in (96, 144):
            bench_startup(int(os.environ.get("MV_BENCH_STARTS", "20")), dpi)
    if "idle" in which:
        bench_idle(int(os.environ.get("MV_BENCH_IDLE_SECONDS", "60")))
    if "selector" in which:
        bench_selector(int(os.environ.get("MV_BENCH_SELECTOR_ITEMS", "10000")), 5)


if __name__ == "__main__":
    main()
