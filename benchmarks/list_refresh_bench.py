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


def scroll_and_send_figure(count, tmp):
    """With count phrases: the list's scroll box dragged from the top to the bottom, then a
    click on a row; the time from the press on the scroll box until the clicked phrase is in
    the chat window tells whether scrolling stalls the list. (The wheel turns the window with
    the keyboard focus, the chat program's, as the list never takes the focus.)"""
    texts = phrases(count)
    results = []
    for _ in range(RUNS):
        harness.kill_morvane()
        harness.reset_data()
        settings_ui.write_ini(test_list.options(keep_open=1))
        make_database(settings_ui.db_path(), texts)
        app = settings_ui.Morvane(keep_data=True)
        chat = harness.ChatWindow(tmp, title="MvScrollBench")
        try:
            chat.focus()
            bx, by = app.bar
            harness.click(bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
            x, y, w, h = harness.wait_for(test_list.list_window, 120, "the phrase list")
            # The vertical scroll bar at the list's right edge; the scroll box of so many rows
            # is at its smallest, right below the arrow button.
            bar_x = x + w - 2 - 8
            top, bottom = y + 2 + 17 + 3, y + h - 2 - 17 - 3
            harness.xdo("mousemove", "--sync", bar_x, top)
            time.sleep(0.3)
            start = time.monotonic()
            harness.xdo("mousedown", 1)
            for step in range(1, 11):
                harness.xdo("mousemove", "--sync", bar_x, top + (bottom - top) * step // 10)
            harness.xdo("mouseup", 1)
            harness.xdo("mousemove", "--sync", x + 40, y + h // 2)
            harness.xdo("click", 1)
            got = harness.wait_for(
                lambda: [l for l in chat.lines() if l.startswith("text hex=")], 30,
                "the phrase in the chat window")
            done = time.monotonic() - start
            text = bytes.fromhex(got[-1][len("text hex="):]).decode("utf-8")
            number = next((i + 1 for i, t in enumerate(texts) if text.endswith(t)), None)
            results.append((done, number))
        finally:
            app.stop()
            chat.close()
    print("Morvane, %d phrases: the scroll box dragged to the bottom in 10 moves, then a click"
          " in the middle of the list, until the phrase is in the chat window (xdotool's starts"
          " included): %s" % (count, "; ".join("%.2f s, phrase %s" % r for r in results)))


def main():
    harness.wine(harness.CLIP, "dump").wait(60)
    print("tree: " + harness.BUILD)
    tmp = tempfile.mkdtemp()
    try:
        mvtool_figures(tmp)
        list_figure(2)
        list_figure(COUNT)
        scroll_and_send_figure(COUNT, tmp)
    finally:
        harness.kill_morvane()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
