"""备份 and 还原 in the settings window: the dated archive on the desktop, and putting a
".mvd" back without ever losing the data folder."""

import io
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

import harness
from settings_ui import (BACKUP, DELETE, EDITOR, NUMBER, RESTORE, TITLE, Morvane, answer_box,
                         click_and_answer, click_control, controls, dialogs, stored_phrases,
                         wait_for_edit_focus, warm_up)

FOUR = ["第一句 one", "第二句 two", "第三句 three", "第四句 four"]
NOT_READABLE = "所选文件不是可读取的 Morvane 备份文件，无法还原。\r\n\r\n原有数据未作任何改动。"
EXE_NOT_COPIED = "【备份失败】\r\n\r\n\r\n程序文件 Morvane.exe 无法复制到临时文件夹 "
TEMP_COPY_FAILED_END = "，无法还原。\r\n\r\n原有数据未作任何改动。"
ARCHIVE_NAME = re.compile(r"^Mv备份(\d+)年(\d+)月(\d+)日(?:(\d+)时(?:(\d+)分(?:(\d+)秒)?)?)?\.zip$")


def setUpModule():
    warm_up()


def entry_names(archive):
    """Entry names as stored in the headers (GBK, no UTF-8 flag), in archive order; the
    UTF-8 name of the Unicode Path field, which newer readers put in filename, is not looked at."""
    return [i.orig_filename.encode("cp437").decode("gbk") if not i.flag_bits & 0x800
            else i.orig_filename for i in archive.infolist()]


def desktop_archives():
    folder = harness.desktop()
    out = {}
    for name in os.listdir(folder):
        if ARCHIVE_NAME.match(name):
            out[name] = os.path.getmtime(os.path.join(folder, name))
    return out


def temp_folder_win():
    """The temporary folder the prefix's TEMP names (Wine 8: C:\\users\\NAME\\Temp)."""
    with open(os.path.join(harness.PREFIX, "user.reg"), encoding="utf-8", errors="replace") as f:
        found = re.search(r'^"TEMP"="([A-Za-z]:\\\\.*)"$', f.read(), re.M)
    return found.group(1).replace("\\\\", "\\")


def temp_folder():
    drive, rest = temp_folder_win().split(":\\", 1)
    path = os.path.join(harness.PREFIX, "drive_" + drive.lower(), *rest.split("\\"))
    os.makedirs(path, exist_ok=True)
    return path


def held_placeholder(path):
    """A file at path that another program holds open, so that nothing can replace it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"held by another program")
    return harness.hold("files", "120000", harness.winpath(path))


def folder_snapshot(folder):
    """{relative path: bytes} of every file below folder."""
    snap = {}
    for root, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            with open(path, "rb") as fh:
                snap[os.path.relpath(path, folder)] = fh.read()
    return snap


class BackupTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.made = []

    def tearDown(self):
        harness.kill_morvane()
        for path in self.made:
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def back_up(self):
        """Clicks 备份; returns the message box and the path of the new desktop archive."""
        before = desktop_archives()
        box = click_and_answer(BACKUP)
        after = desktop_archives()
        new = [n for n, t in after.items() if before.get(n) != t]
        self.assertEqual(len(new), 1, (before, after))
        path = os.path.join(harness.desktop(), new[0])
        self.made.append(path)
        return box, path

    def restore(self, mvd_path):
        """Clicks 还原, chooses the file in the open-file dialog; returns the message box."""
        click_control(RESTORE)
        chooser = wait_for_edit_focus("the file dialog, ready for the file name")
        self.assertEqual(chooser["owner"], TITLE)
        harness.xdo("type", "--delay", "10", harness.winpath(mvd_path))
        harness.xdo("key", "Return")
        box = harness.wait_for(lambda: [d for d in dialogs() if d["title"] == "还原"], 20,
                               "the restore message")[0]
        answer_box()
        return box

    def extract_mvd(self, archive_path):
        with zipfile.ZipFile(archive_path) as desk:
            names = entry_names(desk)
            info = desk.infolist()[names.index("Mv数据.mvd")]
            data = desk.read(info)
        path = os.path.join(self.tmp, "backup.mvd")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_mvtool_speaks_the_language_of_the_system(self):
        """Wine gives a program the user interface language of its locale."""
        missing = harness.winpath(os.path.join(self.tmp, "gone", "Mv.edb"))
        for locale, start in (("en_US.UTF-8", "mvtool: cannot open %s: the folder does not exist "
                               "or the path is not valid (-4" % missing),
                              ("zh_CN.UTF-8", "mvtool: 无法打开 %s：文件夹不存在或路径无效（错误 -4"
                               % missing)):
            with self.subTest(locale):
                with tempfile.TemporaryFile() as err:
                    code = subprocess.run(["wine", harness.MVTOOL, "list", missing],
                                          stdout=subprocess.DEVNULL, stderr=err, timeout=60,
                                          env=dict(os.environ, LC_ALL=locale)).returncode
                    err.seek(0)
                    told = err.read().decode("utf-8", "replace")
                self.assertEqual(code, 1)
                self.assertTrue(told.startswith(start), told)

    def test_backup_puts_both_archives_on_the_desktop(self):
        app = Morvane(phrases=FOUR)
        app.open_settings()
        started = time.localtime()
        box, path = self.back_up()
        self.assertEqual((box["text"], box["title"], box["owner"], box["icon"]),
                         ("【备份成功】\r\n\r\n\r\n备份文件已放置桌面", "备份", TITLE, False))
        y, mo, d = (int(g) for g in ARCHIVE_NAME.match(os.path.basename(path)).groups()[:3])
        self.assertEqual((y, mo, d), started[:3])
        with zipfile.ZipFile(path) as desk:
            self.assertEqual(sorted(entry_names(desk)), ["Morvane.exe", "Mv数据.mvd"])
            with open(harness.MORVANE, "rb") as f:
                self.assertEqual(desk.read("Morvane.exe"), f.read())
            mvd = zipfile.ZipFile(io.BytesIO(desk.read(desk.infolist()[
                entry_names(desk).index("Mv数据.mvd")])))
        names = entry_names(mvd)
        self.assertTrue({"Mv.ini", "Mv.edb", "Mv.EDT"} <= set(names), names)
        for name in ("Mv.ini", "Mv.edb", "Mv.EDT"):
            with open(os.path.join(harness.data_dir(), name), "rb") as f:
                self.assertEqual(mvd.read(name), f.read(), name)
        self.assertIsNone(mvd.testzip())
        # The staging folder is gone.
        # Deleted once the message box is answered.
        harness.wait_for(lambda: not os.path.exists(os.path.join(temp_folder(), "备份文件")), 10,
                         "the staging folder to go")

    def test_restore_brings_back_deleted_phrases(self):
        app = Morvane(phrases=FOUR)
        app.open_settings()
        _, path = self.back_up()
        mvd = self.extract_mvd(path)
        edb = os.path.join(harness.data_dir(), "Mv.edb")
        backed_up_mtime = int(os.path.getmtime(edb))
        for _ in range(2):
            click_and_answer(DELETE)
        self.assertEqual(stored_phrases(), FOUR[2:])
        time.sleep(1.1)  # so that a restored time differs from a fresh write
        box = self.restore(mvd)
        self.assertEqual((box["text"], box["owner"]), ("备份文件已还原！", TITLE))
        ctls = controls()
        self.assertEqual((ctls[NUMBER]["items"], ctls[NUMBER]["sel"]),
                         ([(str(i), i) for i in range(1, 5)], 0))
        self.assertEqual(ctls[EDITOR]["text"], FOUR[0])
        self.assertEqual(stored_phrases(), FOUR)
        self.assertEqual(int(os.path.getmtime(edb)), backed_up_mtime)
        self.assertFalse(os.path.exists(harness.data_dir() + ".restore"))
        self.assertFalse(os.path.exists(harness.data_dir() + ".old"))

    def test_cancelling_the_dialog_changes_nothing(self):
        app = Morvane(phrases=FOUR)
        app.open_settings()
        before = folder_snapshot(harness.data_dir())
        shown = controls()
        click_control(RESTORE)
        wait_for_edit_focus("the file dialog, ready for keys")
        harness.xdo("key", "Escape")
        harness.wait_for(lambda: not dialogs(), 10, "the dialog to close")
        self.assertEqual(folder_snapshot(harness.data_dir()), before)
        after = controls()
        self.assertEqual((after[NUMBER], after[EDITOR]["text"]),
                         (shown[NUMBER], shown[EDITOR]["text"]))

    def test_a_file_that_is_not_a_readable_backup_keeps_the_data(self):
        app = Morvane(phrases=FOUR)
        app.open_settings()
        _, path = self.back_up()
        with open(self.extract_mvd(path), "rb") as f:
            good = f.read()
        traversal = io.BytesIO()
        with zipfile.ZipFile(traversal, "w") as z:
            z.writestr("Mv.edb", b"x")
            z.writestr("../evil.txt", b"outside")
        cases = {
            "not a zip": b"this is not an archive" * 50,
            "truncated": good[: len(good) // 2],
            "corrupted entry": good[:200] + bytes(b ^ 0x55 for b in good[200:260]) + good[260:],
            "leaves the folder": traversal.getvalue(),
        }
        before = folder_snapshot(harness.data_dir())
        shown = controls()
        for name, data in cases.items():
            with self.subTest(case=name):
                mvd = os.path.join(self.tmp, "bad.mvd")
                with open(mvd, "wb") as f:
                    f.write(data)
                box = self.restore(mvd)
                self.assertEqual((box["text"], box["owner"]), (NOT_READABLE, TITLE))
                self.assertEqual(folder_snapshot(harness.data_dir()), before)
                self.assertFalse(os.path.exists(os.path.join(harness.appdata(), "evil.txt")))
                after = controls()
                self.assertEqual((after[NUMBER], after[EDITOR]["text"]),
                                 (shown[NUMBER], shown[EDITOR]["text"]))

    # A step that another program blocks is the one the box names, and nothing is lost.
    def hold(self, path):
        holder = held_placeholder(path)

        def release():
            harness.let_go(holder)
            if os.path.isfile(path):
                os.remove(path)

        self.addCleanup(release)

    def test_a_program_file_that_cannot_be_copied_is_named_and_leaves_no_archive(self):
        app = Morvane(phrases=FOUR)
        app.open_settings()
        staging = os.path.join(temp_folder(), "备份文件")
        self.addCleanup(shutil.rmtree, staging, True)
        self.hold(os.path.join(staging, "Morvane.exe"))
        data = folder_snapshot(harness.data_dir())
        before = desktop_archives()
        box = click_and_answer(BACKUP)
        self.assertEqual((box["title"], box["owner"]), ("备份", TITLE))
        self.assertTrue(box["text"].startswith(EXE_NOT_COPIED), box["text"])
        self.assertTrue(box["text"].endswith("\\备份文件，未生成备份文件"), box["text"])
        self.assertEqual(desktop_archives(), before, "an archive without the program")
        self.assertEqual(folder_snapshot(harness.data_dir()), data)

    def test_a_backup_that_cannot_be_copied_to_the_temporary_folder_changes_nothing(self):
        app = Morvane(phrases=FOUR)
        app.open_settings()
        _, path = self.back_up()
        mvd = self.extract_mvd(path)
        click_and_answer(DELETE)
        self.hold(os.path.join(temp_folder(), "Mv数据.zip"))
        data = folder_snapshot(harness.data_dir())
        shown = controls()
        box = self.restore(mvd)
        self.assertEqual(box["owner"], TITLE)
        self.assertTrue(box["text"].startswith("所选文件无法复制到临时文件夹 "), box["text"])
        self.assertTrue(box["text"].endswith("\\Temp\\Mv数据.zip" + TEMP_COPY_FAILED_END),
                        box["text"])
        self.assertEqual(folder_snapshot(harness.data_dir()), data)
        self.assertEqual(stored_phrases(), FOUR[1:])
        after = controls()
        self.assertEqual((after[NUMBER], after[EDITOR]["text"]),
                         (shown[NUMBER], shown[EDITOR]["text"]))


if __name__ == "__main__":
    unittest.main()
