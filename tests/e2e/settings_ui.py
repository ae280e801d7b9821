"""Driving the settings window 窗口_设置 as a user does: the bar's right-click opens it, the
mouse and keys work it, and mv_probe reads back what the window shows (texts, ticks, combo
items, focus, message boxes)."""

import os
import subprocess
import time

import harness

PROBE = os.path.join(harness.BUILD, "tests", "fixtures", "mv_probe.exe")
PHRASES = os.path.join(harness.BUILD, "tests", "fixtures", "mv_phrases.exe")

TITLE = "设置"
BAR_W, BAR_H = 180, 40
BAR_LEFT, BAR_TOP = 1920 // 2 - BAR_W // 2, 1080 - BAR_H - BAR_H

# Control tags of the settings window.
NUMBER_CAPTION, NUMBER, ADD, MODIFY, DELETE, EDITOR, FRAME = 101, 102, 103, 104, 105, 106, 107
FONT, WIDTH, ENTER, CTRL, KEEP_OPEN, F4 = 108, 109, 110, 111, 112, 113
BACKUP, RESTORE, ABOUT, QUIT, MORE = 114, 115, 116, 117, 118


def warm_up():
    """The first Wine process of a session starts Wine's own services, which inherit its
    output handles; started here without pipes, they cannot hold a captured output open."""
    subprocess.run(["wine", PROBE], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)


def unhex(value):
    return "" if value == "-" else bytes.fromhex(value).decode("utf-8")


def _fields(line):
    """'ctl id=1 text=.. items=..' -> dict; the text of 透明标签4 holds blanks, so texts are
    hex and every field is one word."""
    out = {}
    for word in line.split()[1:]:
        key, _, value = word.partition("=")
        out[key] = value
    return out


NO_SUCH_WINDOW = 3  # mv_probe controls' exit status when no window has the title


def probe(*args):
    """mv_probe's output; a probe that failed fails the test (it is not an empty answer).
    A probe that looks while a window is being destroyed has been seen to end with status 1
    and no output under load: it is asked again, and only one that keeps failing fails."""
    for _ in range(3):
        r = harness.wine_run(PROBE, *args)
        out = r.stdout.decode("utf-8", "replace")
        absent = args[0] == "controls" and r.returncode == NO_SUCH_WINDOW and not out
        if r.returncode == 0 or absent:
            return out
    raise AssertionError("mv_probe %s: %r" % (" ".join(args), r))


def controls(title=TITLE):
    """The settings window (or the window of that title) as {"window": {...}, id: {...}}, or
    None when it is not shown."""
    out = probe("controls", title)
    result = {}
    for line in out.splitlines():
        if line.startswith("window "):
            if "window" in result:
                raise AssertionError("two windows titled %s: %s" % (title, out))
            result["window"] = {k: int(v) for k, v in _fields(line).items()}
        elif line.startswith("ctl "):
            f = _fields(line)
            c = {"x": int(f["x"]), "y": int(f["y"]), "w": int(f["w"]), "h": int(f["h"]),
                 "enabled": f["enabled"] == "1", "focus": f["focus"] == "1",
                 "visible": f["visible"] == "1", "text": unhex(f["text"])}
            if "check" in f:
                c["check"] = int(f["check"])
            if "sel" in f:
                c["sel"] = int(f["sel"])
                items = [i for i in f["items"].split(",") if i] if f["count"] != "0" else []
                c["items"] = [(unhex(i.split(":")[0]), int(i.split(":")[1])) for i in items]
            if "lineheight" in f:
                c["lineheight"] = int(f["lineheight"])
            result[int(f["id"])] = c
    return result or None


def dialogs():
    boxes = []
    for line in probe("dialogs").splitlines():
        if line.startswith("dialog "):
            f = _fields(line)
            boxes.append({"title": unhex(f["title"]),
                          "owner": None if f["owner"] == "none" else unhex(f["owner"]),
                          "text": unhex(f["text"]), "icon": f["icon"] == "1",
                          "rect": tuple(int(f[k]) for k in ("x", "y", "w", "h")),
                          "active": f["active"] == "1", "focus": f["focus"]})
    return boxes


def program_windows(program):
    """(x, y, w, h) of each visible top-level window of a program (its file name), where
    Windows has it: also off the screen, where X shows no window."""
    places = []
    for line in probe("windows").splitlines():
        f = _fields(line)
        if line.startswith("window ") and f["program"].lower() == program.lower():
            places.append(tuple(int(f[k]) for k in ("x", "y", "w", "h")))
    return places


def wait_for_edit_focus(what="the dialog's edit box to have the keyboard", timeout=15):
    """Waits until a dialog box is the active window with the keyboard focus in an edit box,
    where typed keys go (a file dialog takes a moment after it shows); returns the dialog."""
    def ready():
        return next((d for d in dialogs() if d["active"] and d["focus"].lower() == "edit"),
                    None)
    return harness.wait_for(ready, timeout, what)


def ini_values():
    """{(section, key): value} of Mv.ini."""
    path = os.path.join(harness.data_dir(), "Mv.ini")
    values = {}
    section = None
    if not os.path.exists(path):
        return values
    with open(path, "rb") as f:
        for line in f.read().decode("gbk").splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line:
                k, v = line.split("=", 1)
                values.setdefault((section, k.strip()), v.strip())
    return values


def write_ini(entries):
    """entries: [(section, key, value)] written as a hand-edited Mv.ini (GBK, CRLF)."""
    sections = {}
    for s, k, v in entries:
        sections.setdefault(s, []).append("%s=%s" % (k, v))
    text = "".join("[%s]\r\n%s\r\n" % (s, "\r\n".join(lines)) for s, lines in sections.items())
    os.makedirs(harness.data_dir(), exist_ok=True)
    with open(os.path.join(harness.data_dir(), "Mv.ini"), "wb") as f:
        f.write(text.encode("gbk"))


def db_path():
    return os.path.join(harness.data_dir(), "Mv.edb")


def set_phrases(phrases):
    """A new phrase database holding exactly these phrases."""
    os.makedirs(harness.data_dir(), exist_ok=True)
    r = harness.wine_run(PHRASES, "set", harness.winpath(db_path()),
                         *[p.encode("utf-8").hex() for p in phrases])
    assert r.returncode == 0, r


def stored_phrases():
    r = harness.wine_run(PHRASES, "dump", harness.winpath(db_path()))
    assert r.returncode == 0, r
    return [unhex(l[len("phrase hex="):] or "-") for l in r.stdout.decode().splitlines()
            if l.startswith("phrase hex=")]


def bar_shown():
    for _, (x, y, w, h) in harness.shown_windows():
        if (w, h) == (BAR_W, BAR_H):
            return (x, y)
    return None


class Morvane:
    """One run of the program with the data prepared beforehand."""

    def __init__(self, phrases=None, ini=None, keep_data=False):
        harness.kill_morvane()
        if not keep_data:
            harness.reset_data()
            if ini is not None:
                write_ini(ini)
            if phrases is not None:
                set_phrases(phrases)
        self.proc = harness.wine(harness.MORVANE)
        self.bar = harness.wait_for(bar_shown, 40, "the bar")
        # Start-up is over once the bar's position is in Mv.ini.
        harness.wait_for(lambda: ("窗口位置", "X坐标") in ini_values(), 10, "start-up")

    def stop(self):
        harness.kill_morvane()

    def open_settings(self):
        """Right-click on the bar, as the user opens the settings."""
        x, y = self.bar
        harness.click(x + 60, y + 20, 3)
        return harness.wait_for(controls, 20, "the settings window")

    def wait_closed(self):
        harness.wait_for(lambda: controls() is None, 10, "the settings window to close")


def screen_centre(ctls, tag):
    w, c = ctls["window"], ctls[tag]
    return w["cx"] + c["x"] + c["w"] // 2, w["cy"] + c["y"] + c["h"] // 2


def click_control(tag, ctls=None):
    ctls = ctls or controls()
    harness.click(*screen_centre(ctls, tag))


def click_and_answer(tag, expect_box=True):
    """Clicks a control and, when it raises a message box, returns that box after pressing
    its OK button."""
    ctls = controls()
    click_control(tag, ctls)
    if not expect_box:
        return None
    boxes = harness.wait_for(dialogs, 10, "a message box")
    answer_box()
    return boxes[0]


def answer_box():
    harness.xdo("key", "Return")
    harness.wait_for(lambda: not dialogs(), 10, "the message box to close")


def choose_item(tag, index):
    """Opens a combo box with the mouse and clicks one of its items."""
    click_control(tag)

    def dropped():
        lines = [l for l in probe("droplist").splitlines() if l.startswith("droplist ")]
        return {k: int(v) for k, v in _fields(lines[0]).items()} if lines else None

    f = harness.wait_for(dropped, 10, "the dropped list")
    for _ in range(40):  # the wheel brings the item into view
        rows = f["ch"] // f["itemheight"]
        if f["top"] <= index < f["top"] + rows:
            break
        harness.xdo("mousemove", "--sync", f["cx"] + 12, f["cy"] + f["ch"] // 2)
        harness.xdo("click", 4 if index < f["top"] else 5)
        f = dropped()
    assert f["top"] <= index < f["top"] + f["ch"] // f["itemheight"], f
    harness.click(f["cx"] + 12, f["cy"] + (index - f["top"]) * f["itemheight"] +
                  f["itemheight"] // 2)
    harness.wait_for(lambda: not probe("droplist").strip(), 10, "the list to close")


def replace_editor_text(text):
    """Selects everything in 编辑框1 with the keyboard and types text (ASCII) over it."""
    click_control(EDITOR)
    harness.xdo("key", "ctrl+End")
    harness.xdo("key", "shift+ctrl+Home")
    harness.xdo("key", "Delete")
    if text:
        harness.xdo("type", "--delay", "20", text)
    harness.wait_for(lambda: controls()[EDITOR]["text"] == text, 10, "the typed text")


def close_settings():
    """The window's close command: Alt+F4 once the settings window is the active one. Wine's
    combo box swallows every Alt key, so the focus goes to the editor first."""
    click_control(EDITOR)
    harness.wait_for(lambda: (controls() or {}).get("window", {}).get("active") == 1, 10,
                     "the settings window to be active")
    harness.xdo("key", "alt+F4")
