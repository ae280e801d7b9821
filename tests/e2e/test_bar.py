"""The floating bar and start-up, as a user meets them."""

import os
import subprocess
import tempfile
import time
import unittest

import harness
import settings_ui

SW, SH = 1920, 1080
BAR_W, BAR_H = 180, 40
CENTRED = (SW // 2 - BAR_W // 2, SH - BAR_H - BAR_H)  # left, top


def ini_text():
    path = os.path.join(harness.data_dir(), "Mv.ini")
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("gbk")


def write_ini(text):
    os.makedirs(harness.data_dir(), exist_ok=True)
    with open(os.path.join(harness.data_dir(), "Mv.ini"), "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("gbk"))


def saved_position():
    values = {}
    for line in ini_text().splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            values[k.strip()] = v.strip()
    if "Y坐标" not in values or "X坐标" not in values:
        return None
    return int(values["Y坐标"]), int(values["X坐标"])  # left, top


def bar_windows():
    return [(wid, x, y) for wid, (x, y, w, h) in harness.shown_windows()
            if (w, h) == (BAR_W, BAR_H)]


def bar_places():
    """(left, top) of each bar where Windows has it, also off the screen."""
    return [(x, y) for x, y, w, h in settings_ui.program_windows("Morvane.exe")
            if (w, h) == (BAR_W, BAR_H)]


def visible_morvane_windows():
    return harness.xdo("search", "--onlyvisible", "--class", "morvane.exe").stdout.split()


# Loaded when first needed, never by the bar alone.
LAZY_LIBRARIES = {"comctl32.dll", "comdlg32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
                  "gdiplus.dll"}


def loaded_libraries():
    """Lower-case file names of the DLLs mapped into the running Morvane.exe."""
    names = set()
    for pid in harness.own_processes("Morvane.exe"):
        with open("/proc/%d/maps" % pid) as f:
            for line in f:
                fields = line.split(None, 5)
                if len(fields) == 6 and fields[5].strip().lower().endswith(".dll"):
                    names.add(os.path.basename(fields[5].strip()).lower())
    return names


class BarTest(unittest.TestCase):
    def setUp(self):
        harness.kill_morvane()
        harness.reset_data()
        self.tmp = tempfile.mkdtemp()
        self.procs = []

    def tearDown(self):
        harness.kill_morvane()
        for p in self.procs:
            p.kill()

    def start(self):
        # The previous instance's windows can outlive its process for a moment.
        harness.wait_for(lambda: not bar_windows(), 10, "the old bar to go")
        p = harness.wine(harness.MORVANE)
        self.procs.append(p)
        bar = harness.wait_for(lambda: bar_windows(), 30, "the bar")[0]
        harness.wait_for(lambda: saved_position() is not None, 10, "the saved position")
        return bar

    def test_first_start_creates_data_and_centres_the_bar(self):
        wid, x, y = self.start()
        self.assertEqual((x, y), CENTRED)
        data = harness.data_dir()
        harness.wait_for(lambda: os.path.exists(os.path.join(data, "Mv.ini")), 5, "Mv.ini")
        self.assertEqual(os.path.getsize(os.path.join(data, "Mv.edb")), 204)
        self.assertEqual(os.path.getsize(os.path.join(data, "Mv.EDT")), 1536)
        self.assertEqual(saved_position(), CENTRED)
        self.assertEqual([l for l in ini_text().splitlines() if l.startswith("[")], ["[窗口位置]"])
        shot = harness.screenshot(os.path.join(self.tmp, "bar.png"))
        self.assertEqual(harness.pixel(shot, x + 2, y + 2), (241, 89, 42))
        self.assertEqual(harness.pixel(shot, x + 2, y + BAR_H - 2), (179, 66, 31))
        self.assertEqual(harness.pixel(shot, x + 2, y + BAR_H - 5), (241, 89, 42))
        self.assertEqual(harness.pixel(shot, x + 170, y + BAR_H - 1), (179, 66, 31))

    def test_saved_positions_at_start(self):
        # (X坐标 = top, Y坐标 = left) as written, and where the bar must end up.
        cases = [
            ("500", "1500", (1500, 500)),
            ("500", "2000", CENTRED),
            ("1100", "1500", CENTRED),
            ("1080", "1920", (1920, 1080)),
            ("-30", "-50", (-50, -30)),
            (None, "700", CENTRED),
        ]
        # F4 from a chat window shows the list only once start-up is over (the hotkey is
        # registered after the placement and answered by the message loop), so the bar's
        # place seen after that is where start-up left it.
        chat = harness.ChatWindow(self.tmp)
        self.addCleanup(chat.close)
        for top, left, expected in cases:
            with self.subTest(top=top, left=left):
                harness.kill_morvane()
                harness.wait_for(lambda: not bar_windows(), 10, "the old bar to go")
                harness.reset_data()
                lines = ["[窗口位置]"]
                if top is not None:
                    lines.append("X坐标=" + top)
                lines.append("Y坐标=" + left)
                write_ini("\n".join(lines) + "\n")
                self.procs.append(harness.wine(harness.MORVANE))
                harness.wait_for(bar_places, 30, "the bar")
                shown = len(settings_ui.program_windows("Morvane.exe"))
                chat.focus()
                harness.xdo("key", "F4")
                harness.wait_for(lambda: len(settings_ui.program_windows("Morvane.exe")) ==
                                 shown + 1, 10, "the list popup by F4")
                self.assertEqual(bar_places(), [expected])
                self.assertEqual(saved_position(), expected)

    def test_drag_moves_the_bar_and_saves_its_edges(self):
        wid, x, y = self.start()
        # Paced like a hand: Wine must see the pointer over the bar before the press.
        harness.xdo("mousemove", "--sync", x + 3, y + 20)
        time.sleep(0.3)
        harness.xdo("mousedown", 1)
        time.sleep(0.2)
        for step in range(1, 11):
            harness.xdo("mousemove", "--sync", x + 3 - 30 * step, y + 20 - 40 * step)
            time.sleep(0.03)
        time.sleep(0.2)
        harness.xdo("mouseup", 1)
        expected = (x - 300, y - 400)
        try:
            harness.wait_for(lambda: saved_position() == expected, 5, "the dragged position")
        except AssertionError:
            self.fail("bar saved at %s after a drag to %s" % (saved_position(), expected))
        _, nx, ny = bar_windows()[0]
        self.assertEqual((nx, ny), expected)

    def test_the_bar_alone_loads_no_library_it_does_not_use(self):
        # Away from where the bar appears: the pointer over the bar loads the popups' part.
        harness.xdo("mousemove", "--sync", 5, 5)
        wid, x, y = self.start()
        self.assertIn("user32.dll", loaded_libraries())
        self.assertEqual(loaded_libraries() & LAZY_LIBRARIES, set())
        harness.xdo("mousemove", "--sync", x + 60, y + 20)
        harness.wait_for(lambda: "comctl32.dll" in loaded_libraries(), 10,
                         "the common controls with the pointer over the bar")
        self.assertEqual(loaded_libraries() & LAZY_LIBRARIES, {"comctl32.dll"})

    def test_second_start_changes_nothing(self):
        self.start()
        data = harness.data_dir()
        before = {n: open(os.path.join(data, n), "rb").read() for n in os.listdir(data)}
        mtimes = {n: os.stat(os.path.join(data, n)).st_mtime_ns for n in os.listdir(data)}
        second = subprocess.run(["wine", harness.MORVANE], capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(len(bar_windows()), 1)
        after = {n: open(os.path.join(data, n), "rb").read() for n in os.listdir(data)}
        self.assertEqual(before, after)
        self.assertEqual(mtimes, {n: os.stat(os.path.join(data, n)).st_mtime_ns
                                  for n in os.listdir(data)})

    def test_clicks_and_f4_leave_the_chat_window_focused(self):
        chat = harness.ChatWindow(self.tmp)
        try:
            wid, x, y = self.start()
            chat.focus()
            harness.wait_for(lambda: "focus gained" in chat.read(), 5, "chat focus")
            shown_before = len(visible_morvane_windows())
            harness.click(x + 60, y + 20)  # 超级按钮_列表
            harness.wait_for(lambda: len(visible_morvane_windows()) == shown_before + 1, 10,
                             "the list popup")
            harness.click(x + 60, y + 20)
            harness.wait_for(lambda: len(visible_morvane_windows()) == shown_before, 10,
                             "the list popup to hide")
            # F4 from the chat window toggles it the same way.
            harness.xdo("key", "F4")
            harness.wait_for(lambda: len(visible_morvane_windows()) == shown_before + 1, 10,
                             "the list popup by F4")
            harness.xdo("key", "F4")
            harness.wait_for(lambda: len(visible_morvane_windows()) == shown_before, 10,
                             "the list popup to hide by F4")
            # Neither the clicks nor the popup took the keyboard focus from the chat window.
            self.assertNotIn("focus lost", chat.read())
        finally:
            chat.close()


if __name__ == "__main__":
    unittest.main()
