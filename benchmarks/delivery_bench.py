"""Delivery figures under Wine: click to text in the chat window and click to the user's
clipboard back, median and worst of 100 deliveries, and Morvane's private memory after start
and after 1,000 deliveries. Prints figures; asserts nothing. Run through benchmarks/run.sh,
or:
  WINEPREFIX=... MV_BUILD_DIR=... scripts/with-display python3 benchmarks/delivery_bench.py

Times are taken from xdotool's click (its own start included) to the chat-window fixture's
log line of the pasted text, and to the last clipboard change the quiet history fixture logs
(the restore). The floor of a delivery is the 40 ms wait for the chat program's read.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_list  # noqa: E402
from program_bench import proc_figures  # noqa: E402
from settings_ui import Morvane  # noqa: E402
from test_slow_target import HistoryReader, MINE  # noqa: E402

PHRASES = ["您好，请问有什么可以帮您？", "bench phrase two"]
QUIET_MS = 150  # no further clipboard change for this long: the delivery is over


class Tail:
    """Counts a growing log's lines (all, and those starting with a prefix) without reading
    it again from the start: a thousand deliveries make long logs."""

    def __init__(self, path, prefix=""):
        self.f = open(path, "rb")
        self.prefix = prefix.encode()
        self.rest = b""
        self.lines = 0
        self.matching = 0

    def poll(self):
        data = self.rest + self.f.read()
        parts = data.split(b"\n")
        self.rest = parts.pop()
        self.lines += len(parts)
        self.matching += sum(1 for p in parts if p.startswith(self.prefix))
        return self


def deliver(chat_log, reader_log, point):
    """One click on the row under point; (ms to text, ms to last clipboard change) or None
    for what did not come within 5 s."""
    before_text, before_changes = chat_log.poll().matching, reader_log.poll().lines
    harness.xdo("mousemove", "--sync", point[0], point[1])
    start = time.monotonic()
    click = subprocess.Popen(["xdotool", "click", "1"])
    to_text = last_change = None
    seen = before_changes
    while time.monotonic() - start < 5:
        now = time.monotonic()
        if to_text is None and chat_log.poll().matching > before_text:
            to_text = now - start
        count = reader_log.poll().lines
        if count > seen:
            seen, last_change = count, now
        if to_text is not None and last_change and now - last_change > QUIET_MS / 1000:
            break
        time.sleep(0.002)
    click.wait()
    to_restore = (last_change - start) if last_change and seen > before_changes else None
    return (None if to_text is None else to_text * 1000,
            None if to_restore is None else to_restore * 1000)


def clipboard_floor(rounds):
    """Private memory of a program doing only a delivery's clipboard calls: (before, after)
    rounds of them, in KiB."""
    exe = os.path.join(harness.BUILD, "tests", "fixtures", "mv_clipboard_churn.exe")
    proc = subprocess.Popen(["wine", exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        pid = harness.own_processes("mv_clipboard_churn.exe")[-1]
        proc.stdin.write("1\n")
        proc.stdin.flush()
        proc.stdout.readline()
        before = proc_figures(pid)[2]
        proc.stdin.write("%d\n" % rounds)
        proc.stdin.flush()
        proc.stdout.readline()
        after = proc_figures(pid)[2]
    finally:
        proc.kill()
        proc.wait()
    return before, after


def summary(values):
    return "median %.0f ms, worst %.0f, best %.0f" % (statistics.median(values), max(values),
                                                       min(values))


def main():
    measured = int(os.environ.get("MV_BENCH_DELIVERIES", "100"))
    total = int(os.environ.get("MV_BENCH_MEMORY_DELIVERIES", "1000"))
    tmp = tempfile.mkdtemp(prefix="mvdeliverybench")
    harness.wine(harness.CLIP, "dump").wait(60)
    reader = HistoryReader(tmp, quiet=True)
    app = Morvane(phrases=PHRASES, ini=test_list.options(send_rule=0, keep_open=1))
    chat = harness.ChatWindow(tmp, title="MvDeliveryBench")
    try:
        chat.focus()
        harness.clip_set("13", (MINE.encode("utf-16-le") + b"\0\0").hex())
        saved = harness.clip_dump()
        bx, by = app.bar
        harness.click(bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
        x, y, w, h = harness.wait_for(test_list.list_window, 20, "the phrase list")
        row_h = test_list.ROW_HEIGHT[12]
        # Alternate the two rows: two clicks on one spot in quick succession would be a
        # double click, not two deliveries.
        points = [(x + 42, y + 2 + row_h // 2), (x + 42, y + 2 + row_h + row_h // 2)]
        time.sleep(1)
        chat_log = Tail(chat.log_path, "text hex=")
        reader_log = Tail(reader.log_path)
        pid = harness.own_processes("Morvane.exe")[-1]
        _, _, mem_start = proc_figures(pid)

        to_text, to_restore, missed = [], [], 0
        mem_marks = {}
        for i in range(total):
            t, r = deliver(chat_log, reader_log, points[i % 2])
            if i < measured:
                if t is None or r is None:
                    missed += 1
                else:
                    to_text.append(t)
                    to_restore.append(r)
            if i + 1 in (1, measured, total // 2, total):
                mem_marks[i + 1] = proc_figures(pid)[2]
        clip_back = harness.clip_dump() == saved
        received = chat_log.poll().matching
    finally:
        app.stop()
        chat.close()
        reader.close()

    print("delivery of a phrase (SendRule 0, chat window reading at once), %d deliveries"
          % measured)
    if to_text:
        print("  click to text in the chat window: " + summary(to_text))
        print("  click to clipboard restored:      " + summary(to_restore))
    print("  not complete within 5 s: %d; floor: the 40 ms wait for the chat program's read"
          % missed)
    print("private memory of Morvane.exe: after start %d KiB; after %s deliveries" % (
        mem_start, ", ".join("%d: %d KiB" % (n, kib) for n, kib in sorted(mem_marks.items()))))
    print("  texts received %d of %d; the user's clipboard back at the end: %s" % (
        received, total, "yes" if clip_back else "NO"))
    if 1 in mem_marks and total in mem_marks and total > 1:
        grown = (mem_marks[total] - mem_marks[1]) / (total - 1)
        before, after = clipboard_floor(total)
        print("  growth per delivery from the first to the last: %.1f KiB" % grown)
        print("  a program doing only a delivery's clipboard calls (mv_clipboard_churn): %d KiB"
              " after 1 round, %d KiB after %d more: %.1f KiB per round" % (
                  before, after, total, (after - before) / total))


if __name__ == "__main__":
    main()
