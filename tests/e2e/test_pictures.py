"""The picture panel as a user meets it: picking a picture for a slot, sending it into the
chat window, emptying a slot, and slots whose copy has gone."""

import os
import re
import subprocess
import tempfile
import unittest

import harness
import settings_ui

SW, SH = 1920, 1080
BAR_W, BAR_H = 180, 40
PANEL_W, PANEL_H = 312, 346
BAR_LEFT, BAR_TOP = SW // 2 - BAR_W // 2, SH - BAR_H - BAR_H  # centred at the bottom
PICTURE_BUTTON = (BAR_LEFT + 160, BAR_TOP + 20)


def PICTURE_BUTTON_AT(bar_left, bar_top):
    return bar_left + 160, bar_top + 20

# The bar sits in the lower half, so the panel stands on top of it.
PANEL_LEFT, PANEL_TOP = BAR_LEFT, BAR_TOP - PANEL_H
SLOTS = {1: (3, 3), 2: (106, 2), 3: (209, 2), 4: (3, 105), 5: (106, 105), 6: (209, 105),
         7: (3, 208), 8: (106, 208), 9: (209, 208)}
WHITE = (255, 255, 255)
ORANGE = (241, 89, 42)  # the panel between the slots

KEEP_OPEN_INI = "[是否启用半悬浮]\r\n是否启用=%d\r\n"


def slot_centre(slot):
    x, y = SLOTS[slot]
    return PANEL_LEFT + x + 50, PANEL_TOP + y + 60


def delete_button_centre(slot):
    x, y = SLOTS[slot]
    # The button's client coordinates start inside the box's one-pixel border.
    return PANEL_LEFT + x + 1 + 68 + 12, PANEL_TOP + y + 1 + 10


def close_to(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def make_image(path, size, colour, fmt=None):
    target = (fmt + ":" + path) if fmt else path
    subprocess.run(["convert", "-size", size, "xc:" + colour, target], check=True)
    return path


def kill_my_morvane():
    harness.kill_morvane()
    harness.wait_for(lambda: not morvane_windows(BAR_W, BAR_H), 10, "the old bar to go")


def morvane_windows(width, height):
    return [(wid, x, y) for wid, (x, y, w, h) in harness.shown_windows()
            if (w, h) == (width, height)]


def windows_user():
    return os.path.basename(os.path.dirname(os.path.dirname(harness.appdata())))


def picture_dir():
    return os.path.join(harness.data_dir(), "Picture")


def picture_dir_win():
    return "C:\\users\\%s\\AppData\\Roaming\\Morvane\\Picture" % windows_user()


def to_linux(win_path):
    prefix = picture_dir_win() + "\\"
    assert win_path.lower().startswith(prefix.lower()), win_path
    return os.path.join(picture_dir(), win_path[len(prefix):])


def picture_ini():
    path = os.path.join(picture_dir(), "Picture.ini")
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        text = f.read().decode("gbk")
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def seed(slots, keep_open):
    """Mv.ini with KeepOpen, and Picture.ini with the given slot paths (Windows paths)."""
    os.makedirs(picture_dir(), exist_ok=True)
    with open(os.path.join(harness.data_dir(), "Mv.ini"), "wb") as f:
        f.write((KEEP_OPEN_INI % keep_open).encode("gbk"))
    lines = ["[Picture]"] + ["%d=%s" % (n, p) for n, p in sorted(slots.items())]
    with open(os.path.join(picture_dir(), "Picture.ini"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


def seeded_copy(number, size, colour):
    """A picture copy already in PictureDir; returns its Windows path."""
    os.makedirs(picture_dir(), exist_ok=True)
    make_image(os.path.join(picture_dir(), "%d.PNG" % number), size, colour)
    return picture_dir_win() + "\\%d.PNG" % number


def chat_clipboard(chat):
    """The formats the chat window saw at its last Ctrl+V: {name: bytes}."""
    lines = chat.lines()
    starts = [i for i, l in enumerate(lines) if l.startswith("key down vk=86")]
    formats = {}
    for line in lines[starts[-1]:]:
        if line == "clip end":
            break
        m = re.match(r"clip fmt=\d+ name=(\S+)(?: size=\d+ hex=([0-9a-fA-F]*))?", line)
        if m:
            formats[m.group(1)] = bytes.fromhex(m.group(2) or "")
    return formats


def html_fragment(cf_html):
    text = cf_html.rstrip(b"\0")
    header = dict(re.findall(rb"(StartFragment|EndFragment|StartHTML|EndHTML):(\d+)", text))
    start, end = int(header[b"StartFragment"]), int(header[b"EndFragment"])
    assert int(header[b"EndHTML"]) == len(text), (header, len(text))
    assert text[int(header[b"StartHTML"]):].startswith(b"<html>")
    return text[start:end].decode("utf-8")


def dib_size(dib):
    width = int.from_bytes(dib[4:8], "little", signed=True)
    height = int.from_bytes(dib[8:12], "little", signed=True)
    return width, abs(height)


class PicturePanelTest(unittest.TestCase):
    def setUp(self):
        kill_my_morvane()
        harness.reset_data()
        self.tmp = tempfile.mkdtemp(prefix="mvpic")
        self.chat = None
        self.procs = []

    def tearDown(self):
        kill_my_morvane()
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if self.chat:
            self.chat.close()

    def start(self):
        self.procs.append(harness.wine(harness.MORVANE))
        harness.wait_for(lambda: morvane_windows(BAR_W, BAR_H), 30, "the bar")

    def open_panel(self):
        harness.click(*PICTURE_BUTTON)
        wid, x, y = harness.wait_for(lambda: morvane_windows(PANEL_W, PANEL_H), 10,
                                     "the picture panel")[0]
        self.assertEqual((x, y), (PANEL_LEFT, PANEL_TOP))
        harness.wait_for_pixel(PANEL_LEFT + 104, PANEL_TOP + 50, ORANGE, "the panel to paint")
        return wid

    def shown(self, *points):
        """The screen's colours at these points now."""
        colours = harness.screen_pixels(points)
        return colours if len(points) > 1 else colours[0]

    def wait_for_pixel(self, point, expected, what):
        harness.wait_for_pixel(*point, expected, what, tolerance=40)

    def pick_in_dialog(self, slot, path):
        """path: a Linux path, or a Windows path (with a backslash) as it stands."""
        harness.click(*slot_centre(slot), button=3)
        settings_ui.wait_for_edit_focus("the file dialog, ready for the file name")
        harness.xdo("type", "--delay", "30", path if "\\" in path else harness.winpath(path))
        harness.xdo("key", "Return")
        try:
            harness.wait_for(lambda: not harness.xdo("search", "--onlyvisible", "--name",
                                                     "^(打开|Open)$").stdout.split(), 10,
                             "the dialog to close")
        except AssertionError:
            harness.screenshot("/tmp/pictures-dialog.png")
            raise

    def test_right_click_copies_the_picked_picture_under_its_real_type_and_shows_it(self):
        # No picture folder yet: the panel starts with nine empty slots and makes it.
        os.makedirs(harness.data_dir(), exist_ok=True)
        with open(os.path.join(harness.data_dir(), "Mv.ini"), "wb") as f:
            f.write((KEEP_OPEN_INI % 1).encode("gbk"))
        red = make_image(os.path.join(self.tmp, "red.png"), "40x30", "#FF0000")
        # JPEG data behind a .png name: stored as .JPEG.
        blue = make_image(os.path.join(self.tmp, "blue.png"), "20x20", "#0000FF", fmt="jpg")
        self.chat = harness.ChatWindow(self.tmp)
        self.start()
        self.chat.focus()
        self.open_panel()
        self.assertTrue(os.path.isdir(picture_dir()))
        harness.wait_for_pixels({p: WHITE for slot in SLOTS
                                 for p in (slot_centre(slot), delete_button_centre(slot))},
                                "nine empty slots without delete buttons")

        self.pick_in_dialog(5, red)
        first = harness.wait_for(lambda: picture_ini().get("5"), 10, "slot 5 in Picture.ini")
        self.assertRegex(first, r"^" + re.escape(picture_dir_win()) + r"\\\d{5}\.PNG$")
        number = int(re.search(r"(\d{5})\.PNG$", first).group(1))
        self.assertTrue(15585 <= number <= 95850)
        with open(to_linux(first), "rb") as a, open(red, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.wait_for_pixel(slot_centre(5), (255, 0, 0), "the red picture in slot 5")
        self.assertFalse(close_to(self.shown(delete_button_centre(5)),
                                  (255, 0, 0)), "slot 5's delete button is shown")
        self.assertEqual(self.shown(slot_centre(6)), WHITE)

        self.pick_in_dialog(5, blue)
        second = harness.wait_for(lambda: picture_ini().get("5") != first and
                                  picture_ini().get("5"), 10, "slot 5's new copy")
        self.assertRegex(second, r"\\\d{5}\.JPEG$")
        self.assertTrue(os.path.exists(to_linux(second)))
        # The old copy goes after Picture.ini names the new one.
        harness.wait_for(lambda: not os.path.exists(to_linux(first)), 10, "the old copy deleted")
        self.wait_for_pixel(slot_centre(5), (0, 0, 255), "the blue picture in slot 5")

        # Picking the slot's own copy keeps a copy of it.
        self.pick_in_dialog(5, second)
        third = harness.wait_for(lambda: picture_ini().get("5") != second and
                                 picture_ini().get("5"), 10, "slot 5's third copy")
        self.assertTrue(os.path.exists(to_linux(third)))
        harness.wait_for(lambda: not os.path.exists(to_linux(second)), 10, "the second copy deleted")
        self.wait_for_pixel(slot_centre(5), (0, 0, 255), "still the blue picture")

        # After the dialog the chat window has the keyboard again: a left click pastes there.
        harness.click(*slot_centre(5))
        harness.wait_for(lambda: any(l == "clip end" for l in self.chat.lines()), 10,
                         "the paste into the chat window")
        self.assertIn(third, html_fragment(chat_clipboard(self.chat)["HTML_Format"]))

    def test_left_click_pastes_the_picture_and_gives_the_clipboard_back(self):
        copy = seeded_copy(23456, "30x20", "#00FF00")
        seed({2: copy}, keep_open=1)
        self.chat = harness.ChatWindow(self.tmp)
        user_text = "the user's own text"
        harness.clip_set("13", (user_text.encode("utf-16-le") + b"\0\0").hex())
        self.start()
        self.chat.focus()
        harness.wait_for(lambda: "focus gained" in self.chat.lines(), 10, "the chat's focus")
        self.focus_mark = len(self.chat.lines())
        self.open_panel()
        self.wait_for_pixel(slot_centre(2), (0, 255, 0), "the green picture in slot 2")
        # An empty slot does nothing.
        harness.click(*slot_centre(3))
        harness.click(*slot_centre(2))
        harness.wait_for(lambda: any(l == "clip end" for l in self.chat.lines()), 10,
                         "the paste")
        formats = chat_clipboard(self.chat)
        self.assertIn("HTML_Format", formats)
        fragment = html_fragment(formats["HTML_Format"])
        self.assertEqual(fragment, '<img src="%s"  alt="" id="img" />' % copy)
        self.assertIn("CF_DIB", formats)
        self.assertEqual(dib_size(formats["CF_DIB"]), (30, 20))
        pastes = [l for l in self.chat.lines() if l.startswith("key down vk=86")]
        self.assertEqual(len(pastes), 1, "one paste, none from the empty slot")
        self.assertTrue(self.chat.lines()[-1] != "focus lost" and
                        "focus lost" not in self.chat.lines()[self.focus_mark:],
                        "the chat window kept the keyboard focus")

        def restored():
            return any(l.startswith("fmt=13 ") and
                       (user_text.encode("utf-16-le")).hex() in l for l in harness.clip_dump())
        harness.wait_for(restored, 10, "the user's clipboard back")
        self.assertTrue(morvane_windows(PANEL_W, PANEL_H), "KeepOpen 1 keeps the panel")

    def test_delete_button_empties_only_its_own_slot(self):
        paths = {1: seeded_copy(30001, "10x10", "#FF0000"),
                 4: seeded_copy(30004, "10x10", "#00FF00"),
                 9: seeded_copy(30009, "10x10", "#0000FF")}
        seed(paths, keep_open=1)
        self.start()
        self.open_panel()
        self.wait_for_pixel(slot_centre(4), (0, 255, 0), "slot 4's picture")
        harness.click(*delete_button_centre(4))
        harness.wait_for(lambda: picture_ini().get("4") == "", 10, "slot 4 emptied")
        self.assertFalse(os.path.exists(to_linux(paths[4])))
        ini = picture_ini()
        self.assertEqual((ini["1"], ini["9"]), (paths[1], paths[9]))
        self.assertTrue(os.path.exists(to_linux(paths[1])))
        self.assertTrue(os.path.exists(to_linux(paths[9])))
        self.wait_for_pixel(slot_centre(4), WHITE, "slot 4 shows nothing")
        self.assertEqual(self.shown(delete_button_centre(4)), WHITE)
        self.assertTrue(close_to(self.shown(slot_centre(1)), (255, 0, 0)))
        self.assertTrue(close_to(self.shown(slot_centre(9)), (0, 0, 255)))
        for slot, colour in ((1, (255, 0, 0)), (9, (0, 0, 255))):
            button = self.shown(delete_button_centre(slot))
            self.assertFalse(close_to(button, colour), "slot %d keeps its button" % slot)

    def test_missing_copy_still_delivers_and_keep_open_0_hides_the_panel(self):
        missing = picture_dir_win() + "\\45678.PNG"
        seed({7: missing}, keep_open=0)
        self.chat = harness.ChatWindow(self.tmp)
        self.start()
        self.chat.focus()
        self.open_panel()
        harness.wait_for_pixel(*slot_centre(7), WHITE, "slot 7 shows nothing")
        harness.wait_for(lambda: self.shown(delete_button_centre(7)) != WHITE, 10,
                         "slot 7's delete button")
        self.assertNotEqual(self.shown(delete_button_centre(7)), WHITE,
                            "the slot counts as filled")
        harness.click(*slot_centre(7))
        harness.wait_for(lambda: any(l == "clip end" for l in self.chat.lines()), 10,
                         "the paste")
        formats = chat_clipboard(self.chat)
        self.assertIn(missing, html_fragment(formats["HTML_Format"]))
        harness.wait_for(lambda: not morvane_windows(PANEL_W, PANEL_H), 10,
                         "the panel to hide")

    def test_the_panel_follows_the_bar(self):
        seed({}, keep_open=1)
        self.start()
        self.open_panel()
        harness.click(*PICTURE_BUTTON)  # hidden: it is re-placed all the same
        harness.wait_for(lambda: not morvane_windows(PANEL_W, PANEL_H), 10, "the panel to hide")
        # Drag the bar by its left margin up into the upper half.
        x, y = BAR_LEFT + 3, BAR_TOP + 20
        harness.xdo("mousemove", "--sync", x, y)
        harness.xdo("mousedown", 1)
        # Each step waits for the bar to follow, as a hand does: X sends the pointer's moves
        # only to the window under it, so a pointer that ran ahead of a busy bar would leave
        # it behind for good.
        try:
            for step in range(1, 11):
                harness.xdo("mousemove", "--sync", x - 60 * step, y - 70 * step)
                top = BAR_TOP - 70 * step
                harness.wait_for(lambda: morvane_windows(BAR_W, BAR_H) and
                                 morvane_windows(BAR_W, BAR_H)[0][2] == top, 10, "the moved bar")
        finally:
            harness.xdo("mouseup", 1)
        bar_top = BAR_TOP - 700
        bar_left = morvane_windows(BAR_W, BAR_H)[0][1]
        harness.click(*PICTURE_BUTTON_AT(bar_left, bar_top))
        _, px, py = harness.wait_for(lambda: morvane_windows(PANEL_W, PANEL_H), 10,
                                     "the panel")[0]
        # Upper half: the panel hangs below the bar.
        self.assertEqual((px, py), (bar_left, bar_top + BAR_H))

    def test_an_animated_gif_plays(self):
        os.makedirs(picture_dir(), exist_ok=True)
        gif = os.path.join(picture_dir(), "40000.GIF")
        subprocess.run(["convert", "-delay", "100", "-size", "20x20", "xc:#FF0000", "xc:#0000FF",
                        "-loop", "0", gif], check=True)
        seed({8: picture_dir_win() + "\\40000.GIF"}, keep_open=1)
        self.start()
        self.open_panel()
        for colour in ((255, 0, 0), (0, 0, 255), (255, 0, 0)):
            self.wait_for_pixel(slot_centre(8), colour, "the frame %s" % (colour,))

    def test_a_failed_copy_pastes_nothing(self):
        copy = seeded_copy(34567, "10x10", "#00FF00")
        seed({3: copy}, keep_open=0)
        self.chat = harness.ChatWindow(self.tmp)
        self.start()
        self.chat.focus()
        self.open_panel()
        # Another program keeps the clipboard open: the picture cannot be put on it.
        holder = subprocess.Popen(["wine", harness.CLIP, "hold", "4000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            harness.click(*slot_centre(3))
            # KeepOpen 0: the panel hides once the send has run to its end.
            harness.wait_for(lambda: not morvane_windows(PANEL_W, PANEL_H), 10,
                             "the send to end")
        finally:
            holder.wait(20)
            holder.stdout.close()
        self.assertFalse([l for l in self.chat.lines() if l.startswith("key down vk=86")],
                         "nothing was pasted")


class TypeCommandTest(unittest.TestCase):
    def test_prints_the_detected_type_per_file(self):
        tmp = tempfile.mkdtemp(prefix="mvtype")
        files = [
            (make_image(os.path.join(tmp, "a.png"), "4x4", "#FF0000"), "PNG"),
            (make_image(os.path.join(tmp, "jpeg-data.png"), "4x4", "#FF0000", fmt="jpg"),
             "JPEG"),
            (make_image(os.path.join(tmp, "图片.gif"), "4x4", "#FF0000"), "GIF"),
            (os.path.join(tmp, "missing.bmp"), ""),
            (tmp, ""),
        ]
        with open(os.path.join(tmp, "short.bmp"), "wb") as f:
            f.write(b"BM" + b"\0" * 13)  # a 15-byte head never gets a type
        files.append((os.path.join(tmp, "short.bmp"), ""))
        # Output into a file, not a pipe: the first Wine program of a session leaves helper
        # processes behind that would hold a pipe open.
        out_path = os.path.join(tmp, "out.txt")
        with open(out_path, "wb") as out:
            r = subprocess.run(["wine", harness.MVTOOL, "type",
                                *[harness.winpath(p) for p, _ in files]],
                               stdout=out, stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(r.returncode, 0)
        with open(out_path, "rb") as f:
            self.assertEqual(f.read().decode("utf-8").split("\n"), [t for _, t in files] + [""])


if __name__ == "__main__":
    unittest.main()
