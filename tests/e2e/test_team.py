"""Team phrases across machines: three agents (Morvane in three Wine prefixes, each with its own
wineserver, as three PCs) open one shared folder while two mvtool writers change it, and the
agents click team rows into their chat windows. Wine's drive Z: is the Linux root, so one
Linux folder is the same share for every prefix.

Every delivered text must be a phrase that was written at some time (the writers' texts are
unique, so a torn or mixed-up phrase shows), the writers' acknowledged edits must add up in the
final library, and `mvtool check` must find it sound. Then the share vanishes (the folder is
renamed away): the list still opens with the team rows it had, and follows the share again
when the folder comes back."""

import os
import random
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import settings_ui

AGENTS = 3
# By the two writers together; each edit is one mvtool run under Wine (a few tenths of a
# second), so the two writers set the suite's length.
EDITS = int(os.environ.get("MV_TEAM_EDITS", "1000"))
SEED = ["团队欢迎语 %d" % i for i in range(1, 11)]
LIST_BUTTON = (8 + 118 // 2, 4 + 32 // 2)  # client centre of 超级按钮_列表 in the bar
ROW_H = 20  # FontSize 12 (字体大小 3)
LIST_W = 400  # 宽度 0
BAR_TOP = 1000
COLUMN = 640  # each agent's bar, list and chat window in a column of their own


def agent_prefix(n):
    """A prefix of agent n beside the session's, copied from it the first time and kept."""
    prefix = os.path.join(os.path.dirname(harness.SESSION_PREFIX), "wineprefix-team%d" % n)
    harness.copy_session_prefix(prefix)
    subprocess.run(["wineserver", "-p"], env=dict(os.environ, WINEPREFIX=prefix),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix


def run(prefix, exe, *args, timeout=120):
    """A Windows program run to its end in prefix; output through files (see wine_run)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(["wine", exe, *args], stdout=out, stderr=err, timeout=timeout,
                              env=dict(os.environ, WINEPREFIX=prefix)).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def start(prefix, exe, *args):
    return subprocess.Popen(["wine", exe, *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, WINEPREFIX=prefix))


def data_dir(prefix):
    users = os.path.join(prefix, "drive_c", "users")
    for user in sorted(os.listdir(users)):
        path = os.path.join(users, user, "AppData", "Roaming")
        if os.path.isdir(path) and user != "Public":
            return os.path.join(path, "Morvane")
    raise AssertionError("no AppData in " + prefix)


def list_phrases(prefix, db):
    code, out = run(prefix, harness.MVTOOL, "list", db)
    assert code == 0, out
    phrases = []
    for line in out.splitlines():
        number, _, text = line.partition("\t")
        if number.isdigit():
            phrases.append(text)
    return phrases


class Agent:
    def __init__(self, n, share, tmp):
        self.n = n
        self.share = share
        self.prefix = agent_prefix(n)
        self.left = 40 + n * COLUMN
        data = data_dir(self.prefix)
        shutil.rmtree(data, ignore_errors=True)
        shutil.rmtree(os.path.join(os.path.dirname(os.path.dirname(data)), "Local", "Morvane"),
                      ignore_errors=True)
        os.makedirs(data)
        ini = [("窗口位置", "X坐标", str(BAR_TOP)), ("窗口位置", "Y坐标", str(self.left)),
               ("字体大小", "字体大小", "3"), ("Mv列表宽度", "宽度", "0"),
               ("是否启用半悬浮", "是否启用", "1"), ("设置", "发送规则", "0"),
               ("是否启用F4快捷键", "是否启用", "不启用"),
               ("团队语句库", "路径", harness.winpath(share))]
        sections = {}
        for section, key, value in ini:
            sections.setdefault(section, []).append("%s=%s\r\n" % (key, value))
        text = "".join("[%s]\r\n%s" % (s, "".join(k)) for s, k in sections.items())
        with open(os.path.join(data, "Mv.ini"), "wb") as f:
            f.write(text.encode("gbk"))
        code, _ = run(self.prefix, settings_ui.PHRASES, "set",
                      harness.winpath(os.path.join(data, "Mv.edb")),
                      ("own %d" % n).encode("utf-8").hex())
        assert code == 0
        self.chat_log = os.path.join(tmp, "chat%d.log" % n)
        open(self.chat_log, "w").close()
        self.chat = start(self.prefix, harness.CHAT, "--log=" + harness.winpath(self.chat_log),
                          "--title=Agent%d" % n, "--x=%d" % self.left, "--y=20")
        self.app = start(self.prefix, harness.MORVANE)
        self.chat_wid = harness.wait_for(lambda: (harness.find_windows("Agent%d" % n) or [0])[0],
                                         60, "agent %d's chat window" % n)
        self.bar_at = harness.wait_for(self.bar, 60, "agent %d's bar" % n)
        self.chat_at = harness.window_geometry(self.chat_wid)
        self.list_wid = None
        self.clicked = 0  # team rows aimed at
        self.missed = 0  # clicks not made: the row under the mouse did not stay selected

    def restart(self):
        """Morvane ended and started again: it holds no rows from before."""
        self.app.kill()
        self.app.wait()
        harness.wait_for(lambda: self.bar() is None, 30, "agent %d's bar to go" % self.n)
        self.app = start(self.prefix, harness.MORVANE)
        self.bar_at = harness.wait_for(self.bar, 60, "agent %d's bar" % self.n)
        self.list_wid = None

    def bar(self):
        for _, (x, y, w, h) in harness.shown_windows():
            if (w, h) == (settings_ui.BAR_W, settings_ui.BAR_H) and abs(x - self.left) < 50:
                return x, y
        return None

    def list_window(self):
        """(x, y, w, h) of this agent's list while it shows, or None. The list is made once
        and then shown and hidden, so its window is found once."""
        if self.list_wid is None:
            for wid, (x, y, w, h) in harness.shown_windows():
                if w == LIST_W and abs(x - self.left) < COLUMN // 2:
                    self.list_wid = wid
                    return x, y, w, h
            return None
        shown = harness.xdo("search", "--onlyvisible", "--class", "morvane.exe").stdout.split()
        if str(self.list_wid) not in shown:
            return None
        try:
            return harness.window_geometry(self.list_wid)
        except harness.WindowGone:
            return None

    def rows(self):
        """The list's row count as the list view tells it."""
        code, out = run(self.prefix, settings_ui.PROBE, "lists")
        assert code == 0, "mv_probe lists: %d %s" % (code, out)
        for line in out.splitlines():
            if line.startswith("list "):
                return int(settings_ui._fields(line)["rows"])
        return None

    def toggle_list(self):
        x, y = self.bar_at
        harness.click(x + LIST_BUTTON[0], y + LIST_BUTTON[1])

    def open_list(self):
        """Opens the list; the seconds from the click until it shows, and its geometry."""
        started = time.monotonic()
        self.toggle_list()
        geometry = harness.wait_for(self.list_window, 20, "agent %d's list" % self.n)
        return time.monotonic() - started, geometry

    def close_list(self):
        # A click that arrives while the list is busy delivering may come to the bar before
        # the list is shown again; the user then clicks once more, and so does this.
        for _ in range(3):
            if not self.list_window():
                return
            self.toggle_list()
            try:
                harness.wait_for(lambda: self.list_window() is None, 5, "the list to hide")
                return
            except AssertionError:
                pass
        raise AssertionError("agent %d's list does not hide: %s"
                             % (self.n, harness.shown_windows()))

    def focus_chat(self):
        x, y, w, h = self.chat_at
        harness.click(x + w // 2, y + h // 2)

    def click_team_row(self, rng):
        """Opens the list, clicks a random team row (if any) and closes the list."""
        self.focus_chat()
        _, geometry = self.open_list()
        # The list re-reads the team library when it shows and grows or shrinks when the rows
        # come: the row is aimed at once the list stands still.
        for _ in range(10):
            time.sleep(0.3)
            now = self.list_window()
            if now == geometry:
                break
            geometry = now
        if not geometry:
            return
        x, y, w, h = geometry
        shown = (h - 4) // ROW_H
        team = shown - 2  # own 1 and the separator above the team's
        if team > 0:
            row = 2 + rng.randrange(team)
            py = y + 2 + row * ROW_H + ROW_H // 2
            self.clicked += 1
            try:
                harness.hover_and_click(x + 40, py, x + w - 8)
            except AssertionError:
                self.missed += 1  # the rows changed under the mouse: the click is not made
        self.close_list()

    def copy_phrases(self):
        """The phrases of the team library copy kept under this agent's local application data
        (the one its note names, for this share), or None."""
        local = os.path.join(os.path.dirname(os.path.dirname(data_dir(self.prefix))), "Local")
        team = os.path.join(local, "Morvane", "Team")
        try:
            with open(os.path.join(team, "TeamCopy.txt"), "rb") as f:
                turn, _, folder = f.read().decode("gbk").partition("\n")
        except OSError:
            return None
        if folder.lower() != harness.winpath(self.share).lower():
            return None
        return list_phrases(self.prefix, harness.winpath(
            os.path.join(team, "TeamCopy%s.edb" % turn)))

    def delivered(self):
        """Every text this agent's chat window took from the clipboard, in order."""
        texts = []
        with open(self.chat_log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("clip fmt=1 "):
                    raw = bytes.fromhex(line.split("hex=")[1].strip())
                    texts.append(raw.rstrip(b"\0").decode("gbk"))
        return texts

    def stop(self):
        for proc in (self.app, self.chat):
            proc.kill()
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Writer(threading.Thread):
    """Random edits with unique texts through mvtool; logs each acknowledged one."""

    def __init__(self, name, prefix, db, edits, seed):
        super().__init__(daemon=True)
        self.name_, self.prefix, self.db, self.edits = name, prefix, db, edits
        self.rng = random.Random(seed)
        self.acked = []  # (op, text or None)
        self.written = set()
        # (start, end) of every replace or delete tried: what may take a phrase away.
        self.removals = []
        # (text, start of its write, end of the look after it, whether the look found it)
        self.looks = []
        self.failed = 0  # edits not acknowledged
        self.error = None  # what ended the thread early

    def run(self):
        try:
            self.edit()
        except BaseException as e:  # the test reports it: a thread's exception goes nowhere
            self.error = e

    def edit(self):
        size = len(SEED)
        for i in range(self.edits):
            text = "%s-%d-%06x 改" % (self.name_, i, self.rng.randrange(1 << 24))
            n = self.rng.randint(1, max(size, 1))
            # Stays between 6 and 20 phrases, so every list fits its column.
            weights = {"add": 3 if size < 14 else 1, "delete": 3 if size > 14 else 1,
                       "set": 2, "swap": 2}
            op = self.rng.choices(list(weights), list(weights.values()))[0]
            args = {"add": [text], "set": [str(n), text], "delete": [str(n)],
                    "swap": [str(n), str(self.rng.randint(1, max(size, 1)))]}[op]
            if op in ("add", "set"):
                self.written.add(text)  # may have reached the files even when not acknowledged
            started = time.monotonic()
            code, _ = run(self.prefix, harness.MVTOOL, op, self.db, *args)
            if op in ("set", "delete"):
                self.removals.append((started, time.monotonic()))
            if code != 0:
                self.failed += 1
            if code == 0:
                self.acked.append((op, text if op in ("add", "set") else None))
                size += {"add": 1, "delete": -1}.get(op, 0)
                if op in ("add", "set"):
                    # An acknowledged write is in the files: only a replace or delete of the
                    # other writer made meanwhile may have taken it away again.
                    code, out = run(self.prefix, harness.MVTOOL, "list", self.db)
                    if code == 0:  # a look the lock refused tells nothing
                        present = any(line.partition("\t")[2] == text
                                      for line in out.splitlines())
                        self.looks.append((text, started, time.monotonic(), present))


class TeamTest(unittest.TestCase):
    def setUp(self):
        settings_ui.warm_up()
        self.tmp = tempfile.mkdtemp()
        self.share = os.path.join(self.tmp, "team")
        os.makedirs(self.share)
        self.db = harness.winpath(os.path.join(self.share, "Mv.edb"))
        code, _ = run(harness.PREFIX, settings_ui.PHRASES, "set", self.db,
                      *[p.encode("utf-8").hex() for p in SEED])
        self.assertEqual(code, 0)
        self.agents = []
        self.addCleanup(self.stop_all)
        for n in range(AGENTS):
            self.agents.append(Agent(n, self.share, self.tmp))

    def stop_all(self):
        if os.path.isdir(self.share + ".away") and not os.path.isdir(self.share):
            os.rename(self.share + ".away", self.share)
        for agent in self.agents:
            agent.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_agents_click_while_writers_edit_then_the_share_vanishes_and_returns(self):
        rng = random.Random(18)
        for agent in self.agents:  # every agent has read the seed
            agent.focus_chat()
            agent.open_list()
            harness.wait_for(lambda: agent.rows() == 2 + len(SEED), 30, "the team rows")
            agent.close_list()

        writers = [Writer("w%d" % k, self.agents[k].prefix, self.db, EDITS // 2, k)
                   for k in range(2)]
        for w in writers:
            w.start()
        clicks = 0
        started = time.monotonic()
        while any(w.is_alive() for w in writers):
            self.agents[clicks % AGENTS].click_team_row(rng)
            clicks += 1
        for w in writers:
            w.join()
            self.assertIsNone(w.error, "writer %s ended early" % w.name_)
        print("\n%d edits in %.0f s" % (EDITS, time.monotonic() - started))

        existed = set(SEED).union(*(w.written for w in writers))
        delivered = [t for a in self.agents for t in a.delivered()]
        aimed = sum(a.clicked for a in self.agents)
        missed = sum(a.missed for a in self.agents)
        failed = sum(w.failed for w in writers)
        print("\n%d clicks, %d at a team row (%d not made), %d deliveries, %d acknowledged edits, "
              "%d refused" % (clicks, aimed, missed, len(delivered),
                              sum(len(w.acked) for w in writers), failed))
        # Refusals (a lock held past the wait: 115 of 1,000 at a load average of 17) and rows
        # that moved under the mouse happen under load, but most edits and clicks must get
        # through, or the run has tested little.
        self.assertLessEqual(failed, EDITS // 4, "too many edits refused")
        self.assertLessEqual(missed, aimed // 4, "too many clicks not made")
        self.assertGreaterEqual(len(delivered), (aimed - missed) * 3 // 4,
                                "clicks on team rows delivered nothing")
        for a in self.agents:
            self.assertGreater(len(a.delivered()), 0, "agent %d delivered nothing" % a.n)
        for text in delivered:
            self.assertIn(text, existed, "a delivered text no writer wrote")

        for writer, other in ((writers[0], writers[1]), (writers[1], writers[0])):
            for text, start, end, present in writer.looks:
                if not present:
                    self.assertTrue(any(s < end and e > start for s, e in other.removals),
                                    "an acknowledged write was lost: " + text)
        print("%d acknowledged writes looked for, %d found"
              % (sum(len(w.looks) for w in writers),
                 sum(1 for w in writers for look in w.looks if look[3])))

        final = list_phrases(harness.PREFIX, self.db)
        acked = [a for w in writers for a in w.acked]
        adds = sum(1 for op, _ in acked if op == "add")
        deletes = sum(1 for op, _ in acked if op == "delete")
        self.assertEqual(len(final), len(SEED) + adds - deletes, "an acknowledged edit was lost")
        self.assertEqual(len(set(final)), len(final), "a phrase appears twice")
        for text in final:
            self.assertIn(text, existed)
        code, out = run(harness.PREFIX, harness.MVTOOL, "check", self.db)
        self.assertEqual(code, 0, out)

        # Every agent follows the final library when its list opens.
        for agent in self.agents:
            agent.open_list()
            harness.wait_for(lambda: agent.rows() == 2 + len(final), 30, "the final team rows")
            agent.close_list()

        # The share vanishes. The copy of the last read is written after the list took its
        # rows; it holds the final library once it is there. Morvane started again then holds no
        # rows of the share: the list opens at once (the read runs off its thread) with the
        # copy's rows, and a team row still sends its phrase.
        agent = self.agents[0]
        harness.wait_for(lambda: agent.copy_phrases() == final, 30, "the copy of the library")
        os.rename(self.share, self.share + ".away")
        agent.restart()
        agent.focus_chat()
        seconds, _ = agent.open_list()
        print("list shown %.2f s after the click, share gone" % seconds)
        harness.wait_for(lambda: agent.rows() == 2 + len(final), 30, "the copy's rows")
        before = len(agent.delivered())
        agent.close_list()
        agent.click_team_row(rng)
        harness.wait_for(lambda: len(agent.delivered()) > before, 10, "a phrase of the copy")
        self.assertIn(agent.delivered()[-1], final)
        agent.close_list()

        # Back: a change made meanwhile arrives when the list opens again.
        os.rename(self.share + ".away", self.share)
        code, _ = run(harness.PREFIX, harness.MVTOOL, "add", self.db, "back again")
        self.assertEqual(code, 0)
        agent.open_list()
        harness.wait_for(lambda: agent.rows() == 3 + len(final), 30, "the share's rows again")
        agent.close_list()


if __name__ == "__main__":
    unittest.main()
