"""A picture sent through the HTML engine (its stand-in, tests/fixtures/engine_double.cpp,
registered in the prefix for these tests), through Morvane's own rendering where there is no
engine, and into a RichEdit that pastes pictures only from enhanced metafiles: each time the
picture arrives, Enter comes after the chat window's read, and the user's clipboard comes
back."""

import os
import tempfile
import unittest

import harness
import test_pictures as pictures

DOUBLE = os.path.join(harness.BUILD, "tests", "fixtures", "mv_engine_double.dll")
SEND_ENTER_INI = "[设置]\r\n发送规则=1\r\n[是否启用半悬浮]\r\n是否启用=1\r\n"
USER_TEXT = "the user's own text"


def register_double(register):
    r = harness.wine_run("regsvr32", "/s", *([] if register else ["/u"]),
                         harness.winpath(DOUBLE))
    assert r.returncode == 0, r


class PictureEngineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        register_double(True)

    @classmethod
    def tearDownClass(cls):
        register_double(False)

    def setUp(self):
        pictures.kill_my_morvane()
        harness.reset_data()
        self.tmp = tempfile.mkdtemp(prefix="mvengine")
        self.chat = None
        self.procs = []

    def tearDown(self):
        pictures.kill_my_morvane()
        for p in self.procs:
            p.wait(10)
        if self.chat:
            self.chat.close()

    def send_picture(self, engine_mode, richedit=False):
        """Slot 2 holds a 30 x 20 picture; it is clicked with the chat window focused.
        Returns the formats the chat window read."""
        copy = pictures.seeded_copy(23456, "30x20", "#00FF00")
        pictures.seed({2: copy}, keep_open=1)
        with open(os.path.join(harness.data_dir(), "Mv.ini"), "wb") as f:
            f.write(SEND_ENTER_INI.encode("gbk"))
        self.chat = harness.ChatWindow(self.tmp, richedit=richedit)
        harness.clip_set("13", (USER_TEXT.encode("utf-16-le") + b"\0\0").hex())
        env = {"MV_ENGINE_DOUBLE": engine_mode} if engine_mode else {}
        self.procs.append(harness.wine(harness.MORVANE, env=env))
        harness.wait_for(lambda: pictures.morvane_windows(pictures.BAR_W, pictures.BAR_H), 30,
                         "the bar")
        self.chat.focus()
        harness.wait_for(lambda: "focus gained" in self.chat.lines(), 10, "the chat's focus")
        harness.click(*pictures.PICTURE_BUTTON)
        harness.wait_for(lambda: pictures.morvane_windows(pictures.PANEL_W, pictures.PANEL_H),
                         10, "the picture panel")
        harness.click(*pictures.slot_centre(2))
        harness.wait_for(lambda: any(l.startswith("key down vk=13") for l in self.chat.lines()),
                         10, "Enter")
        lines = self.chat.lines()
        read = lines.index("clip end")
        enter = next(i for i, l in enumerate(lines) if l.startswith("key down vk=13"))
        self.assertLess(read, enter, "Enter came after the read")

        def restored():
            return any(l.startswith("fmt=13 ") and USER_TEXT.encode("utf-16-le").hex() in l
                       for l in harness.clip_dump())
        harness.wait_for(restored, 10, "the user's clipboard back")
        return copy, pictures.chat_clipboard(self.chat)

    def test_the_engines_copy_or_our_own_arrives(self):
        # (stand-in's mode, the bitmap the chat window reads: the engine's 3 x 2 or ours)
        cases = [("engine", (3, 2)), ("nobitmap", (30, 20)), ("refuse", (30, 20)),
                 (None, (30, 20))]
        for mode, size in cases:
            with self.subTest(mode=mode):
                self.setUp()
                try:
                    copy, formats = self.send_picture(mode)
                    fragment = pictures.html_fragment(formats["HTML_Format"])
                    if size == (3, 2):
                        self.assertIn("file:///", fragment)
                    else:
                        self.assertEqual(fragment, '<img src="%s"  alt="" id="img" />' % copy)
                    self.assertEqual(pictures.dib_size(formats["CF_DIB"]), size)
                    self.assertIn("CF_ENHMETAFILE", formats)
                finally:
                    self.tearDown()

    def test_a_richedit_receives_the_metafile(self):
        _, formats = self.send_picture(None, richedit=True)
        self.assertIn("CF_ENHMETAFILE", formats)
        pasted = [l for l in self.chat.lines() if l.startswith("richedit ")]
        self.assertTrue(pasted)
        counts = dict(kv.split("=") for kv in pasted[-1].split()[1:])
        self.assertTrue(int(counts["objects"]) >= 1 or int(counts["pictures"]) >= 1, pasted)


if __name__ == "__main__":
    unittest.main()
