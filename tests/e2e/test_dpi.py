"""Display scaling end to end: the program in Wine prefixes whose system DPI is 96, 144 and
192 (a prefix reads LogPixels when its programs start, so each DPI has a prefix of its own,
copied from the session's prefix). At each DPI the settings window's controls overlap
neither each other nor the option frame's captions, each phrase row's text lies inside its
row, the bar's captions fit their buttons, and a phrase and a picture still reach the chat
window."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
import settings_ui
import test_pictures

SW, SH = 1920, 1080
# The option frame: lines of 12 design pixels, cells of 6; each caption is 10 cells wide from
# cell 2, on these lines (from 0).
CAPTION_LINES = (2, 5, 9, 15, 21)
TEXT_LIMIT = 150  # a pixel with every channel below this is ink of dark text
PHRASES = ["Hello 你好 gyp", "第二条 Qjy", "third 三"]


def raw_pixels(png, x, y, w, h):
    """Rows of (r, g, b) of a rectangle of a screenshot."""
    data = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [[tuple(data[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)]
            for r in range(h)]


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


class ScaledRun:
    """Tests of one DPI; the subclasses name it."""

    DPI = 96

    @classmethod
    def setUpClass(cls):
        harness.use_prefix(harness.dpi_prefix(cls.DPI))
        cls.bar_w, cls.bar_h = harness.scale(180, cls.DPI), harness.scale(40, cls.DPI)
        # Centred at the bottom of the screen.
        cls.bar = (SW // 2 - cls.bar_w // 2, SH - 2 * cls.bar_h)

    @classmethod
    def tearDownClass(cls):
        harness.kill_morvane()
        harness.use_prefix(harness.SESSION_PREFIX)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="mvdpi")
        self.chat = None
        harness.kill_morvane()
        harness.reset_data()
        # FontSize 14, ListWidthStep 9 (800 design pixels), keep-open for the picture.
        settings_ui.write_ini([("字体大小", "字体大小", "4"), ("Mv列表宽度", "宽度", "8"),
                               ("是否启用半悬浮", "是否启用", "1")])
        settings_ui.set_phrases(PHRASES)
        self.proc = harness.wine(harness.MORVANE)
        harness.wait_for(lambda: self.windows(self.bar_w, self.bar_h), 40, "the bar")
        harness.wait_for(lambda: ("窗口位置", "X坐标") in settings_ui.ini_values(), 10,
                         "start-up")

    def tearDown(self):
        harness.kill_morvane()
        self.proc.wait(10)
        if self.chat:
            self.chat.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def s(self, value):
        return harness.scale(value, self.DPI)

    def windows(self, w, h=None):
        """Visible windows of the program of this width (and height)."""
        found = []
        for wid in harness.xdo("search", "--onlyvisible", "--class", "morvane.exe").stdout.split():
            geo = harness.window_geometry(int(wid))
            if geo[2] == w and h in (None, geo[3]):
                found.append(geo)
        return found

    def shot(self):
        """A screenshot once the screen has stopped changing, two in a row alike: the last
        paint has landed."""
        shots = [harness.screenshot(os.path.join(self.tmp, "shot-%f.png" % time.time()))]

        def settled():
            shots.append(harness.screenshot(os.path.join(self.tmp, "shot-%f.png" % time.time())))
            same = subprocess.run(["compare", "-metric", "AE", shots[-2], shots[-1], "null:"],
                                  capture_output=True).returncode
            self.assertIn(same, (0, 1), "compare failed")
            return same == 0 and shots[-1]
        return harness.wait_for(settled, 20, "the screen to stop changing")

    def bar_point(self, x, y):
        return self.bar[0] + self.s(x), self.bar[1] + self.s(y)

    def open_list(self):
        harness.click(*self.bar_point(67, 20))
        w = self.s(800)
        return harness.wait_for(lambda: self.windows(w), 10, "the list")[0]

    def test_settings_controls_overlap_neither_each_other_nor_the_captions(self):
        harness.click(*self.bar_point(60, 20), 3)
        ctls = harness.wait_for(settings_ui.controls, 20, "the settings window")
        window = ctls.pop("window")
        self.assertEqual((window["w"], window["h"]), (self.s(684), self.s(414)))
        frame = ctls.pop(settings_ui.FRAME)
        rects = {tag: (c["x"], c["y"], c["w"], c["h"]) for tag, c in ctls.items()
                 if c["visible"]}
        self.assertEqual(len(rects), 17)
        for tag, r in rects.items():
            self.assertLessEqual(r[0] + r[2], window["cw"], tag)
            self.assertLessEqual(r[1] + r[3], window["ch"], tag)
            for other, q in rects.items():
                if other < tag:
                    self.assertFalse(overlap(r, q), (tag, r, other, q))
        self.assertEqual((frame["w"], frame["h"]), (self.s(184), self.s(328)))
        png = self.shot()
        for n in CAPTION_LINES:
            # The caption's ink: from its first dark column to the first gap of blank columns.
            # A control drawn over it joins its border to that ink.
            top = frame["y"] + self.s(12 * n)
            height = self.s(12 * n + 12) - self.s(12 * n)
            left = frame["x"] + self.s(6)
            width = frame["w"] - self.s(12)
            pixels = raw_pixels(png, window["cx"] + left, window["cy"] + top, width, height)
            inked = [any(max(row[c]) < TEXT_LIMIT for row in pixels) for c in range(width)]
            start = inked.index(True)
            end = start
            while end < width and any(inked[end:end + self.s(4)]):
                end += 1
            self.assertGreater(end - start, self.s(40), "caption on line %d" % n)
            caption = (left + start, top, end - start, height)
            for tag, r in rects.items():
                self.assertFalse(overlap(caption, r), (n, caption, tag, r))

    def test_each_row_of_the_list_holds_its_text(self):
        x, y, w, h = self.open_list()
        frame, row = self.s(2), self.s(23)
        self.assertEqual(h, len(PHRASES) * row + 2 * frame)
        png = self.shot()
        pixels = raw_pixels(png, x + frame, y + frame, w - 2 * frame, h - 2 * frame)
        ink_lines = [i for i, line in enumerate(pixels)
                     if any(max(p) < TEXT_LIMIT for p in line)]
        for r in range(len(PHRASES)):
            inside = [i for i in ink_lines if r * row < i < (r + 1) * row - 1]
            self.assertTrue(inside, "row %d has no text" % r)
        for i in ink_lines:
            self.assertNotIn(i % row, (0, row - 1), "text on a row's edge, line %d" % i)
        # The stripes line up with the rows: orange on the first line of every second row.
        self.assertTrue(test_pictures.close_to(pixels[row][w // 2], (241, 89, 42), 10),
                        pixels[row][w // 2])

    def test_bar_captions_fit_their_buttons(self):
        png = self.shot()
        bx, by = self.bar
        pixels = raw_pixels(png, bx, by, self.bar_w, self.bar_h)
        for left, top, width, height in ((8, 4, 118, 32), (140, 0, 40, 40)):
            l, t, w, h = self.s(left), self.s(top), self.s(width), self.s(height)
            ink = [(c, r) for r in range(t, t + h) for c in range(l, l + w)
                   if min(pixels[r][c]) > 200]
            self.assertTrue(ink, "no caption in the button at %d" % left)
            cols = [c for c, _ in ink]
            rows = [r for _, r in ink]
            margin = self.s(3)
            self.assertGreaterEqual(min(cols), l + margin, left)
            self.assertLessEqual(max(cols), l + w - 1 - margin, left)
            self.assertGreaterEqual(min(rows), t + 1, left)
            self.assertLessEqual(max(rows), t + h - 2, left)

    def test_a_phrase_and_a_picture_are_delivered(self):
        copy = test_pictures.seeded_copy(24680, "30x20", "#00FF00")
        os.makedirs(test_pictures.picture_dir(), exist_ok=True)
        with open(os.path.join(test_pictures.picture_dir(), "Picture.ini"), "wb") as f:
            f.write(("[Picture]\r\n1=%s\r\n" % copy).encode("gbk"))
        self.chat = harness.ChatWindow(self.tmp)
        self.chat.focus()
        harness.wait_for(lambda: "focus gained" in self.chat.lines(), 10, "the chat's focus")
        x, y, _, _ = self.open_list()
        harness.click(x + self.s(60), y + self.s(2) + self.s(23) // 2)
        harness.wait_for(lambda: self.chat.text() == PHRASES[0], 10, "the phrase")
        harness.click(*self.bar_point(160, 20))
        pw, ph = self.s(312), self.s(346)
        px, py, _, _ = harness.wait_for(lambda: self.windows(pw, ph), 10, "the panel")[0]
        self.assertEqual((px, py), (self.bar[0], self.bar[1] - ph))
        slot = (px + self.s(3) + self.s(50), py + self.s(3) + self.s(60))
        harness.wait_for(lambda: test_pictures.close_to(
            harness.screen_pixels([slot])[0], (0, 255, 0)), 10, "the picture at its size")
        pastes = self.chat.lines().count("clip end")
        harness.click(*slot)
        harness.wait_for(lambda: self.chat.lines().count("clip end") > pastes, 10,
                         "the picture's paste")
        fragment = test_pictures.html_fragment(
            test_pictures.chat_clipboard(self.chat)["HTML_Format"])
        self.assertIn(copy, fragment)


class At96Dpi(ScaledRun, unittest.TestCase):
    DPI = 96


class At144Dpi(ScaledRun, unittest.TestCase):
    DPI = 144


class At192Dpi(ScaledRun, unittest.TestCase):
    DPI = 192


if __name__ == "__main__":
    unittest.main()
