"""The phrase list popup as a user meets it: opened from the bar or F4, a click on a row types
the phrase into the chat window (and sends it by the send rule) while the user's clipboard
comes back afterwards, hover selection, the context menu's row commands, and the stripes."""

import contextlib
import os
import tempfile
import unittest

import harness
import settings_ui
from settings_ui import Morvane

LIST_BUTTON = (8 + 118 // 2, 4 + 32 // 2)  # client centre of 超级按钮_列表 in the 180x40 bar
ROW_HEIGHT = {6: 12, 8: 15, 10: 17, 12: 20, 14: 23, 16: 25, 18: 28, 20: 31}
CREAM, ORANGE, WHITE = (254, 238, 233), (241, 89, 42), (255, 255, 255)
SELECTED = harness.SELECTED_ROW
LIST_WIDTH = 400  # 宽度 0: ListWidthStep 1


def options(send_rule=0, keep_open=0, font_item=3):
    """Mv.ini entries; font item n gives FontSize 2n + 6."""
    return [("设置", "发送规则", str(send_rule)),
            ("字体大小", "字体大小", str(font_item)),
            ("Mv列表宽度", "宽度", "0"),
            ("是否启用半悬浮", "是否启用", str(keep_open))]


def tile_colour(h, line):
    line %= 2 * h
    if line < h:
        return CREAM
    if line == h or line == 2 * h - 1:
        return ORANGE
    return WHITE


def column(png, x, y, n):
    """The colours of n pixels going down from (x, y) in a screenshot."""
    out = harness.subprocess.run(["convert", png, "-crop", "1x%d+%d+%d" % (n, x, y), "+repage",
                                  "-depth", "8", "txt:-"],
                                 capture_output=True, text=True, check=True).stdout
    colours = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        colours.append(tuple(int(float(v)) for v in rgb))
    return colours


def list_window():
    """(x, y, w, h) of the visible phrase list, or None."""
    for _, geo in harness.shown_windows():
        if geo[2] == LIST_WIDTH:
            return geo
    return None


def other_windows(known):
    return [geo for _, geo in harness.shown_windows()
            if geo[2] not in (LIST_WIDTH, settings_ui.BAR_W) and geo not in known]


@contextlib.contextmanager
def locale(name):
    old = os.environ.get("LC_ALL")
    os.environ["LC_ALL"] = name
    try:
        yield
    finally:
        if old is None:
            del os.environ["LC_ALL"]
        else:
            os.environ["LC_ALL"] = old


class ListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The first Wine process of a session starts Wine's own services, which keep the
        # output pipes they inherit open; start them from a process without pipes, so the
        # helpers that read a tool's output do not wait for them.
        harness.wine(harness.CLIP, "dump").wait(60)

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.chat = None
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.stop()
        if self.chat:
            self.chat.close()

    def start(self, phrases, font_item=3, **kw):
        if self.app:
            self.app.stop()
        self.app = Morvane(phrases=phrases, ini=options(font_item=font_item, **kw))
        self.h = ROW_HEIGHT[2 * font_item + 6]
        harness.xdo("mousemove", "--sync", 5, 5)

    def open_chat(self):
        self.chat = harness.ChatWindow(self.tmp)
        self.chat.focus()
        harness.wait_for(self.chat_has_focus, 10, "chat focus")

    def chat_has_focus(self):
        focus = [l for l in self.chat.lines() if l.startswith("focus ")]
        return bool(focus) and focus[-1] == "focus gained"

    def click_list_button(self):
        bx, by = self.app.bar
        harness.click(bx + LIST_BUTTON[0], by + LIST_BUTTON[1])

    def open_list(self):
        self.click_list_button()
        return harness.wait_for(list_window, 20, "the phrase list")

    def hover(self, row):
        """Points at a row and waits until the list shows it selected."""
        x, y, w, h = list_window()
        px, py = x + 2 + 40, y + 2 + row * self.h + self.h // 2
        harness.hover_row(px, py, x + w - 8)
        return px, py

    def typed_since(self, mark):
        """What the chat window's text gained since log line `mark`, send keys left out."""
        texts = [l for l in self.chat.lines()[:mark] if l.startswith("text hex=")]
        old = bytes.fromhex(texts[-1][9:]).decode("utf-8") if texts else ""
        now = self.chat.text()
        return now[len(old):].rstrip("\r\n") if now.startswith(old) else now

    def assert_chat_active(self):
        self.assertTrue(self.chat_has_focus(), "the chat window lost focus")

    # ---- Delivery ----

    def test_click_types_the_phrase_sends_it_and_gives_the_clipboard_back(self):
        phrases = ["第一句", "second", "您好，请问有什么可以帮您？"]
        cases = [  # (locale, SendRule, KeepOpen, Enter events wanted)
            ("zh_CN.UTF-8", 1, 0, ["key down vk=13 ctrl=0 shift=0"]),
            ("zh_CN.UTF-8", 2, 1, ["key down vk=13 ctrl=1 shift=0"]),
            ("en_US.UTF-8", 0, 0, []),
            ("en_US.UTF-8", 7, 1, []),
        ]
        self.open_chat()
        for loc, rule, keep, enters in cases:
            with self.subTest(locale=loc, send_rule=rule, keep_open=keep):
                with locale(loc):
                    self.start(phrases, send_rule=rule, keep_open=keep)
                self.chat.focus()
                mine = "my own copy 私人"
                harness.clip_set("13", (mine.encode("utf-16-le") + b"\0\0").hex(),
                                 "MvUserFormat", "00ff10")
                before = harness.clip_dump()
                mark = len(self.chat.lines())
                self.open_list()
                self.assert_chat_active()
                px, py = self.hover(2)
                harness.xdo("click", 1)
                harness.wait_for(lambda: self.typed_since(mark).endswith(phrases[2]), 10,
                                 "the phrase in the chat window")
                log = self.chat.lines()[mark:]
                text_blocks = [l for l in log if l.startswith("clip fmt=1 ")]
                self.assertEqual(text_blocks[-1].split("hex=")[1],
                                 (phrases[2].encode("gbk") + b"\0").hex())
                try:
                    harness.wait_for(lambda: harness.clip_dump() == before, 10,
                                     "the user's clipboard back")
                except AssertionError:
                    self.assertEqual(harness.clip_dump(), before)
                # Enter follows the target's read of the phrase, so it may reach the log
                # after the text; the restore comes after it.
                def enter_lines():
                    return [l for l in self.chat.lines()[mark:]
                            if l.startswith("key down vk=13")]
                if enters:
                    harness.wait_for(lambda: enter_lines(), 10, "the send key")
                self.assertEqual(enter_lines(), enters)
                self.assert_chat_active()
                if keep:
                    self.assertIsNotNone(list_window())
                else:
                    harness.wait_for(lambda: list_window() is None, 5, "the list to hide")

    def test_click_below_the_last_row_sends_nothing(self):
        # FontSize 22 has no row height: the list keeps its design height of 46 pixels, and
        # one row leaves empty list below it.
        self.open_chat()
        self.app = Morvane(phrases=["only"], ini=options(font_item=8))
        self.chat.focus()
        mark = len(self.chat.lines())
        x, y, w, h = self.open_list()
        self.assertEqual(h, 50)
        harness.xdo("mousemove", "--sync", x + 50, y + h - 6)
        harness.xdo("mousemove", "--sync", x + 52, y + h - 5)
        harness.xdo("click", 1)
        # Then a click on the row: the list handles clicks in order, so once this phrase has
        # arrived the first click has had its effect, and only this one may have pasted.
        harness.hover_and_click(x + 50, y + 2 + 6, x + w - 8)
        harness.wait_for(lambda: self.typed_since(mark).endswith("only"), 10, "the phrase")
        self.assertEqual(self.typed_since(mark), "only")
        # Key downs only: the key up of the last paste may come in after the text.
        pastes = [l for l in self.chat.lines()[mark:] if l.startswith("key down vk=86")]
        self.assertEqual(len(pastes), 1)

    def test_double_click_sends_the_phrase_once(self):
        self.open_chat()
        self.app = Morvane(phrases=["a", "twice?"], ini=options(keep_open=1))
        self.h = ROW_HEIGHT[12]
        self.chat.focus()
        mark = len(self.chat.lines())
        self.open_list()
        self.hover(1)
        harness.xdo("click", "--repeat", 2, "--delay", 80, 1)
        harness.wait_for(lambda: self.typed_since(mark).endswith("twice?"), 10, "the phrase")
        # A single click after it: once its phrase has arrived, a second paste of the double
        # click would have arrived too.
        self.hover(0)
        harness.xdo("click", 1)
        harness.wait_for(lambda: self.typed_since(mark).endswith("a"), 10, "the next phrase")
        self.assertEqual(self.typed_since(mark), "twice?a")
        pastes = [l for l in self.chat.lines()[mark:] if l.startswith("key down vk=86")]
        self.assertEqual(len(pastes), 2)

    # ---- Opening ----

    def test_list_button_and_f4_toggle_the_list_without_taking_focus(self):
        self.open_chat()
        self.start(["a", "b", "c"])
        self.chat.focus()
        x, y, w, h = self.open_list()
        self.assertEqual(h, 3 * self.h + 4)
        bx, by = self.app.bar
        self.assertEqual((x, y + h), (bx, by))  # above the bar, its bottom on the bar's top
        self.assert_chat_active()
        self.click_list_button()
        harness.wait_for(lambda: list_window() is None, 10, "the list to hide")
        harness.xdo("key", "F4")
        harness.wait_for(list_window, 10, "F4 to show the list")
        harness.xdo("key", "F4")
        harness.wait_for(lambda: list_window() is None, 10, "F4 to hide the list")
        self.assert_chat_active()

    # ---- Hover ----

    def test_hover_selects_the_row_under_the_mouse(self):
        self.open_chat()
        self.start(["a", "b", "c"])
        self.chat.focus()
        x, y, w, h = self.open_list()
        right = x + w - 8

        def row_colours(path):
            return [harness.pixel(path, right, y + 2 + r * self.h + self.h // 2)
                    for r in range(3)]

        for row in (1, 2, 0):
            with self.subTest(row=row):
                self.hover(row)
                shot = harness.screenshot(os.path.join(self.tmp, "hover%d.png" % row))
                colours = row_colours(shot)
                self.assertEqual(colours[row], SELECTED)
                for other in set(range(3)) - {row}:
                    self.assertNotEqual(colours[other], SELECTED)
        # From the list onto the bar: the list lets go of the row.
        bx, by = self.app.bar
        harness.xdo("mousemove", "--sync", bx + 20, by + 20)
        harness.xdo("mousemove", "--sync", bx + 30, by + 20)
        harness.wait_for(lambda: SELECTED not in row_colours(harness.screenshot(
            os.path.join(self.tmp, "left.png"))), 10, "the list to let go of the row")
        self.assert_chat_active()

    # ---- Context menu ----

    def choose(self, row, item):
        """Right click on a row, then the menu item (0 向上, 1 向下, 2 修改, 3 删除)."""
        known = other_windows([])
        self.hover(row)
        harness.xdo("click", 3)
        menu = harness.wait_for(lambda: other_windows(known), 10, "the menu")[0]
        mx, my, mw, mh = menu
        item_h = (mh - 6) / 4
        iy = int(my + 3 + item_h * (item + 0.5))
        # The item is clicked once the menu shows it highlighted (its edge changes colour).
        edge = (mx + 6, iy)
        plain = harness.screen_pixels([edge])[0]
        harness.xdo("mousemove", "--sync", mx + mw // 2, iy)
        harness.wait_for(lambda: harness.screen_pixels([edge])[0] != plain, 10,
                         "the menu item under the mouse to be highlighted")
        harness.xdo("click", 1)
        harness.wait_for(lambda: menu not in other_windows(known), 10, "the menu to close")

    def test_menu_moves_and_deletes_phrases(self):
        self.open_chat()
        self.start(["one", "two", "three"])
        self.chat.focus()
        self.open_list()
        steps = [  # (row, item, phrases afterwards)
            (0, 1, ["two", "one", "three"]),
            (0, 0, ["two", "one", "three"]),
            (2, 0, ["two", "three", "one"]),
            (2, 1, ["two", "three", "one"]),
            (1, 3, ["two", "one"]),
        ]
        for row, item, want in steps:
            with self.subTest(row=row, item=item):
                self.choose(row, item)
                harness.wait_for(lambda: settings_ui.stored_phrases() == want, 10,
                                 "the store to change")
                self.assert_chat_active()
        x, y, w, h = list_window()
        self.assertEqual(h, 2 * self.h + 4)  # the window shrank with the delete

    def test_modify_opens_the_settings_on_that_phrase_and_hides_the_list(self):
        self.open_chat()
        self.start(["one", "第二句", "three"])
        self.chat.focus()
        self.open_list()
        self.choose(1, 2)
        ctls = harness.wait_for(settings_ui.controls, 20, "the settings window")
        self.assertEqual(ctls[settings_ui.NUMBER]["sel"], 1)
        self.assertEqual(ctls[settings_ui.EDITOR]["text"], "第二句")
        self.assertIsNone(list_window())

    # ---- Stripes ----

    def test_stripes_line_up_with_the_rows(self):
        for font_item in (1, 4, 7):
            with self.subTest(font_size=2 * font_item + 6):
                self.start(["a", "b", "c", "d"], font_item=font_item)
                x, y, w, h = self.open_list()
                self.assertEqual(h, 4 * self.h + 4)
                shot = harness.screenshot(os.path.join(self.tmp, "tile%d.png" % font_item))
                got = column(shot, x + w - 8, y + 2, 4 * self.h)
                want = [tile_colour(self.h, line) for line in range(4 * self.h)]
                self.assertEqual(got, want)
                self.assertEqual(harness.pixel(shot, x, y), ORANGE)  # the frame


    # ---- Characters outside GBK ----

    def test_an_emoji_phrase_added_in_the_settings_is_shown_sent_and_found(self):
        emoji = "好评返现🎁 gift 😊"
        question = "好评返现? gift ?"  # what GBK alone makes of it, and CF_TEXT still carries
        self.open_chat()
        self.start([question, "第二句"])
        # Pasted: xdotool types no character beyond the Basic Multilingual Plane into Wine.
        harness.clip_set("13", (emoji.encode("utf-16-le") + b"\0\0").hex())
        self.app.open_settings()
        settings_ui.click_control(settings_ui.EDITOR)
        for key in ("ctrl+End", "shift+ctrl+Home", "Delete", "ctrl+v"):
            harness.xdo("key", key)
        harness.wait_for(lambda: settings_ui.controls()[settings_ui.EDITOR]["text"] == emoji, 10,
                         "the pasted phrase")
        self.assertEqual(settings_ui.click_and_answer(settings_ui.ADD)["text"], "添加成功！")
        settings_ui.close_settings()
        self.app.wait_closed()
        self.assertEqual(settings_ui.stored_phrases(), [question, "第二句", emoji])

        # Row 3 lies on row 1's stripe: were its emoji drawn as question marks, only the
        # number's digit would tell the two rows apart.
        self.chat.focus()
        harness.wait_for(self.chat_has_focus, 10, "chat focus")
        x, y, w, h = self.open_list()
        shot = harness.screenshot(os.path.join(self.tmp, "emoji.png"))
        first, third = (row_pixels(shot, x + 2, y + 2 + row * self.h, w - 4, self.h)
                        for row in (0, 2))
        differ = [c for c in range(w - 4) if first[c] != third[c]]
        self.assertTrue(differ and differ[-1] - differ[0] > 12, differ)

        mine = "my own copy 私人"
        harness.clip_set("13", (mine.encode("utf-16-le") + b"\0\0").hex())
        before = harness.clip_dump()
        mark = len(self.chat.lines())
        self.hover(2)
        harness.xdo("click", 1)
        harness.wait_for(lambda: self.typed_since(mark) == emoji, 10, "the phrase in the chat")
        text_blocks = [l for l in self.chat.lines()[mark:] if l.startswith("clip fmt=1 ")]
        self.assertEqual(text_blocks[-1].split("hex=")[1],
                         (question.encode("gbk") + b"\0").hex())
        harness.wait_for(lambda: harness.clip_dump() == before, 10, "the user's clipboard back")

        # Found by the word beside the emoji: rows 1 and 3, not row 2.
        self.open_list()
        harness.xdo("key", "g")
        harness.wait_for(lambda: searched() == ("g", 2), 20, "two rows for g")
        harness.xdo("type", "--delay", "20", "ift")
        harness.wait_for(lambda: searched() == ("gift", 2), 20, "two rows for gift")


def row_pixels(png, x, y, w, h):
    """The columns of a rectangle of a screenshot, each as its bytes top to bottom."""
    raw = harness.subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                                  "+repage", "-depth", "8", "rgb:-"],
                                 capture_output=True, check=True).stdout
    return [b"".join(raw[(r * w + c) * 3:(r * w + c) * 3 + 3] for r in range(h))
            for c in range(w)]


def searched():
    """(search box text, rows) of the visible phrase list with a search, or None."""
    for line in settings_ui.probe("lists").splitlines():
        f = settings_ui._fields(line) if line.startswith("list ") else {}
        if f.get("box", "none") != "none":
            return settings_ui.unhex(f["box"]), int(f["rows"])
    return None


if __name__ == "__main__":
    unittest.main()
