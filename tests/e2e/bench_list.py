"""Figures, not tests: how long a click on a phrase takes to reach the chat window, and until
the user's clipboard is back. Run like an end-to-end test:
  WINEPREFIX=... MV_BUILD_DIR=... scripts/with-display python3 bench_list.py
"""

import statistics
import tempfile
import time

import harness
import test_list
from settings_ui import Morvane

PHRASE = "您好，请问有什么可以帮您？"


def main():
    harness.wine(harness.CLIP, "dump").wait(60)
    tmp = tempfile.mkdtemp()
    chat = harness.ChatWindow(tmp)
    app = Morvane(phrases=["a", PHRASE], ini=test_list.options(send_rule=0, keep_open=1))
    try:
        chat.focus()
        bx, by = app.bar
        harness.click(bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
        x, y, w, h = harness.wait_for(test_list.list_window, 20, "the list")
        row_y = y + 2 + 20 + 10  # row 1 at FontSize 12
        harness.xdo("mousemove", "--sync", x + 40, row_y - 2)
        harness.xdo("mousemove", "--sync", x + 40, row_y)
        time.sleep(0.3)

        def texts():
            return sum(1 for l in chat.lines() if l.startswith("text hex="))

        # A chat program that reads the clipboard more than 40 ms after Ctrl+V finds the
        # user's content back already (on a loaded machine, the fixture itself): such a
        # delivery is counted as missed.
        to_text = []
        missed = 0
        for _ in range(50):
            before = texts()
            start = time.monotonic()
            harness.xdo("click", 1)
            while texts() == before and time.monotonic() - start < 3:
                time.sleep(0.002)
            if texts() == before:
                missed += 1
            else:
                to_text.append((time.monotonic() - start) * 1000)
            time.sleep(0.6)  # past the double-click time, so that each click counts

        mine = "user copy"
        harness.clip_set("13", (mine.encode("utf-16-le") + b"\0\0").hex())
        saved = harness.clip_dump()
        to_restored = []
        for _ in range(10):
            before = texts()
            start = time.monotonic()
            harness.xdo("click", 1)
            while texts() == before and time.monotonic() - start < 3:
                time.sleep(0.002)
            while harness.clip_dump() != saved:
                pass
            to_restored.append((time.monotonic() - start) * 1000)

        print("click to text in the chat window, 50 deliveries: median %.0f ms, min %.0f, "
              "max %.0f; %d missed" % (statistics.median(to_text), min(to_text), max(to_text),
                                      missed))
        print("click to clipboard restored, 10 deliveries (polled through mv_clip, so coarse):"
              " median %.0f ms" % statistics.median(to_restored))
    finally:
        app.stop()
        chat.close()


if __name__ == "__main__":
    main()
