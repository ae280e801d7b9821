"""Phrase delivery into chat programs that read the clipboard late: for each read delay of the
chat-window fixture, what the fixture received at Ctrl+V (the phrase, the user's old clipboard,
nothing), whether Enter came before or after that read, the time from the click to the Enter
reaching the chat window, and the time from the click to the user's clipboard being back (the
last clipboard change the history fixture, in its quiet mode that never opens the clipboard,
reports); xdotool's start and log polling included. MV_SLOW_BRIDGES=N runs N programs beside
that read every format of every clipboard change at once (a clipboard bridge of a remote
desktop or virtual machine). Prints figures; asserts nothing. Run through benchmarks/run.sh, or:
  WINEPREFIX=... MV_BUILD_DIR=... scripts/with-display python3 benchmarks/slow_target_bench.py [N]
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
import test_list  # noqa: E402
from settings_ui import Morvane  # noqa: E402
from test_slow_target import HistoryReader, MINE, close_readers, index_of  # noqa: E402

DELAYS = tuple(int(d) for d in os.environ.get("MV_SLOW_DELAYS", "0,20,50,100,300,1000").split(","))
BRIDGES = int(os.environ.get("MV_SLOW_BRIDGES", "0"))
PHRASE = "bench phrase 测试"


def classify(lines):
    """(what the fixture read, where Enter came) from its log since the click."""
    paste = index_of(lines, lambda l: l.startswith("key down vk=86"))
    read_end = index_of(lines, lambda l: l == "clip end", max(paste, 0))
    enter = index_of(lines, lambda l: l.startswith("key down vk=13 "))
    got = "nothing"
    if paste >= 0 and read_end >= 0:
        for l in lines[paste:read_end]:
            if l.startswith("clip fmt=13 "):
                data = l.split("hex=")[1]
                if data == (PHRASE.encode("utf-16-le") + b"\0\0").hex():
                    got = "phrase"
                elif data == (MINE.encode("utf-16-le") + b"\0\0").hex():
                    got = "old"
                else:
                    got = "other"
    if enter < 0:
        order = "none"
    elif read_end < 0 or enter < read_end:
        order = "before"
    else:
        order = "after"
    return got, order


def deliver(chat, reader, point, delay):
    # Hover anew (the list selects the row under the mouse) and keep clicks apart, so two
    # deliveries never make a double click.
    harness.xdo("mousemove", "--sync", point[0], point[1] - 3)
    harness.xdo("mousemove", "--sync", *point)
    time.sleep(0.6)
    mark, rmark = len(chat.lines()), len(reader.lines())
    start = time.monotonic()
    harness.xdo("click", 1)
    # The restore is the last clipboard change of the delivery: note when each change shows
    # up in the quiet reader's log until the delivery is surely over.
    last_change, seen, enter_at = None, rmark, None
    sent_by = start + delay / 1000 + 0.4
    give_up = start + delay / 1000 + 2.5
    while True:
        now = time.monotonic()
        count = len(reader.lines())
        if count > seen:
            seen, last_change = count, now
        if now > give_up:
            break
        lines = chat.lines()[mark:]
        if enter_at is None and any(l.startswith("key down vk=13 ") for l in lines):
            enter_at = now
        if now > sent_by and last_change and now - last_change > 0.3 and any(
                l.startswith("key up vk=13 ") for l in lines):
            break
        time.sleep(0.002)
    got, order = classify(chat.lines()[mark:])
    if os.environ.get("MV_SLOW_DEBUG"):
        print(got, order, chat.lines()[mark:], reader.lines()[rmark:])
    return (got, order, (enter_at - start) if enter_at else None,
            (last_change - start) if last_change else None)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    tmp = tempfile.mkdtemp(prefix="mvslowbench")
    harness.wine(harness.CLIP, "dump").wait(60)
    reader = HistoryReader(tmp, quiet=True)
    bridges = [HistoryReader(tmp, every_format=True, name="bridge%d" % (i + 1))
               for i in range(BRIDGES)]
    app = Morvane(phrases=[PHRASE], ini=test_list.options(send_rule=1, keep_open=1))
    rows = []
    try:
        for delay in DELAYS:
            chat = harness.ChatWindow(tmp, title="MvBench%d" % delay, delay_ms=delay)
            chat.focus()
            harness.clip_set("13", (MINE.encode("utf-16-le") + b"\0\0").hex())
            bx, by = app.bar
            if not test_list.list_window():
                harness.click(bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
            x, y, w, h = harness.wait_for(test_list.list_window, 20, "the phrase list")
            row_h = test_list.ROW_HEIGHT[12]
            point = (x + 42, y + 2 + row_h // 2)
            harness.xdo("mousemove", "--sync", point[0], point[1] - 3)
            harness.xdo("mousemove", "--sync", *point)
            time.sleep(0.2)
            counts = {"phrase": 0, "old": 0, "nothing": 0, "other": 0}
            orders = {"before": 0, "after": 0, "none": 0}
            enters, times = [], []
            for _ in range(runs):
                got, order, entered, restored = deliver(chat, reader, point, delay)
                counts[got] += 1
                orders[order] += 1
                if entered is not None:
                    enters.append(entered * 1000)
                if restored is not None:
                    times.append(restored * 1000)
            chat.close()
            rows.append((delay, counts, orders, enters, times))
            print("delay %4d ms done" % delay, flush=True)
    finally:
        app.stop()
        reader.close()
        close_readers(bridges)
    print("Phrase delivery into a slow chat window, %d deliveries per delay (SendRule 1), "
          "%d bridge(s) reading every change" % (runs, BRIDGES))
    print("| delay ms | phrase / old / nothing | Enter after / before / none |"
          " median click-to-Enter ms | median click-to-restore ms |")
    print("|---|---|---|---|---|")
    for delay, c, o, e, t in rows:
        median = "%.0f" % statistics.median(t) if t else "-"
        enter = "%.0f" % statistics.median(e) if e else "-"
        other = " (+%d other)" % c["other"] if c["other"] else ""
        print("| %d | %d / %d / %d%s | %d / %d / %d | %s | %s |" % (
            delay, c["phrase"], c["old"], c["nothing"], other, o["after"], o["before"],
            o["none"], enter, median))


if __name__ == "__main__":
    main()
