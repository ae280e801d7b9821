"""Delivery into a chat program that reads the clipboard late: a phrase or a picture clicked
while the chat window takes its time over Ctrl+V must arrive as itself (never the user's older
clipboard), the send key must follow the paste, and the user's clipboard must come back
afterwards, also while a clipboard-history program or a clipboard bridge reads every new
content at once."""

import os
import subprocess
import tempfile
import unittest

import harness
import test_list
import test_pictures
from settings_ui import Morvane

READER = os.path.join(harness.BUILD, "tests", "fixtures", "mv_history_reader.exe")
PHRASES = ["first", "您好，请问有什么可以帮您？"]
MINE = "my own copy 私人"
ENTER = "key down vk=13 "


def user_clipboard():
    """Puts the user's own copy (text plus a private format) on the clipboard; returns the dump
    it must be restored to."""
    harness.clip_set("13", (MINE.encode("utf-16-le") + b"\0\0").hex(), "MvUserFormat", "00ff10")
    return harness.clip_dump()


def index_of(lines, predicate, start=0):
    for i in range(start, len(lines)):
        if predicate(lines[i]):
            return i
    return -1


class HistoryReader:
    """The clipboard-history fixture and its log of what it read on each change; every_format
    makes it a clipboard bridge that reads every format of every change, markers or not."""

    def __init__(self, tmpdir, quiet=False, every_format=False, name="history"):
        self.log_path = os.path.join(tmpdir, name + ".log")
        open(self.log_path, "w").close()
        args = (["--log=" + harness.winpath(self.log_path)] + (["--quiet"] if quiet else []) +
                (["--all"] if every_format else []))
        self.proc = harness.wine(READER, *args)
        harness.wait_for(lambda: "ready" in self.lines(), 30, "the history reader to start")

    def lines(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def texts(self):
        return [bytes.fromhex(l[len("update text hex="):]).decode("utf-8")
                for l in self.lines() if l.startswith("update text hex=")]

    def close(self):
        close_readers([self])


def close_readers(readers):
    for reader in readers:
        reader.proc.terminate()
    for reader in readers:
        try:
            reader.proc.wait(5)
        except subprocess.TimeoutExpired:
            reader.proc.kill()
    for pid in harness.own_processes("mv_history_reader.exe"):
        try:
            os.kill(pid, 9)
        except OSError:
            pass


def morvane_log():
    path = os.path.join(os.path.dirname(harness.appdata()), "Local", "Morvane", "Morvane.log")
    try:
        with open(path, "rb") as f:
            return f.read().decode("gbk")
    except FileNotFoundError:
        return ""


class SlowTargetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wine's services start with the first process; not from one whose pipes we read.
        harness.wine(harness.CLIP, "dump").wait(60)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="mvslow")
        self.app = None
        self.chat = None
        self.readers = []

    def tearDown(self):
        harness.kill_morvane()
        if self.chat:
            self.chat.close()
        close_readers(self.readers)

    def open_chat(self, delay_ms):
        if self.chat:
            self.chat.close()
        self.chat = harness.ChatWindow(self.tmp, title="MvChat%d" % delay_ms, delay_ms=delay_ms)

    def focus_chat(self):
        self.chat.focus()
        harness.wait_for(lambda: [l for l in self.chat.lines() if l.startswith("focus ")][-1:]
                         == ["focus gained"], 10, "the chat window's focus")

    def start(self, loc):
        with test_list.locale(loc):
            self.app = Morvane(phrases=PHRASES, ini=test_list.options(send_rule=1))
        harness.xdo("mousemove", "--sync", 5, 5)

    def click_phrase(self, row):
        bx, by = self.app.bar
        harness.click(bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
        x, y, w, h = harness.wait_for(test_list.list_window, 20, "the phrase list")
        row_h = test_list.ROW_HEIGHT[12]
        harness.hover_and_click(x + 2 + 40, y + 2 + row * row_h + row_h // 2, x + w - 8)

    def assert_delivered(self, mark, phrase, before):
        """The chat window read exactly the phrase at its (only) paste, Enter came after that
        read, and the user's clipboard is back as it was."""
        try:
            harness.wait_for(lambda: ENTER in "\n".join(self.chat.lines()[mark:]), 10,
                             "the Enter after the paste")
        except AssertionError:
            self.fail("no Enter after the paste: %s" % self.chat.lines()[mark:])
        log = self.chat.lines()[mark:]
        paste = index_of(log, lambda l: l.startswith("key down vk=86"))
        read_end = index_of(log, lambda l: l == "clip end", paste)
        enter = index_of(log, lambda l: l.startswith(ENTER))
        self.assertGreaterEqual(paste, 0, log)
        self.assertGreater(read_end, paste, log)
        self.assertGreater(enter, read_end, "Enter came before the chat window read")
        self.assertEqual(len([l for l in log if l.startswith("key down vk=86")]), 1)
        read = log[paste:read_end]
        texts = {l.split()[1]: l.split("hex=")[1] for l in read if " hex=" in l}
        self.assertEqual(texts.get("fmt=1"), (phrase.encode("gbk") + b"\0").hex(), read)
        self.assertEqual(texts.get("fmt=13"), (phrase.encode("utf-16-le") + b"\0\0").hex(), read)
        try:
            harness.wait_for(lambda: self.chat.text().rstrip("\r\n").endswith(phrase), 10,
                             "the phrase in the chat window")
        except AssertionError:
            self.fail("the phrase did not reach the chat window: %s" % self.chat.lines()[mark:])
        try:
            harness.wait_for(lambda: harness.clip_dump() == before, 10, "the user's clipboard")
        except AssertionError:
            self.assertEqual(harness.clip_dump(), before)

    def found_clipboard_held(self, mark, before):
        """A chat window that reads at Ctrl+V and never tries a busy clipboard again found it
        held by a bridge: nothing pasted, no Enter, and the user's clipboard back."""
        harness.wait_for(lambda: any(l.startswith("clip ") for l in self.chat.lines()[mark:]),
                         10, "the chat window's read")
        if "clip locked" not in self.chat.lines()[mark:]:
            return False
        harness.wait_for(lambda: harness.clip_dump() == before, 10, "the user's clipboard")
        self.assertFalse(any(l.startswith(ENTER) for l in self.chat.lines()[mark:]))
        return True

    def test_phrase_arrives_before_enter_and_the_clipboard_comes_back(self):
        for loc in ("zh_CN.UTF-8", "en_US.UTF-8"):
            self.start(loc)
            for delay in (0, 300):
                with self.subTest(locale=loc, delay_ms=delay):
                    self.open_chat(delay)
                    self.focus_chat()
                    before = user_clipboard()
                    mark = len(self.chat.lines())
                    self.click_phrase(1)
                    self.assert_delivered(mark, PHRASES[1], before)

    def test_history_reader_does_not_count_as_the_chat_windows_read(self):
        reader = HistoryReader(self.tmp)
        self.readers.append(reader)
        self.start("zh_CN.UTF-8")
        self.open_chat(300)
        self.focus_chat()
        before = user_clipboard()
        harness.wait_for(lambda: MINE in reader.texts(), 10, "the reader to see the copy")
        seen = len(reader.texts())
        mark = len(self.chat.lines())
        self.click_phrase(1)
        self.assert_delivered(mark, PHRASES[1], before)
        # It did read along (the restore is a change it sees too), without harm.
        harness.wait_for(lambda: reader.texts()[seen:][-1:] == [MINE], 10,
                         "the reader to see the restored copy")

    def test_programs_reading_every_change_leave_the_chat_window_its_read_and_its_enter(self):
        # Bridges of remote desktops and virtual machines and cloud-clipboard tools read every
        # change at once, markers or not, so they come before the chat window's own read; the
        # chat window does not try a busy clipboard again. A bridge is known once it has read
        # a delivery: from then on Ctrl+V waits for it to leave the clipboard alone, so the
        # first delivery beside a new bridge goes to a chat window that reads late.
        self.start("zh_CN.UTF-8")
        logged = len(morvane_log())
        for count in (1, 2):
            self.readers.append(HistoryReader(self.tmp, every_format=True,
                                              name="bridge%d" % count))
            for delay in (1000, 300, 100, 0):
                self.open_chat(delay)
                self.focus_chat()
                before = user_clipboard()
                missed = 0
                for n in range(3):
                    with self.subTest(bridges=count, delay_ms=delay, delivery=n):
                        mark = len(self.chat.lines())
                        self.click_phrase(1)
                        if delay == 0 and self.found_clipboard_held(mark, before):
                            missed += 1
                            continue
                        self.assert_delivered(mark, PHRASES[1], before)
                # Ctrl+V waits for the bridges only so long (150 ms): on a machine loaded far
                # beyond its cores their reads outlast it now and then.
                self.assertLessEqual(missed, 1, "the chat window found the clipboard held")
        for reader in self.readers:
            self.assertIn(PHRASES[1], reader.texts(), "a bridge is served the phrase")
        log = morvane_log()[logged:]
        self.assertEqual(log.count("mv_history_reader.exe"), 1, log)

    def test_closing_morvane_during_a_delivery_loses_nothing(self):
        # The way Windows asks a program to end (WM_CLOSE to its windows), while the chat
        # window has not read the paste yet.
        self.start("zh_CN.UTF-8")
        self.open_chat(1000)
        self.focus_chat()
        before = user_clipboard()
        mark = len(self.chat.lines())
        self.click_phrase(1)
        harness.wait_for(lambda: any(l.startswith("key down vk=86")
                                     for l in self.chat.lines()[mark:]), 10, "the Ctrl+V")
        harness.wine_run("taskkill", "/im", "Morvane.exe")
        harness.wait_for(lambda: not harness.own_processes("Morvane.exe"), 15, "Morvane to end")
        harness.wait_for(lambda: "clip end" in self.chat.lines()[mark:], 10, "the late read")
        log = self.chat.lines()[mark:]
        read = log[index_of(log, lambda l: l.startswith("key down vk=86")):
                   index_of(log, lambda l: l == "clip end")]
        old = (MINE.encode("utf-16-le") + b"\0\0").hex()
        self.assertFalse(any(l.startswith("clip fmt=13 ") and l.endswith(old) for l in read),
                         "the user's old clipboard was pasted")
        enter = index_of(log, lambda l: l.startswith(ENTER))
        if enter >= 0:
            self.assertGreater(enter, index_of(log, lambda l: l == "clip end"), log)
        self.assertEqual(harness.clip_dump(), before, log)

    def test_picture_arrives_at_a_slow_chat_window(self):
        harness.kill_morvane()
        harness.reset_data()
        copy = test_pictures.seeded_copy(24680, "30x20", "#00FF00")
        test_pictures.seed({2: copy}, keep_open=1)
        self.open_chat(300)
        before = user_clipboard()
        harness.wine(harness.MORVANE)
        harness.wait_for(lambda: test_pictures.morvane_windows(test_pictures.BAR_W,
                                                               test_pictures.BAR_H), 30, "the bar")
        self.focus_chat()
        mark = len(self.chat.lines())
        harness.click(*test_pictures.PICTURE_BUTTON)
        harness.wait_for(lambda: test_pictures.morvane_windows(test_pictures.PANEL_W,
                                                               test_pictures.PANEL_H), 10,
                         "the picture panel")
        harness.wait_for_pixel(*test_pictures.slot_centre(2), (0, 255, 0),
                               "the green picture in slot 2", tolerance=40)
        harness.click(*test_pictures.slot_centre(2))
        harness.wait_for(lambda: "clip end" in self.chat.lines()[mark:], 10, "the paste")
        formats = test_pictures.chat_clipboard(self.chat)
        self.assertIn("HTML_Format", formats)
        self.assertIn(copy, test_pictures.html_fragment(formats["HTML_Format"]))
        self.assertEqual(test_pictures.dib_size(formats["CF_DIB"]), (30, 20))
        self.assertNotIn("MvUserFormat", formats, "the user's old clipboard was pasted")
        try:
            harness.wait_for(lambda: harness.clip_dump() == before, 10, "the user's clipboard")
        except AssertionError:
            self.assertEqual(harness.clip_dump(), before)


if __name__ == "__main__":
    unittest.main()
