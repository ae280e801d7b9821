"""更多选项, opened from the settings window: starting with Windows through the per-user Run
value, and the phrases exported to and imported from a phrase file through the file dialogs."""

import json
import os
import shutil
import tempfile
import unittest

import harness
import settings_ui
from settings_ui import MORE, Morvane, answer_box, click_control, dialogs, wait_for_edit_focus

OPTIONS = "更多选项"
LOGON, EXPORT, IMPORT = 201, 202, 203
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def setUpModule():
    settings_ui.warm_up()


def run_value():
    """The Run value "Morvane" read back from the registry, or None."""
    r = harness.wine_run("reg", "query", RUN_KEY, "/v", "Morvane")
    if r.returncode != 0:
        # reg's answer for a missing value (in the prefix's language: code page 936 under
        # zh_CN); any other failure is no answer at all.
        said = (r.stdout + r.stderr).decode("gbk", "replace").lower()
        assert r.returncode == 1 and ("unable to find" in said or "找不到" in said), r
        return None
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == "Morvane" and parts[1] == "REG_SZ":
            return parts[2].strip()
    raise AssertionError("reg query found a Morvane value that is no string: %r" % r)


def options():
    return settings_ui.controls(OPTIONS)


def phrase_file(phrases):
    """A phrase file's text as export writes it: one JSON string a line."""
    return "".join(json.dumps(p, ensure_ascii=False) + "\n" for p in phrases).encode("utf-8")


class OptionsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        harness.kill_morvane()
        harness.wine_run("reg", "delete", RUN_KEY, "/v", "Morvane", "/f")
        shutil.rmtree(self.tmp, ignore_errors=True)

    def open_options(self, app):
        app.open_settings()
        click_control(MORE)
        return harness.wait_for(options, 20, "the 更多选项 window")

    def choose_file(self, path):
        """Types a path into the file dialog that is opening and takes it."""
        wait_for_edit_focus("the file dialog, ready for the file name")
        harness.xdo("key", "End")
        harness.xdo("key", "shift+Home")
        harness.xdo("type", "--delay", "10", harness.winpath(path))
        harness.xdo("key", "Return")

    def box(self, what):
        boxes = harness.wait_for(dialogs, 60, what)
        return boxes[0]

    def test_start_with_windows_writes_and_removes_the_run_value(self):
        self.assertIsNone(run_value())
        app = Morvane(phrases=["a"])
        ctls = self.open_options(app)
        self.assertEqual(ctls[LOGON]["check"], 0)
        click_control(LOGON, ctls)
        command = harness.wait_for(run_value, 20, "the Run value")
        self.assertEqual(command.lower(), '"%s"' % harness.winpath(harness.MORVANE).lower())
        self.assertEqual(options()[LOGON]["check"], 1)

        # The next logon: the program the Run value names starts, once.
        harness.kill_morvane()
        program = command.strip('"')
        self.assertTrue(program.upper().startswith("Z:"), program)
        started = harness.wine(program[2:].replace("\\", "/"))
        bar = harness.wait_for(settings_ui.bar_shown, 40, "the bar after the logon")
        second = harness.wine(program[2:].replace("\\", "/"))
        self.assertEqual(second.wait(60), 0)
        self.assertEqual(len([g for _, g in harness.shown_windows()
                              if g[2:] == (settings_ui.BAR_W, settings_ui.BAR_H)]), 1)
        self.assertIsNone(started.poll())

        # Unticked again, the value goes.
        app = Morvane.__new__(Morvane)
        app.bar = bar
        ctls = self.open_options(app)
        self.assertEqual(ctls[LOGON]["check"], 1)
        click_control(LOGON, ctls)
        harness.wait_for(lambda: run_value() is None, 20, "the Run value to go")
        self.assertEqual(options()[LOGON]["check"], 0)

    def test_import_of_a_thousand_lines_and_export_round_trip_byte_for_byte(self):
        phrases = ["第 %d 句：您好，请问有什么可以帮您？" % i if i % 3 else
                   "line %d\r\n\t\"quoted\" \\ back" % i for i in range(1, 1001)]
        source = os.path.join(self.tmp, "in.txt")
        with open(source, "wb") as f:
            f.write(phrase_file(phrases))
        app = Morvane(phrases=[])
        self.open_options(app)
        click_control(IMPORT, options())
        self.choose_file(source)
        preview = self.box("the import's preview")
        self.assertIn("将在现有的 0 条语句之后添加 1000 条语句", preview["text"])
        answer_box()  # 是
        done = self.box("the import's result")
        self.assertIn("已导入 1000 条语句", done["text"])
        answer_box()
        self.assertEqual(settings_ui.stored_phrases(), phrases)

        exported = os.path.join(self.tmp, "out.txt")
        click_control(EXPORT, options())
        self.choose_file(exported)
        self.assertIn("已导出 1000 条语句", self.box("the export's result")["text"])
        answer_box()
        with open(source, "rb") as a, open(exported, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_file_with_an_invalid_line_is_refused_with_its_number(self):
        before = ["kept 1", "保留 2"]
        bad = os.path.join(self.tmp, "bad.txt")
        with open(bad, "wb") as f:
            f.write(phrase_file(["新 1", "new 2", "new 3"]) + "not a phrase\n".encode() +
                    phrase_file(["new 5"]))
        app = Morvane(phrases=before)
        self.open_options(app)
        click_control(IMPORT, options())
        self.choose_file(bad)
        refused = self.box("the refusal")
        self.assertIn("第 4 行", refused["text"])
        self.assertIn("未导入任何语句", refused["text"])
        answer_box()
        self.assertEqual(settings_ui.stored_phrases(), before)


if __name__ == "__main__":
    unittest.main()
