"""The release archive as a user receives it: MV_RELEASE_ZIP names the archive that
scripts/package.sh made (scripts/check-package.sh sets it); without it these tests skip.
The archive is unpacked into a fresh folder and its own programs are run: the version
resource and icon test of the in-process suite, mvtool --version, and the bar's first-start
test against the unpacked Morvane.exe."""

import hashlib
import os
import re
import shutil
import tempfile
import unittest
import zipfile

import harness
import test_bar

ZIP = os.environ.get("MV_RELEASE_ZIP", "")
UNPACKED = tempfile.mkdtemp(prefix="mv-release-") if ZIP else ""
WIN_TESTS = os.path.join(harness.BUILD, "tests", "mv_win_tests.exe")


def project_version():
    with open(os.path.join(os.path.dirname(__file__), "../../CMakeLists.txt")) as f:
        return re.search(r"project\(Morvane VERSION ([0-9.]+)", f.read()).group(1)


class ReleaseArchiveTest(unittest.TestCase):
    def setUp(self):
        if not ZIP:
            harness.skip_or_fail(self, "release-zip", "MV_RELEASE_ZIP is not set")

    def test_archive_name_checksum_and_entries(self):
        version = project_version()
        self.assertEqual(os.path.basename(ZIP), "Morvane-%s-win64.zip" % version)
        with open(ZIP, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(ZIP + ".sha256") as f:
            self.assertEqual(f.read(), "%s  %s\n" % (digest, os.path.basename(ZIP)))
        with zipfile.ZipFile(ZIP) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], ["Guide.txt", "Morvane.exe", "mvtool.exe"])
            self.assertEqual(len({i.date_time for i in infos}), 1)
            guide = z.read("Guide.txt").decode("utf-8-sig")
        self.assertIn("Morvane %s" % version, guide.splitlines()[0])
        # Chinese first, English second, and every topic the user needs in both.
        self.assertLess(guide.index("中文"), guide.index("English"))
        chinese, english = guide.split("\r\nEnglish\r\n")
        for topic in ("F4", "%APPDATA%\\Morvane", "Mv.ini", "退出程序", "Mv数据.mvd"):
            self.assertIn(topic, chinese)
            self.assertIn(topic, english)

    def test_programs_hold_no_build_paths(self):
        source = os.path.realpath(os.path.join(os.path.dirname(__file__), "../..")).encode()
        for name in ("Morvane.exe", "mvtool.exe"):
            with open(os.path.join(UNPACKED, name), "rb") as f:
                data = f.read()
            self.assertNotIn(source, data, name)
            self.assertNotIn(b"/build/release", data, name)

    def test_mvtool_prints_the_version(self):
        r = harness.wine_run(os.path.join(UNPACKED, "mvtool.exe"), "--version")
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.stdout.decode(), "mvtool %s\n" % project_version())

    def test_version_resource_and_icon_of_the_unpacked_programs(self):
        os.environ["MV_PROGRAM_DIR"] = UNPACKED
        try:
            r = harness.wine_run(WIN_TESTS, "--gtest_filter=ProgramInfoTest.*:-*Forms*",
                                 timeout=120)
        finally:
            del os.environ["MV_PROGRAM_DIR"]
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        self.assertIn(b"[  PASSED  ] 2 tests", r.stdout)


def load_tests(loader, tests, pattern):
    if ZIP:
        with zipfile.ZipFile(ZIP) as z:
            z.extractall(UNPACKED)
        # The bar's first-start test, against the unpacked program instead of the built one.
        harness.MORVANE = os.path.join(UNPACKED, "Morvane.exe")
        # First, on a prefix no other program of the archive has run in yet.
        first = test_bar.BarTest("test_first_start_creates_data_and_centres_the_bar")
        return unittest.TestSuite([first, tests])
    return tests


def tearDownModule():
    if UNPACKED:
        harness.kill_morvane()
        shutil.rmtree(UNPACKED, ignore_errors=True)
