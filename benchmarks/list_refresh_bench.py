"""Figures, not tests: the phrase list's refresh with 10,000 phrases under Wine.

  - mvtool.exe list / export of a 10,000-phrase database, and the same commands on a database
    of one phrase (the process start that the difference leaves out);
  - the real Morvane: time from the click on the bar's list button to the list window shown,
    with 10,000 phrases and with 2 (the first show of the list reads every phrase).

Run like an end-to-end test, with the tree to measure in MV_BUILD_DIR:
  WINEPREFIX=... MV_BUILD_DIR=... scripts/with-display python3 benchmarks/list_refresh_bench.py
The database is made with a native mvtool when MV_NATIVE_MVTOOL names one (much faster than
10,000 appends under Wine), else with MV_BUILD_DIR's mvtool.exe.
"""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
import settings_ui  # noqa: E402
import test_list  # noqa: E402

COUNT = 10000
RUNS = 3


def phrases(count):
    rng = random.Random(count)
    words = ["您好", "请问", "有什么", "可以", "帮您", "谢谢", "稍等", "马上", "处理", "OK", "ok ",
             "1"]
    return ["%d " % i + "".join(rng.choice(words) for _ in range(rng.randint(2, 120)))
            for i in range(count)]


def make_database(path, texts):
    """A phrase database at path holding texts, replacing any there."""
    for ext in (".edb", ".EDT"):
        p = os.path.splitext(path)[0] + ext
        if os.path.exists(p):
            os.remove(p)
    with tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False, encoding="utf-8") as f:
        for t in texts:
            f.write(json.dumps(t, ensure_ascii=False) + "\n")
        lines = f.name
    native = os.environ.get("MV_NATIVE_MVTOOL")
    try:
        if native:
            for args in (["create", path], ["import", path, lines]):
                subprocess.run([native, *args], check=True, capture_output=True)
        else:
            for args in (["create", harness.winpath(path)],
                         ["import", harness.winpath(path), harness.winpath(lines)]):
                r = harness.wine_run(harness.MVTOOL, *args, timeout=600)
                assert r.returncode == 0, r
    finally:
        os.remove(lines)


def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def mvtool_figures(tmp):
    big = os.path.join(tmp, "big.edb")
    small = os.path.join(tmp, "small.edb")
    make_database(big, phrases(COUNT))
    make_database(small, ["a"])

    def run(command, db):
        r = harness.wine_run(harness.MVTOOL, command, harness.winpath(db), timeout=600)
        assert r.returncode == 0, r
        return r

    lines = run("list", big).stdout.decode("utf-8").splitlines()
    assert len(lines) == COUNT, len(lines)
    for command in ("list", "export"):
        big_s = statistics.median(timed(lambda: run(command, big)) for _ in range(RUNS))
        small_s = statistics.median(timed(lambda: run(command, small)) for _ in range(RUNS))
        print("mvtool.exe %-6s %d phrases: %.2f s (1 phrase: %.2f s; difference %.2f s), "
              "median of %d" % (command, COUNT, big_s, small_s, big_s - small_s, RUNS))


def list_figure(count):
    times = []
    for _ in range(RUNS):
        harness.kill_morvane()
        harness.reset_data()
        settings_ui.write_ini(test_list.options())
        make_database(settings_ui.db_path(), phrases(count))
        app = settings_ui.Morvane(keep_data=True)
        try:
            harness.xdo("mousemove", "--sync", 5, 5)
            time.sleep(0.5)
            bx, by = app.bar
            start = time.monotonic()
            harness.click(bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
            harness.wait_for(test_list.list_window, 120, "the phrase list")
            times.append(time.monotonic() - start)
        finally:
            app.stop()
    print("Morvane: click on the list button to the list shown, %5d phrases: median %.2f s "
          "(runs: %s)" % (count, statistics.median(times), ", ".join("%.2f" % t for t in times)))


def main():
    harness.wine(harness.CLIP, "dump").wait(60)
    print("tree: " + harness.BUILD)
    tmp = tempfile.mkdtemp()
    try:
        mvtool_figures(tmp)
        list_figure(2)
        list_figure(COUNT)
    finally:
        harness.kill_morvane()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
