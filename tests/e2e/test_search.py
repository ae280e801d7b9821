"""Finding a phrase by typing while the phrase list is open: over 10,000 phrases the rows
narrow as characters are typed (ASCII in any case, pinyin initials), Enter delivers the first
match into the chat window with the user's clipboard back and the chat window in front,
Escape clears and closes, and a search whose chat window was closed meanwhile sends nothing
and says so."""

import os
import shutil
import tempfile
import unittest

import harness
import settings_ui
from settings_ui import Morvane

LIST_BUTTON = (8 + 118 // 2, 4 + 32 // 2)
COUNT = 10000
SPECIAL = {4321: "Zebra 斑马 refund", 8765: "zebra crossing 斑马线", 9000: "Zone 区域"}
LOST = "语句没有发送"


def phrases():
    # The filler holds no z, e, b or m, nor a character with such a pinyin initial
    # (常 c, 用 y, 语 y, 您 n, 好 h): only the special phrases answer the searches below.
    return [SPECIAL.get(i, "常用语 %05d 您好" % i) for i in range(1, COUNT + 1)]


def load_phrases(texts):
    """A new phrase database holding texts, made quickly (mv_phrases load)."""
    os.makedirs(harness.data_dir(), exist_ok=True)
    fd, listing = tempfile.mkstemp(suffix=".hex")
    with os.fdopen(fd, "w") as f:
        f.write("".join(t.encode("utf-8").hex() + "\n" for t in texts))
    try:
        r = harness.wine_run(settings_ui.PHRASES, "load", harness.winpath(settings_ui.db_path()),
                             harness.winpath(listing), timeout=600)
        assert r.returncode == 0, r
    finally:
        os.remove(listing)


def lists():
    """[{"rows", "selected", "box", "active"}] of the visible list windows."""
    found = []
    for line in settings_ui.probe("lists").splitlines():
        if line.startswith("list "):
            f = settings_ui._fields(line)
            found.append({"rows": int(f["rows"]), "selected": int(f["selected"]),
                          "box": None if f["box"] == "none" else settings_ui.unhex(f["box"]),
                          "active": f["active"] == "1"})
    return found


def morvane_list():
    shown = [l for l in lists() if l["rows"] != 0 or l["box"] is not None]
    return shown[0] if shown else None


class SearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        settings_ui.warm_up()

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.chat = None

    def tearDown(self):
        harness.kill_morvane()
        if self.chat:
            self.chat.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, texts, big=False):
        harness.kill_morvane()
        harness.reset_data()
        settings_ui.write_ini([("设置", "发送规则", "0"), ("是否启用半悬浮", "是否启用", "0")])
        if big:
            load_phrases(texts)
        else:
            settings_ui.set_phrases(texts)
        self.app = Morvane(keep_data=True)
        self.chat = harness.ChatWindow(self.tmp)
        self.chat.focus()
        harness.wait_for(self.chat_has_focus, 10, "chat focus")

    def chat_has_focus(self):
        focus = [l for l in self.chat.lines() if l.startswith("focus ")]
        return bool(focus) and focus[-1] == "focus gained"

    def chat_in_front(self):
        return (settings_ui.controls(self.chat.title) or {}).get("window", {}).get("active") == 1

    def open_list(self, rows):
        bx, by = self.app.bar
        harness.click(bx + LIST_BUTTON[0], by + LIST_BUTTON[1])
        return harness.wait_for(lambda: (morvane_list() or {}).get("rows") == rows and
                                morvane_list(), 60, "the list of %d rows" % rows)

    def type_and_wait(self, key, text, rows):
        harness.xdo("key", key)
        return harness.wait_for(lambda: (lambda l: l and l["box"] == text and
                                         l["rows"] == rows and l)(morvane_list()),
                                20, "%d rows for %r" % (rows, text))

    def test_typing_narrows_ten_thousand_phrases_and_enter_delivers_the_first(self):
        self.start(phrases(), big=True)
        mine = "my own copy 私人"
        harness.clip_set("13", (mine.encode("utf-16-le") + b"\0\0").hex())
        before = harness.clip_dump()
        mark = len(self.chat.lines())
        self.open_list(COUNT)
        self.assertTrue(self.chat_has_focus())
        # The first letter goes to the search, not to the chat window; then the list has the
        # keyboard.
        self.type_and_wait("z", "z", 3)
        self.assertTrue(morvane_list()["active"])
        self.type_and_wait("E", "zE", 2)
        self.type_and_wait("b", "zEb", 2)
        self.type_and_wait("BackSpace", "zE", 2)
        self.type_and_wait("o", "zEo", 0)
        for _ in range(3):
            harness.xdo("key", "BackSpace")
        harness.wait_for(lambda: (morvane_list() or {}).get("rows") == COUNT, 20,
                         "every row for an empty search")
        # Pinyin initials: 斑马线.
        self.type_and_wait("b", "b", 2)
        self.type_and_wait("m", "bm", 2)
        self.type_and_wait("x", "bmx", 1)
        # Enter with two matches: the first one goes.
        self.type_and_wait("BackSpace", "bm", 2)
        harness.xdo("key", "Return")
        harness.wait_for(lambda: self.chat.text().endswith(SPECIAL[4321]), 20,
                         "the first match in the chat window")
        self.assertEqual(self.chat.text(), SPECIAL[4321])  # no typed key reached it
        harness.wait_for(lambda: harness.clip_dump() == before, 10, "the user's clipboard back")
        harness.wait_for(lambda: morvane_list() is None, 10, "the list to hide")
        harness.wait_for(self.chat_in_front, 10, "the chat window in front")
        self.assertTrue(self.chat_has_focus())
        pastes = [l for l in self.chat.lines()[mark:] if l.startswith("key down vk=86")]
        self.assertEqual(len(pastes), 1)

        # Escape clears the search and closes the list; the keys go to the chat again.
        self.open_list(COUNT)
        self.type_and_wait("z", "z", 3)
        harness.xdo("key", "Escape")
        harness.wait_for(lambda: morvane_list() is None, 10, "Escape to close the list")
        harness.wait_for(self.chat_in_front, 10, "the chat window in front again")
        listed = self.open_list(COUNT)
        self.assertIsNone(listed["box"])

    def test_a_search_whose_chat_window_closed_sends_nothing_and_says_so(self):
        self.start(["alpha", "second", "third"])
        mine = "kept 保留"
        harness.clip_set("13", (mine.encode("utf-16-le") + b"\0\0").hex())
        before = harness.clip_dump()
        self.open_list(3)
        self.type_and_wait("s", "s", 1)
        self.chat.close()
        self.chat = None
        harness.xdo("key", "Return")
        box = harness.wait_for(settings_ui.dialogs, 20, "the message")[0]
        self.assertIn(LOST, box["text"])
        settings_ui.answer_box()
        self.assertEqual(harness.clip_dump(), before)
        log = os.path.join(os.path.dirname(harness.appdata()), "Local", "Morvane", "Morvane.log")
        with open(log, "rb") as f:
            self.assertIn(b"could not be brought back; nothing was sent", f.read())


if __name__ == "__main__":
    unittest.main()
