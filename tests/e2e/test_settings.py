"""The settings window 窗口_设置: opening it, the phrase editing, every option, the about box
and quitting, as a user meets them."""

import os
import shutil
import stat
import tempfile
import unittest

import harness
import subprocess

from settings_ui import (ABOUT, ADD, BACKUP, CTRL, DELETE, EDITOR, ENTER, F4, FONT, FRAME,
                         KEEP_OPEN, MODIFY, MORE, NUMBER, NUMBER_CAPTION, QUIT, RESTORE, TITLE,
                         WIDTH, Morvane, answer_box, choose_item, click_and_answer, click_control,
                         close_settings, controls, dialogs, ini_values, replace_editor_text,
                         set_phrases, stored_phrases, warm_up)

THREE = ["第一句 one", "第二句 two", "第三句 three"]

# Design place and size (client coordinates) and text of every visible control.
LAYOUT = [
    (NUMBER_CAPTION, 12, 10, 40, 24, "序号："),
    (NUMBER, 55, 10, 68, 24, None),
    (MORE, 206, 10, 70, 24, "更多选项"),
    (ADD, 283, 10, 57, 24, "添 加"),
    (MODIFY, 350, 10, 57, 24, "修 改"),
    (DELETE, 418, 10, 57, 24, "删 除 "),
    (EDITOR, 10, 43, 483, 333, None),
    (FRAME, 496, 0, 184, 328, None),
    (FONT, 564, 18, 46, 24, None),
    (WIDTH, 564, 54, 68, 24, None),
    (ENTER, 564, 106, 85, 16, "Enrer键"),
    (CTRL, 564, 132, 101, 21, "Ctrl+Enter键"),
    (KEEP_OPEN, 564, 178, 93, 16, "列表常驻"),
    (F4, 564, 206, 100, 16, "弹出列表（F4)"),
    (BACKUP, 563, 246, 45, 24, "备份"),
    (RESTORE, 613, 246, 45, 24, "还原"),
    (ABOUT, 562, 282, 96, 24, "关于"),
    (QUIT, 521, 333, 134, 36, "退出程序"),
]


def frame_lines():
    rule = "|" + "-" * 27 + "|"
    blank = "|" + " " * 27 + "|"
    lines = [blank] * 27
    for n in (1, 8, 14, 20, 27):
        lines[n - 1] = rule
    for n, caption in ((3, "字体大小："), (6, "列表宽度："), (10, "自动发送："), (16, "快捷列表："),
                       (22, "软件功能：")):
        lines[n - 1] = "| " + caption + " " * 16 + "|"
    return lines


def numbers(ctls):
    return ctls[NUMBER]["items"], ctls[NUMBER]["sel"]


def expected_items(n):
    return [(str(i), i) for i in range(1, n + 1)]


def setUpModule():
    warm_up()


def darkest(png, x, y, w, h):
    """The lowest grey level (0..255) in a rectangle of a screenshot."""
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-colorspace",
                          "Gray", "-format", "%[fx:int(255*minima)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return int(out.strip())


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.stop()
        data = harness.data_dir()
        if os.path.isdir(data):
            os.chmod(data, stat.S_IRWXU)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, **kw):
        self.app = Morvane(**kw)
        return self.app

    def assertBox(self, box, text, caption, icon=False):
        self.assertEqual((box["text"], box["title"], box["owner"], box["icon"]),
                         (text, caption, TITLE, icon))

    # ---- opening ----

    def test_opening_with_three_phrases(self):
        self.start(phrases=THREE).open_settings()
        ctls = harness.wait_for(lambda: (lambda c: c if c[EDITOR]["focus"] else None)(controls()),
                                10, "the focus in the editor")
        w = ctls["window"]
        self.assertEqual((w["w"], w["h"], w["topmost"], w["owner"]), (684, 414, 1, 0))
        self.assertEqual(numbers(ctls), (expected_items(3), 0))
        self.assertEqual(ctls[EDITOR]["text"], THREE[0])
        for tag, x, y, width, height, text in LAYOUT:
            with self.subTest(tag=tag):
                c = ctls[tag]
                self.assertEqual((c["x"], c["y"], c["w"], c["h"]), (x, y, width, height))
                self.assertTrue(c["visible"] and c["enabled"])
                if text is not None:
                    self.assertEqual(c["text"], text)
        self.assertEqual(ctls[FRAME]["text"].split("\r\n"), frame_lines())
        self.assertTrue(all(len(l.encode("gbk")) == 29 for l in frame_lines()))
        self.assertEqual(ctls[FONT]["items"], [(str(v), v) for v in range(6, 21, 2)])
        self.assertEqual(ctls[WIDTH]["items"], [("%dpx" % (350 + 10 * i), i) for i in range(1, 36)])
        # First start's program state: FontSize 14, ListWidthStep 9, F4 registered.
        self.assertEqual((ctls[FONT]["sel"], ctls[WIDTH]["sel"]), (4, 8))
        self.assertEqual([ctls[t]["check"] for t in (ENTER, CTRL, KEEP_OPEN, F4)], [0, 0, 0, 1])

    def test_missing_database_is_created_empty_and_add_works(self):
        self.start(ini=[("设置", "发送规则", "0")])
        self.assertFalse(os.path.exists(os.path.join(harness.data_dir(), "Mv.edb")))
        ctls = self.app.open_settings()
        self.assertEqual(numbers(ctls), ([], -1))
        self.assertEqual(ctls[EDITOR]["text"], "")
        self.assertTrue(ctls[ADD]["enabled"])
        self.assertEqual(stored_phrases(), [])
        replace_editor_text("hello world")
        box = click_and_answer(ADD)
        self.assertBox(box, "添加成功！", "【添加】")
        ctls = controls()
        self.assertEqual(numbers(ctls), (expected_items(1), 0))
        self.assertEqual(ctls[EDITOR]["text"], "hello world")
        self.assertTrue(ctls[EDITOR]["focus"])
        self.assertEqual(stored_phrases(), ["hello world"])

    def test_database_that_cannot_be_created_disables_add(self):
        self.start(ini=[("设置", "发送规则", "0")])
        # A folder where the memo file belongs: the database cannot be written.
        os.makedirs(os.path.join(harness.data_dir(), "Mv.EDT"))
        ctls = self.app.open_settings()
        self.assertFalse(ctls[ADD]["enabled"])
        self.assertEqual(numbers(ctls), ([], -1))
        # 修改 and 删除 find nothing selected: no message, nothing written.
        for tag in (MODIFY, DELETE):
            click_and_answer(tag, expect_box=False)
        self.assertEqual(dialogs(), [])
        self.assertTrue(controls()[EDITOR]["focus"])

    def test_unreadable_database_opens_empty(self):
        os.makedirs(harness.data_dir(), exist_ok=True)
        with open(os.path.join(harness.data_dir(), "Mv.edb"), "wb") as f:
            f.write(b"not a database at all" * 20)
        self.start(keep_data=True)
        ctls = self.app.open_settings()
        self.assertEqual(numbers(ctls), ([], -1))
        self.assertEqual(ctls[EDITOR]["text"], "")

    # ---- the phrases ----

    def test_add_with_an_empty_editor_changes_nothing(self):
        self.start(phrases=[]).open_settings()
        box = click_and_answer(ADD)
        self.assertBox(box, "当前无内容，添加失败！", "【添加】")
        self.assertEqual(numbers(controls()), ([], -1))
        self.assertEqual(stored_phrases(), [])

    def test_add_to_three(self):
        self.start(phrases=THREE).open_settings()
        replace_editor_text("a new one")
        box = click_and_answer(ADD)
        self.assertBox(box, "添加成功！", "【添加】")
        ctls = controls()
        self.assertEqual(numbers(ctls), (expected_items(4), 3))
        self.assertEqual(ctls[EDITOR]["text"], "a new one")
        self.assertEqual(stored_phrases(), THREE + ["a new one"])

    def test_delete(self):
        four = THREE + ["第四句 four"]
        cases = [  # phrases, number deleted, then: items left, selected index, editor
            (four, 2, 3, 1, four[2]),
            (four, 4, 3, 2, four[2]),
            (["独一句"], 1, 0, -1, ""),
        ]
        for phrases, n, left, sel, shown in cases:
            with self.subTest(phrases=len(phrases), deleted=n):
                self.start(phrases=phrases).open_settings()
                if n != 1:
                    choose_item(NUMBER, n - 1)
                    harness.wait_for(lambda: controls()[EDITOR]["text"] == phrases[n - 1], 10,
                                     "the chosen phrase")
                box = click_and_answer(DELETE)
                self.assertBox(box, "已删除！", "【删除】")
                ctls = controls()
                self.assertEqual(numbers(ctls), (expected_items(left), sel))
                self.assertEqual(ctls[EDITOR]["text"], shown)
                self.assertTrue(ctls[EDITOR]["focus"])
                self.assertEqual(stored_phrases(), phrases[:n - 1] + phrases[n:])
                self.app.stop()

    def test_number_selection_shows_the_phrase_and_discards_edits(self):
        self.start(phrases=THREE).open_settings()
        replace_editor_text("unsaved")
        choose_item(NUMBER, 2)
        harness.wait_for(lambda: controls()[EDITOR]["text"] == THREE[2], 10, "phrase 3")
        choose_item(NUMBER, 0)
        harness.wait_for(lambda: controls()[EDITOR]["text"] == THREE[0], 10, "phrase 1")
        self.assertEqual(stored_phrases(), THREE)

    def test_modify(self):
        for typed in ("changed text", ""):
            with self.subTest(typed=typed):
                self.start(phrases=THREE).open_settings()
                choose_item(NUMBER, 1)
                harness.wait_for(lambda: controls()[EDITOR]["text"] == THREE[1], 10, "phrase 2")
                replace_editor_text(typed)
                box = click_and_answer(MODIFY)
                self.assertBox(box, "修改成功！", "【修改】", icon=True)
                ctls = controls()
                self.assertEqual(numbers(ctls), (expected_items(3), 1))
                self.assertTrue(ctls[EDITOR]["focus"])
                self.assertEqual(stored_phrases(), [THREE[0], typed, THREE[2]])
                self.app.stop()

    # ---- the options ----

    def test_enter_and_ctrl_are_never_both_ticked(self):
        self.start(phrases=THREE).open_settings()
        steps = [  # box clicked, then: Enter ticked, Ctrl ticked, 发送规则
            (CTRL, 0, 1, "2"),
            (ENTER, 1, 0, "1"),
            (ENTER, 0, 0, "0"),
            (ENTER, 1, 0, "1"),
            (CTRL, 0, 1, "2"),
            (CTRL, 0, 0, "0"),
        ]
        for tag, enter, ctrl, rule in steps:
            click_control(tag)
            ctls = harness.wait_for(
                lambda: (lambda c: c if (c[ENTER]["check"], c[CTRL]["check"]) == (enter, ctrl)
                         else None)(controls()), 10, "the ticks")
            self.assertEqual(ini_values()[("设置", "发送规则")], rule)
        # The program state followed: the next opening shows the last choice.
        click_control(CTRL)
        harness.wait_for(lambda: controls()[CTRL]["check"] == 1, 10, "Ctrl ticked")
        close_settings()
        self.app.wait_closed()
        ctls = self.app.open_settings()
        self.assertEqual((ctls[ENTER]["check"], ctls[CTRL]["check"]), (0, 1))

    def test_font_width_and_keep_open_write_their_keys(self):
        self.start(phrases=["line one\r\nline two"]).open_settings()
        before = controls()[EDITOR]["lineheight"]
        choose_item(FONT, 5)  # "16"
        choose_item(WIDTH, 4)  # "400px"
        click_control(KEEP_OPEN)
        harness.wait_for(lambda: ini_values().get(("是否启用半悬浮", "是否启用")) == "1", 10,
                         "keep-open written")
        values = ini_values()
        self.assertEqual(values[("字体大小", "字体大小")], "5")
        self.assertEqual(values[("Mv列表宽度", "宽度")], "4")
        self.assertGreater(controls()[EDITOR]["lineheight"], before)
        close_settings()
        self.app.wait_closed()
        ctls = self.app.open_settings()  # FontSize 16, ListWidthStep 5, KeepOpen 1
        self.assertEqual((ctls[FONT]["sel"], ctls[WIDTH]["sel"], ctls[KEEP_OPEN]["check"]),
                         (5, 4, 1))
        click_control(KEEP_OPEN)
        harness.wait_for(lambda: ini_values().get(("是否启用半悬浮", "是否启用")) == "0", 10,
                         "keep-open off written")
        click_control(ENTER)
        harness.wait_for(lambda: ini_values().get(("设置", "发送规则")) == "1", 10, "Enter written")
        # A restart shows exactly what was chosen last.
        self.app.stop()
        self.start(keep_data=True)
        ctls = self.app.open_settings()
        self.assertEqual((ctls[FONT]["sel"], ctls[WIDTH]["sel"], ctls[KEEP_OPEN]["check"],
                          ctls[ENTER]["check"], ctls[CTRL]["check"]), (5, 4, 0, 1, 0))

    def test_font_size_from_a_hand_edited_file(self):
        heights = {}
        cases = [  # 字体大小 in Mv.ini, selected item of 组合框_字体大小
            ("7", 7),   # FontSize 20
            ("9", 7),   # FontSize 24: "20" selected, the editor in 24 points
            ("-1", -1),  # FontSize 4: nothing selected
        ]
        for value, sel in cases:
            with self.subTest(value=value):
                self.start(phrases=["line one\r\nline two"], ini=[("字体大小", "字体大小", value)])
                ctls = self.app.open_settings()
                self.assertEqual(ctls[FONT]["sel"], sel)
                heights[value] = ctls[EDITOR]["lineheight"]
                self.app.stop()
        self.assertGreater(heights["9"], heights["7"])
        self.assertLess(heights["-1"], heights["7"])

    def test_f4_switched_off_and_on(self):
        self.start(phrases=THREE, ini=[("Mv列表宽度", "宽度", "0")]).open_settings()

        def list_shown():  # ListWidthStep 1: the list is 400 pixels wide
            return [w for w, g in harness.shown_windows() if g[2] == 400]

        click_control(F4)
        harness.wait_for(lambda: ini_values().get(("是否启用F4快捷键", "是否启用")) == "不启用",
                         10, "F4 off written")
        self.assertEqual(controls()[F4]["check"], 0)
        close_settings()
        self.app.wait_closed()
        # Wine hands a hotkey over while one of its windows has the keyboard: the chat window.
        chat = harness.ChatWindow(self.tmp)
        self.addCleanup(chat.close)
        chat.focus()
        harness.wait_for(lambda: "focus gained" in chat.lines(), 10, "the chat window's focus")
        mark = len(chat.lines())
        harness.xdo("key", "F4")
        # No hotkey: the press reaches the chat window, once, and shows no list.
        harness.wait_for(lambda: any(l.startswith("key down vk=115") for l in chat.lines()[mark:]),
                         10, "F4 in the chat window")
        self.assertEqual(len([l for l in chat.lines()[mark:] if l.startswith("key down vk=115")]),
                         1)
        self.assertEqual(list_shown(), [])
        ctls = self.app.open_settings()
        self.assertEqual(ctls[F4]["check"], 0)
        click_control(F4)
        harness.wait_for(lambda: ini_values().get(("是否启用F4快捷键", "是否启用")) == "启用",
                         10, "F4 on written")
        close_settings()
        self.app.wait_closed()
        chat.focus()
        harness.xdo("key", "F4")  # registered again, under a new identifier
        harness.wait_for(list_shown, 10, "F4 to show the list")
        ctls = self.app.open_settings()
        self.assertEqual(ctls[F4]["check"], 1)

    def test_about_box_ends_with_the_data_folder(self):
        self.start(phrases=THREE).open_settings()
        box = click_and_answer(ABOUT)
        self.assertEqual((box["title"], box["owner"]), ("关于", TITLE))
        self.assertIn("Morvane", box["text"])
        user = os.path.basename(os.path.dirname(os.path.dirname(harness.appdata())))
        folder = "C:\\users\\%s\\AppData\\Roaming\\Morvane" % user
        self.assertTrue(box["text"].endswith("数据路径：" + folder), box["text"])

    def test_quit_ends_the_program(self):
        self.start(phrases=THREE).open_settings()
        click_control(QUIT)
        harness.wait_for(lambda: not harness.own_processes("Morvane.exe"), 15, "the program to end")
        self.assertIsNone(controls())

    def test_bar_does_nothing_while_the_settings_window_is_open(self):
        self.start(phrases=THREE).open_settings()
        x, y = self.app.bar
        harness.click(x + 60, y + 20)
        harness.xdo("key", "F4")
        harness.click(x + 160, y + 20)
        # Then a click the settings window answers: the program handles input in order, so
        # once the tick has changed, the clicks and the key before it have had their effect.
        click_control(F4)
        harness.wait_for(lambda: ini_values().get(("是否启用F4快捷键", "是否启用")) == "不启用",
                         10, "F4 off written")
        self.assertEqual(controls()[F4]["check"], 0)
        shown = harness.xdo("search", "--onlyvisible", "--class", "morvane.exe").stdout.split()
        self.assertEqual(len(shown), 2, shown)  # the bar and the settings window

    # ---- the hand-over to the phrase list ----

    def test_every_closing_after_a_phrase_change_refreshes_the_list(self):
        row = 20  # FontSize 12
        self.start(phrases=THREE, ini=[("字体大小", "字体大小", "3"), ("Mv列表宽度", "宽度", "0")])
        x, y = self.app.bar

        def shown_list(width=400):
            self.assertIsNone(controls())
            harness.click(x + 60, y + 20)  # 超级按钮_列表 shows the hidden list
            found = harness.wait_for(lambda: [g for _, g in harness.shown_windows()
                                              if g[2] == width], 10, "the phrase list")
            return found[0][3]

        self.assertEqual(shown_list(), 3 * row + 4)
        self.app.open_settings()  # hides the list
        replace_editor_text("four")
        click_and_answer(ADD)
        close_settings()
        self.app.wait_closed()
        self.assertEqual(shown_list(), 4 * row + 4)
        # Nothing changes in this opening, yet the list is rebuilt from the store again.
        set_phrases(THREE + ["four", "five"])
        self.app.open_settings()
        close_settings()
        self.app.wait_closed()
        self.assertEqual(shown_list(), 5 * row + 4)
        # A new width reaches the list at closing.
        self.app.open_settings()
        choose_item(WIDTH, 1)  # "370px": ListWidthStep 2, a list 450 pixels wide
        close_settings()
        self.app.wait_closed()
        self.assertEqual(shown_list(width=450), 5 * row + 4)

    # ---- screenshots ----

    def test_screenshot(self):
        self.start(phrases=THREE).open_settings()
        ctls = controls()
        w = ctls["window"]
        out = os.environ.get("MV_SHOT_DIR", self.tmp)
        os.makedirs(out, exist_ok=True)
        locale = os.environ.get("LC_ALL", "default").split(".")[0]
        full = harness.screenshot(os.path.join(self.tmp, "screen.png"))
        shot = os.path.join(out, "settings-%s.png" % locale)
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w["w"], w["h"], w["x"], w["y"]),
                        shot], check=True)
        # Text is drawn where it belongs: the frame's first rule and its first caption, the
        # editor's phrase; the empty middle of the frame stays blank.
        self.assertLess(darkest(full, w["cx"] + 502, w["cy"], 162, 12), 128)
        self.assertLess(darkest(full, w["cx"] + 508, w["cy"] + 24, 56, 12), 128)
        self.assertLess(darkest(full, w["cx"] + 14, w["cy"] + 46, 200, 30), 128)
        self.assertGreater(darkest(full, w["cx"] + 508, w["cy"] + 36, 50, 16), 200)
        # A message box of the window, with its Chinese text.
        click_control(ABOUT)
        box = harness.wait_for(dialogs, 10, "the about box")[0]
        full = harness.screenshot(os.path.join(self.tmp, "screen-about.png"))
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (box["rect"][2:] + box["rect"][:2]),
                        os.path.join(out, "about-%s.png" % locale)], check=True)
        answer_box()


if __name__ == "__main__":
    unittest.main()
