"""Failures told where the user acted: phrase changes the files refuse, and what the user
typed, selected and stored is kept."""

import os
import shutil
import tempfile
import unittest

import harness
import test_list
import test_pictures
from test_hostile import data_path as data_file, read_or_none
from settings_ui import (ADD, DELETE, EDITOR, F4, KEEP_OPEN, MODIFY, NUMBER, TITLE, Morvane,
                         answer_box, choose_item, click_and_answer, close_settings, controls,
                         dialogs, ini_values, replace_editor_text, warm_up)

THREE = ["第一句 one", "第二句 two", "第三句 three"]
TYPED = "typed but not stored"


def log_path():
    local = os.path.join(os.path.dirname(harness.appdata()), "Local")
    return os.path.join(local, "Morvane", "Morvane.log")


def log_text():
    try:
        with open(log_path(), "rb") as f:
            return f.read().decode("gbk")
    except FileNotFoundError:
        return ""


def setUpModule():
    warm_up()


class PhraseChangesRefusedTest(unittest.TestCase):
    def setUp(self):
        self.app = None
        self.holders = []

    def tearDown(self):
        if self.app:
            self.app.stop()
        for p in self.holders:
            harness.let_go(p)

    # The ways the files can refuse a change, made while the window is open.
    def not_a_database(self):
        with open(data_file("Mv.edb"), "wb") as f:
            f.write(b"not a database at all" * 20)

    def memo_missing(self):
        os.remove(data_file("Mv.EDT"))

    def held_by_another_program(self):
        # Tests run as root, where taking the write permission away stops nobody; another
        # program's share mode does.
        self.holders.append(harness.hold("files", "120000", harness.winpath(data_file("Mv.edb")),
                                         harness.winpath(data_file("Mv.EDT"))))

    def test_each_button_tells_the_failure_and_keeps_what_the_user_had(self):
        kept = {  # button: the caption and the end of the box's text
            ADD: ("【添加】", "语句没有保存，编辑框中的内容已保留。"),
            MODIFY: ("【修改】", "第 2 条语句保持原样，编辑框中的内容已保留。"),
            DELETE: ("【删除】", "第 2 条语句仍在。"),
        }
        for fault in (self.not_a_database, self.memo_missing, self.held_by_another_program):
            with self.subTest(fault=fault.__name__):
                self.app = Morvane(phrases=THREE)
                self.app.open_settings()
                choose_item(NUMBER, 1)
                harness.wait_for(lambda: controls()[EDITOR]["text"] == THREE[1], 10, "phrase 2")
                replace_editor_text(TYPED)
                fault()
                files = (read_or_none("Mv.edb"), read_or_none("Mv.EDT"))
                for button, (caption, end) in kept.items():
                    box = click_and_answer(button)
                    action = caption.strip("【】")
                    self.assertEqual(box["title"], caption)
                    self.assertTrue(box["text"].startswith(action + "失败："), box["text"])
                    self.assertTrue(box["text"].endswith(end), box["text"])
                    if fault == self.not_a_database:
                        self.assertIn("不是数据库文件", box["text"])
                    ctls = controls()
                    self.assertEqual(ctls[EDITOR]["text"], TYPED)
                    self.assertEqual(ctls[NUMBER]["sel"], 1)
                    self.assertEqual(ctls[NUMBER]["items"], [("1", 1), ("2", 2), ("3", 3)])
                    self.assertEqual((read_or_none("Mv.edb"), read_or_none("Mv.EDT")), files)
                self.app.stop()
                for p in self.holders:
                    harness.let_go(p)
                self.holders = []

    def test_an_option_the_settings_file_refuses_is_told_and_not_in_effect(self):
        self.app = Morvane(phrases=THREE, ini=test_list.options(keep_open=0))
        self.app.open_settings()
        before = open(data_file("Mv.ini"), "rb").read()
        self.holders.append(harness.hold("files", "120000", harness.winpath(data_file("Mv.ini"))))
        box = click_and_answer(KEEP_OPEN)
        self.assertEqual((box["title"], box["owner"]), ("设置", TITLE))
        self.assertTrue(box["text"].startswith("设置没有保存：无法写入 "), box["text"])
        self.assertTrue(box["text"].endswith("该选项保持原样。"), box["text"])
        self.assertEqual(controls()[KEEP_OPEN]["check"], 0)
        self.assertEqual(open(data_file("Mv.ini"), "rb").read(), before)
        self.assertIn("settings file refused an option", log_text())
        # Not in effect either: the next opening shows the option as it was.
        harness.let_go(self.holders.pop())
        close_settings()
        self.app.wait_closed()
        self.assertEqual(self.app.open_settings()[KEEP_OPEN]["check"], 0)


class HotkeyHeldTest(unittest.TestCase):
    def test_f4_held_by_another_program_is_told_at_start_and_when_ticked(self):
        text = ("F4 已被其他程序占用，按 F4 不会弹出语句列表。\r\n\r\n"
                "关闭占用 F4 的程序后，可在设置中重新勾选“弹出列表（F4)”。")
        holder = harness.hold("hotkey", "120000", "115")
        self.addCleanup(harness.let_go, holder)
        harness.kill_morvane()
        harness.reset_data()
        shutil.rmtree(os.path.dirname(log_path()), ignore_errors=True)
        app = Morvane(phrases=THREE)
        self.addCleanup(app.stop)
        box = harness.wait_for(dialogs, 20, "the message at start")[0]
        self.assertEqual((box["text"], box["title"]), (text, "弹出列表（F4)"))
        answer_box()
        self.assertRegex(log_text(), r"hotkey 115 refused \(error [0-9]+")
        ctls = app.open_settings()
        self.assertEqual(ctls[F4]["check"], 0)
        box = click_and_answer(F4)
        self.assertEqual((box["text"], box["owner"]), (text, TITLE))
        self.assertEqual(controls()[F4]["check"], 0)
        # The wish stays as the file has it: the next start tries again.
        self.assertEqual(ini_values().get(("是否启用F4快捷键", "是否启用"), "启用"), "启用")


class DeliveryAftermathTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="mvtold")
        self.chat = harness.ChatWindow(self.tmp)
        self.addCleanup(self.chat.close)
        self.addCleanup(harness.kill_morvane)

    def focus_chat(self):
        self.chat.focus()
        harness.wait_for(lambda: [l for l in self.chat.lines() if l.startswith("focus ")][-1:]
                         == ["focus gained"], 10, "the chat window's focus")

    def test_the_first_click_after_a_delivery_opens_the_list_again(self):
        app = Morvane(phrases=THREE, ini=test_list.options(keep_open=0))
        harness.xdo("mousemove", "--sync", 5, 5)
        bx, by = app.bar
        button = (bx + test_list.LIST_BUTTON[0], by + test_list.LIST_BUTTON[1])
        h = test_list.ROW_HEIGHT[12]
        self.focus_chat()
        for round in range(2):
            with self.subTest(delivery=round + 1):
                mark = len(self.chat.lines())
                harness.click(*button)
                x, y, w, _ = harness.wait_for(test_list.list_window, 10, "the phrase list")
                harness.hover_and_click(x + 2 + 40, y + 2 + h // 2, x + w - 8)
                harness.wait_for(lambda: "clip end" in self.chat.lines()[mark:], 10,
                                 "the delivery")
                harness.wait_for(lambda: test_list.list_window() is None, 10,
                                 "the list to hide")
                # One click, as a user's quick hand makes it: the move onto the button and the
                # press in one go, so that no movement reaches the program alone before the
                # press (one would free a capture the hidden list kept, hiding the fault).
                harness.xdo("mousemove", button[0], button[1], "click", 1)
                harness.wait_for(test_list.list_window, 5, "the list after one click")
                harness.click(*button)
                harness.wait_for(lambda: test_list.list_window() is None, 5, "the list hidden")

    def test_a_picture_click_while_the_clipboard_is_held_pastes_nothing(self):
        harness.kill_morvane()
        harness.reset_data()
        shutil.rmtree(os.path.dirname(log_path()), ignore_errors=True)  # lines of earlier runs
        copy = test_pictures.seeded_copy(34568, "10x10", "#00FF00")
        test_pictures.seed({3: copy}, keep_open=0)
        mine = "the user's own text"
        harness.clip_set("13", (mine.encode("utf-16-le") + b"\0\0").hex())
        before = harness.clip_dump()
        harness.wine(harness.MORVANE)
        harness.wait_for(lambda: test_pictures.morvane_windows(test_pictures.BAR_W,
                                                               test_pictures.BAR_H), 30, "the bar")
        self.focus_chat()
        harness.click(*test_pictures.PICTURE_BUTTON)
        harness.wait_for(lambda: test_pictures.morvane_windows(test_pictures.PANEL_W,
                                                               test_pictures.PANEL_H), 10,
                         "the picture panel")
        holder = harness.hold("clipboard")
        try:
            harness.click(*test_pictures.slot_centre(3))
            # Held for as long as the user's clipboard is being saved, then let go: the
            # picture must not follow once the clipboard is free.
            harness.wait_for(lambda: "the user's clipboard could not be saved" in log_text(), 10,
                             "the failed save in the log")
        finally:
            harness.let_go(holder)
        harness.wait_for(lambda: not test_pictures.morvane_windows(test_pictures.PANEL_W,
                                                                   test_pictures.PANEL_H), 10,
                         "the click to end")
        # The same click with the clipboard free pastes once: clicks are handled in order, so
        # the held one is over by then, and it pasted nothing.
        harness.click(*test_pictures.PICTURE_BUTTON)
        harness.wait_for(lambda: test_pictures.morvane_windows(test_pictures.PANEL_W,
                                                               test_pictures.PANEL_H), 10,
                         "the picture panel again")
        harness.click(*test_pictures.slot_centre(3))
        harness.wait_for(lambda: "clip end" in self.chat.lines(), 10, "the free click's paste")
        self.assertEqual(len([l for l in self.chat.lines() if l.startswith("key down vk=86")]),
                         1, "the held click pasted")
        harness.wait_for(lambda: harness.clip_dump() == before, 10, "the user's clipboard back")
        self.assertNotIn(mine, log_text(), "clipboard content in the log")
        # What the user sends with a report: mvtool prints the log.
        printed = harness.wine_run(harness.MVTOOL, "log", harness.winpath(log_path()))
        self.assertEqual(printed.returncode, 0)
        self.assertIn(b"the user's clipboard could not be saved", printed.stdout)


if __name__ == "__main__":
    unittest.main()
