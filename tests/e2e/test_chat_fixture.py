"""The ground the other end-to-end tests stand on: the chat window receives a simulated
Ctrl+V, logs the clipboard's formats and bytes, and pastes."""

import tempfile
import unittest

import harness


class ChatFixtureTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.chat = harness.ChatWindow(self.tmp)

    def tearDown(self):
        self.chat.close()

    def test_ctrl_v_logs_every_format_and_pastes(self):
        text = "hello 你好"
        harness.clip_set("13", (text.encode("utf-16-le") + b"\0\0").hex(),
                         "MvTestFormat", "0102ff")
        self.chat.focus()
        harness.xdo("key", "--clearmodifiers", "ctrl+v")
        harness.wait_for(lambda: self.chat.text() == text, 10, "the pasted text")
        clip = [l for l in self.chat.lines() if l.startswith("clip fmt=")]
        self.assertTrue(any("name=CF_UNICODETEXT" in l for l in clip), clip)
        self.assertTrue(any("name=MvTestFormat size=3 hex=0102ff" in l for l in clip), clip)
        keys = [l for l in self.chat.lines() if l.startswith("key down vk=86")]
        self.assertEqual(keys, ["key down vk=86 ctrl=1 shift=0"])


if __name__ == "__main__":
    unittest.main()
