"""Hostile and faulty input met end to end: a damaged phrase database at start, a settings file
full of nonsense, and deliveries that run into trouble (another program holding the clipboard,
the chat window going away in the middle, a burst of clicks while deliveries nest). Morvane must
keep running with every window usable, never write less over the user's files, and give the
user's clipboard back byte for byte."""

import hashlib
import os
import random
import struct
import subprocess
import tempfile
import time
import unittest

import harness
import settings_ui
import test_list

PHRASES = ["first", "第二句 second", "长" * 600]  # the third spans three memo blocks
MINE = "my own copy 私人"
LIST_BUTTON = test_list.LIST_BUTTON
PICTURE_BUTTON = (160, 20)  # client centre of the bar's picture button
PANEL = (312, 346)
ROW_H = test_list.ROW_HEIGHT[12]
HUGE = "99999999999999999999"
DATA_START, RECORD_LENGTH, BLOCK = 188, 8, 512

# Usable options for the cases that damage the database: 12-point rows, a 400-pixel list
# that stays open after a send, paste only.
PLAIN_INI = "".join("[%s]\r\n%s=%s\r\n" % e for e in [
    ("字体大小", "字体大小", "3"), ("Mv列表宽度", "宽度", "0"), ("是否启用半悬浮", "是否启用", "1"),
    ("设置", "发送规则", "0")]).encode("gbk")


# ---- Files ----

def data_path(name):
    return os.path.join(harness.data_dir(), name)


def read_or_none(name):
    try:
        with open(data_path(name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_files(files):
    """{name: bytes or None}; None leaves the file out."""
    os.makedirs(harness.data_dir(), exist_ok=True)
    for name, content in files.items():
        if content is not None:
            with open(data_path(name), "wb") as f:
                f.write(content)


def fingerprint(name):
    content = read_or_none(name)
    return None if content is None else (len(content), hashlib.sha256(content).hexdigest())


def ini_bytes(entries):
    """[(section, key, value)] with str or bytes values, one section each, GBK, CRLF."""
    sections = {}
    for s, k, v in entries:
        sections.setdefault(s, []).append(k.encode("gbk") + b"=" +
                                          (v if isinstance(v, bytes) else v.encode("gbk")))
    return b"".join(b"[" + s.encode("gbk") + b"]\r\n" + b"\r\n".join(lines) + b"\r\n"
                    for s, lines in sections.items())


# Damage done to a sound pair (edb, edt); each returns the pair as it goes to disk.

def cut_data_file(edb, edt):
    return edb[:-4], edt  # the last record loses its memo reference


def garbage(edb, edt):
    return bytes(random.Random(5).randrange(256) for _ in range(len(edb))), edt


def newer_version(edb, edt):
    return edb[:4] + struct.pack("<i", 0x00020000) + edb[8:], edt


def other_memo_version(edb, edt):
    return edb, edt[:4] + struct.pack("<i", 0x00000100) + edt[8:]


def memo_missing(edb, edt):
    return edb, None


def data_missing(edb, edt):
    return None, edt


def cut_memo_file(edb, edt):
    return edb, edt[:-BLOCK // 2]


def chain_cycle(edb, edt):
    """The last block of phrase 3's chain leads back to its first block."""
    first = struct.unpack_from("<i", edb, DATA_START + 2 * RECORD_LENGTH + 4)[0]
    block = first
    while True:
        nxt = struct.unpack_from("<i", edt, block * BLOCK + 4)[0]
        if nxt == 0:
            break
        block = nxt
    memo = bytearray(edt)
    struct.pack_into("<i", memo, block * BLOCK + 4, first)
    return edb, bytes(memo)


# ---- Windows ----

def morvane_windows():
    """(x, y, w, h) of every visible window of Morvane."""
    return [geo for _, geo in harness.shown_windows()]


def bar():
    bars = [(x, y) for x, y, w, h in morvane_windows() if (w, h) == (180, 40)]
    return bars[0] if len(bars) == 1 else None


def bar_on_screen():
    place = bar()
    if place is None:
        return None
    x, y = place
    return place if -180 < x < 1920 and -40 < y < 1080 else None


def morvane_running():
    return bool(harness.own_processes("Morvane.exe"))


def saved_top_written(top):
    """Start-up is over once the bar's place is in Mv.ini (whatever else the file holds)."""
    content = read_or_none("Mv.ini") or b""
    return ("X坐标=%d" % top).encode("gbk") in content


def new_window(known, size=None):
    for geo in morvane_windows():
        if geo not in known and geo[2:] != (180, 40) and (size is None or geo[2:] == size):
            return geo
    return None


def user_clipboard():
    """The user's own copy: text plus a private format. Returns the dump it must come back to."""
    harness.clip_set("13", (MINE.encode("utf-16-le") + b"\0\0").hex(), "MvUserFormat", "00ff10")
    return harness.clip_dump()


def clipboard_now():
    """The clipboard's dump, or None while Morvane has it open."""
    r = harness.wine_run(harness.CLIP, "dump")
    return r.stdout.decode().splitlines() if r.returncode == 0 else None


def pasted_texts(lines):
    """The Unicode texts the chat window read at each of its pastes."""
    return [bytes.fromhex(l.split("hex=")[1]).decode("utf-16-le").rstrip("\0")
            for l in lines if l.startswith("clip fmt=13 ")]


class HostileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The first Wine process of a session starts Wine's own services; not from a process
        # whose output is read.
        harness.wine(harness.CLIP, "dump").wait(120)
        harness.kill_morvane()
        harness.reset_data()
        settings_ui.set_phrases(PHRASES)
        cls.sound = (read_or_none("Mv.edb"), read_or_none("Mv.EDT"))

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="mvhostile")
        self.chat = None
        self.holders = []
        self.procs = []

    def tearDown(self):
        harness.kill_morvane()
        for p in self.procs:
            p.wait(10)
        if self.chat:
            self.chat.close()
        for p in self.holders:
            p.kill()
            p.wait(10)

    # ---- Helpers ----

    def start(self, ini=PLAIN_INI, edb=None, edt=None):
        """Morvane on fresh data: Mv.ini, Mv.edb and Mv.EDT as given (None: absent)."""
        harness.kill_morvane()
        harness.wait_for(lambda: bar() is None, 10, "the old bar to go")
        harness.reset_data()
        write_files({"Mv.ini": ini, "Mv.edb": edb, "Mv.EDT": edt})
        self.procs.append(harness.wine(harness.MORVANE))
        self.bar = harness.wait_for(bar_on_screen, 40, "the bar on the screen")
        harness.wait_for(lambda: saved_top_written(bar()[1]), 10, "start-up")
        self.bar = bar()
        harness.xdo("mousemove", "--sync", 5, 5)

    def open_chat(self, delay_ms=0, title="MvChat"):
        self.chat = harness.ChatWindow(self.tmp, title=title, delay_ms=delay_ms)
        self.focus_chat()

    def focus_chat(self):
        self.chat.focus()
        harness.wait_for(lambda: [l for l in self.chat.lines() if l.startswith("focus ")][-1:]
                         == ["focus gained"], 10, "the chat window's focus")

    def open_list(self):
        """Clicks the bar's list button; the list window that appears, (x, y, w, h)."""
        known = morvane_windows()
        bx, by = self.bar
        harness.click(bx + LIST_BUTTON[0], by + LIST_BUTTON[1])
        return harness.wait_for(lambda: new_window(known), 20, "the phrase list")

    def shown_list(self):
        """The 400-pixel list of the plain options, opened unless it is shown already."""
        return test_list.list_window() or self.open_list()

    def click_row(self, geo, row, clicks=1, delay_ms=0, known_rows=True):
        """Points at a row of the list the way a hand does (the list selects the row under the
        mouse), then clicks."""
        x, y, w, h = geo
        px, py = max(x, 0) + 2 + 40, y + 2 + row * ROW_H + min(ROW_H // 2, 6)
        harness.hover_and_click(px, py, min(x + w, 1920) - 8 if known_rows else None, clicks,
                                delay_ms)

    def assert_phrase_arrives(self, mark, *phrases):
        """The chat window's next paste read one of the phrases (the clicked one), and its text
        changed with it. (The caret may sit anywhere in the text, so the text itself tells
        little.)"""
        def arrived():
            log = self.chat.lines()[mark:]
            ends = [i for i, l in enumerate(log) if l == "clip end"]
            return (ends and set(pasted_texts(log)) & set(phrases) and
                    any(l.startswith("text hex=") for l in log[ends[0]:]))
        try:
            harness.wait_for(arrived, 15, "the phrase in the chat window")
        except AssertionError as e:
            self.fail("%s; the chat window logged %s; Morvane's windows %s" %
                      (e, self.chat.lines()[mark:][-12:], morvane_windows()))

    def assert_clipboard(self, before, timeout=15):
        try:
            harness.wait_for(lambda: clipboard_now() == before, timeout,
                             "the user's clipboard back")
        except AssertionError:
            self.assertEqual(clipboard_now(), before)

    def hold_clipboard(self, ms, when_gone=None):
        """Another program keeps the clipboard open for ms: at once (returns once it has it),
        or from when the format when_gone leaves the clipboard (returns once it waits)."""
        holder = subprocess.Popen(["wine", harness.CLIP, "hold", str(ms)] +
                                  (["--when-gone", when_gone] if when_gone else []),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.holders.append(holder)
        self.assertEqual(holder.stdout.readline().strip(),
                         b"waiting" if when_gone else b"held")
        return holder

    def end_hold(self, holder):
        holder.wait(30)
        holder.stdout.close()
        self.holders.remove(holder)

    # ---- A damaged phrase database ----

    def test_damaged_database_is_shown_as_far_as_it_reads_and_never_written(self):
        cases = [  # (damage, phrases the list and the settings window show)
            (cut_data_file, PHRASES[:2]),  # the cut record is left out
            (garbage, []),
            (newer_version, []),
            (other_memo_version, []),
            (memo_missing, []),
            (data_missing, []),
            (cut_memo_file, PHRASES),  # the cut chain gives what it holds
            (chain_cycle, PHRASES),
        ]
        self.open_chat()
        for damage, shown in cases:
            with self.subTest(damage=damage.__name__):
                edb, edt = damage(*self.sound)
                self.start(edb=edb, edt=edt)
                before = {n: fingerprint(n) for n in ("Mv.edb", "Mv.EDT")}
                self.focus_chat()
                mark = len(self.chat.lines())
                geo = self.open_list()
                # A click on the first row, or on the empty list.
                if shown:
                    self.click_row(geo, 0)
                else:
                    harness.click(geo[0] + 42, geo[1] + 2)
                self.assertEqual({n: fingerprint(n) for n in ("Mv.edb", "Mv.EDT")}, before,
                                 "the files changed when the list showed them")
                self.assertEqual(geo[3], len(shown) * ROW_H + 4, "rows shown")
                if shown:
                    self.assert_phrase_arrives(mark, shown[0])
                ctls = self.open_settings()
                # The settings window came after the click had been handled: a paste it made
                # would be in the log by now.
                pastes = [l for l in self.chat.lines()[mark:] if l.startswith("key down vk=86")]
                self.assertEqual(len(pastes), len(shown[:1]), "pastes")
                self.assertEqual(ctls[settings_ui.NUMBER]["items"],
                                 [(str(i), i) for i in range(1, len(shown) + 1)])
                self.assertEqual(ctls[settings_ui.EDITOR]["text"], shown[0] if shown else "")
                # The settings window's quit button ends the program.
                settings_ui.click_control(settings_ui.QUIT, ctls)
                harness.wait_for(lambda: not morvane_running(), 15, "Morvane to end")
                self.assertEqual({n: fingerprint(n) for n in ("Mv.edb", "Mv.EDT")}, before)
                self.assertEqual((read_or_none("Mv.edb"), read_or_none("Mv.EDT")), (edb, edt))

    def open_settings(self):
        bx, by = self.bar
        harness.click(bx + 60, by + 20, 3)
        return harness.wait_for(settings_ui.controls, 20, "the settings window")

    # ---- A settings file full of nonsense ----

    def test_absurd_settings_leave_every_window_usable(self):
        positions = [("窗口位置", "X坐标"), ("窗口位置", "Y坐标")]
        options = [("设置", "发送规则"), ("字体大小", "字体大小"), ("Mv列表宽度", "宽度"),
                   ("是否启用半悬浮", "是否启用"), ("是否启用F4快捷键", "是否启用")]
        noise = random.Random(11)
        cases = [
            ("huge numbers", ini_bytes([(s, k, HUGE) for s, k in positions + options])),
            ("negative sizes and places", ini_bytes([
                ("窗口位置", "X坐标", "-5000"), ("窗口位置", "Y坐标", "-5000"),
                ("设置", "发送规则", "-1"), ("字体大小", "字体大小", "-9"),
                ("Mv列表宽度", "宽度", "-3"), ("是否启用半悬浮", "是否启用", "-1")])),
            ("zero widths and font", ini_bytes([
                ("字体大小", "字体大小", "-3"), ("Mv列表宽度", "宽度", "-8"),
                ("窗口位置", "X坐标", "0"), ("窗口位置", "Y坐标", "0")])),
            ("10 KB lines", b"x" * 10240 + b"\r\n" + ini_bytes([
                ("字体大小", "字体大小", "9" * 10240), ("Mv列表宽度", "宽度", "-" + "7" * 10240),
                ("窗口位置", "X坐标", " " * 10240 + "300")])),
            ("bytes that are no GBK", ini_bytes([
                ("窗口位置", "X坐标", b"\x80\xff"), ("窗口位置", "Y坐标", b"\x81"),
                ("字体大小", "字体大小", b"\xfe\xff3"), ("Mv列表宽度", "宽度", b"\x81\x7f"),
                ("是否启用F4快捷键", "是否启用", b"\xc6\xf4")]) + b"[\x81]\r\n\xff=\x80\r\n"),
            ("empty file", b""),
            ("binary file", bytes(noise.randrange(256) for _ in range(4096))),
        ]
        db = dict(zip(("edb", "edt"), self.sound))
        self.open_chat()
        for name, ini in cases:
            with self.subTest(ini=name):
                self.start(ini=ini, **db)
                self.focus_chat()
                mark = len(self.chat.lines())
                geo = self.open_list()
                self.assertGreaterEqual(geo[2], 100, "list width")
                # Rows of a font size no font can be made for have no height known outside;
                # whichever row lies under the mouse must arrive.
                self.click_row(geo, 0, known_rows=False)
                self.assert_phrase_arrives(mark, *PHRASES)
                # The picture panel, in place of the list.
                known = morvane_windows()
                bx, by = self.bar
                harness.click(bx + PICTURE_BUTTON[0], by + PICTURE_BUTTON[1])
                harness.wait_for(lambda: new_window(known, PANEL), 15, "the picture panel")
                ctls = self.open_settings()
                self.assertEqual(len(ctls[settings_ui.NUMBER]["items"]), len(PHRASES))
                settings_ui.close_settings()
                harness.wait_for(lambda: settings_ui.controls() is None, 10,
                                 "the settings window to close")
                self.assertTrue(morvane_running())
                self.assertEqual(bar(), self.bar)

    # ---- Delivery in trouble ----

    def test_clipboard_held_by_another_program_loses_nothing(self):
        self.start(edb=self.sound[0], edt=self.sound[1])
        # Reading 300 ms after Ctrl+V, the chat window reads only once the holder has it.
        self.open_chat(300)
        for when in ("before the click", "from the copy on"):
            with self.subTest(hold=when):
                self.focus_chat()
                before = user_clipboard()
                first_mark = mark = len(self.chat.lines())
                geo = self.shown_list()
                if when == "before the click":
                    # Morvane cannot save the user's copy: the click does nothing (the click
                    # after the hold shows that it did nothing, not that it came late).
                    holder = self.hold_clipboard(3000)
                    self.click_row(geo, 1)
                else:
                    # Taken as soon as Morvane's copy has replaced the user's: the chat window's
                    # paste and Morvane's restore both meet the held clipboard.
                    holder = self.hold_clipboard(5000, when_gone="MvUserFormat")
                    self.click_row(geo, 1)
                    self.assertEqual(holder.stdout.readline().strip(), b"held")
                    harness.wait_for(lambda: "clip locked" in self.chat.lines()[mark:], 10,
                                     "the chat window's paste to meet the held clipboard")
                self.end_hold(holder)
                self.assert_clipboard(before)
                self.assertNotIn(MINE, pasted_texts(self.chat.lines()[mark:]),
                                 "the user's own copy was pasted")
                self.assertTrue(morvane_running())
                # Morvane goes on working.
                mark = len(self.chat.lines())
                self.click_row(geo, 0)
                self.assert_phrase_arrives(mark, PHRASES[0])
                self.assert_clipboard(before)
                if when == "before the click":
                    self.assertEqual(pasted_texts(self.chat.lines()[first_mark:]), [PHRASES[0]])

    def test_chat_window_going_away_mid_delivery(self):
        self.start(edb=self.sound[0], edt=self.sound[1])
        for how in ("closed", "killed"):
            with self.subTest(chat_window=how):
                self.open_chat(4000, title="MvChatGone")
                before = user_clipboard()
                mark = len(self.chat.lines())
                self.click_row(self.shown_list(), 1)
                harness.wait_for(lambda: any(l.startswith("key down vk=86")
                                             for l in self.chat.lines()[mark:]), 10,
                                 "the Ctrl+V")
                if how == "closed":
                    # The way Windows asks a program to end: WM_CLOSE to its windows.
                    harness.wine_run("taskkill", "/im", "mv_chat_window.exe")
                else:
                    self.chat.proc.kill()
                    for pid in harness.own_processes("mv_chat_window.exe"):
                        os.kill(pid, 9)
                harness.wait_for(lambda: not harness.own_processes("mv_chat_window.exe"), 10,
                                 "the chat window to end")
                self.assertFalse([l for l in self.chat.lines()[mark:] if l.startswith("clip ")],
                                 "the chat window read before it went away")
                self.chat = None
                self.assert_clipboard(before)
                self.assertTrue(morvane_running())
                # Morvane still answers: into a new chat window.
                self.open_chat(title="MvChatNext")
                mark = len(self.chat.lines())
                self.click_row(self.shown_list(), 0)
                self.assert_phrase_arrives(mark, PHRASES[0])
                self.assert_clipboard(before)
                self.chat.close()
                self.chat = None

    def test_burst_of_clicks_while_deliveries_nest(self):
        self.start(edb=self.sound[0], edt=self.sound[1])
        self.open_chat()
        before = user_clipboard()
        mark = len(self.chat.lines())
        geo = self.open_list()
        self.click_row(geo, 0, clicks=200, delay_ms=8)
        self.assert_phrase_arrives(mark, PHRASES[0])
        # The clicks queued up are worked through: the chat window hears nothing more.
        seen = {"n": -1, "since": time.monotonic()}

        def quiet():
            n = len(self.chat.lines())
            if n != seen["n"]:
                seen["n"], seen["since"] = n, time.monotonic()
            return time.monotonic() - seen["since"] > 2
        harness.wait_for(quiet, 120, "the deliveries to end")
        self.assert_clipboard(before, timeout=60)
        self.assertTrue(morvane_running(), "Morvane ended")
        log = self.chat.lines()[mark:]
        pasted = pasted_texts(log)
        self.assertGreater(len(pasted), 1)
        self.assertEqual(set(pasted), {PHRASES[0]}, "something else was pasted")
        # Still answering afterwards, and the only paste after the quiet is this click's.
        mark = len(self.chat.lines())
        self.click_row(geo, 1)
        self.assert_phrase_arrives(mark, PHRASES[1])
        self.assert_clipboard(before)
        self.assertEqual(pasted_texts(self.chat.lines()[mark:]), [PHRASES[1]])


if __name__ == "__main__":
    unittest.main()
