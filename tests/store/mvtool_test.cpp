// mvtool as users run it: the real program, found through MV_TOOLS_DIR (set by CTest for the
// native run; the tests are skipped without it).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "store/team_library.h"
#include "store_test_util.h"
#include "tests/allowed_skip.h"
#include "version.h"

namespace mv::test {
namespace {

// What one run of mvtool gives: status is its exit status, or -1 when popen failed or the program
// ended without exiting normally (for example killed by a signal); out is all of its standard
// output and err the text it wrote to standard error.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps a string in single quotes for the shell, turning each ' into '\'' (close, escaped quote,
// reopen); for example it's becomes 'it'\''s'. Spaces, tabs, quotes, backslashes and Chinese text
// thus reach mvtool as one unchanged argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class MvtoolTest : public StoreTest {
 protected:
  // The tool's path comes from the environment, so a build without MV_TOOLS_DIR never runs these
  // tests against some other mvtool.
  void SetUp() override {
    const char* dir = std::getenv("MV_TOOLS_DIR");
    if (dir == nullptr || *dir == '\0') MV_SKIP_OR_FAIL("mvtool", "MV_TOOLS_DIR is not set");
    tool_ = fs::path(dir) / "mvtool";
    StoreTest::SetUp();
  }

  // Builds one shell command (the locale_ prefix, the quoted tool, each quoted argument) and sends
  // standard error to a file, so only standard output has to be read through the pipe.
  Result Run(const std::vector<std::string>& args) {
    fs::path err = dir_ / "stderr.txt";
    // The messages are English unless the locale asks for Chinese.
    std::string command = locale_ + " " + Quote(tool_.string());
    for (const std::string& a : args) command += " " + Quote(a);
    // The shell's > truncates the file on every run, so r.err holds only this run's messages.
    command += " 2>" + Quote(err.string());
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    int status = pclose(pipe);
    // pclose gives a wait status; a run ended by a signal is not WIFEXITED and is reported as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadAll(err);
    return r;
  }

  fs::path tool_;
  // Tests that check the message language replace this prefix before calling Run.
  std::string locale_ = "env LC_ALL=C";  // the environment mvtool runs in
};

// Passed to and printed by mvtool as UTF-8; in the files the same phrase reads back as
// kDefaultPhrase1.
const std::string kChinese = "默认语句，可鼠标右键修改内容";  // UTF-8
// list escapes the CR, LF and tab but prints the quote and backslash as they are, while export
// writes a JSON string that escapes all five.
const std::string kLines = "line 1\r\nline \"2\"\t\\ end";

TEST_F(MvtoolTest, PhrasesRoundTripThroughTheFiles) {
  std::string db = db_;
  ASSERT_EQ(Run({"create", db}).status, 0);
  // The data file holds 188 header bytes only, since record 1 begins at offset 188.
  EXPECT_EQ(Data().size(), 188u);
  ASSERT_EQ(Run({"add", db, kChinese}).out, "added phrase 1\n");
  ASSERT_EQ(Run({"add", db, kLines}).status, 0);
  ASSERT_EQ(Run({"add", db, std::string(1200, 'x')}).status, 0);
  // GBK in the files.
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  EXPECT_EQ(ReadPhrase(1), kDefaultPhrase1);
  EXPECT_EQ(ReadPhrase(2), kLines);
  ClosePhraseDb();

  Result list = Run({"list", db});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "1\t" + kChinese + "\n2\tline 1\\r\\nline \"2\"\\t\\ end\n3\t" +
                          std::string(1200, 'x') + "\n");

  ASSERT_EQ(Run({"swap", db, "1", "2"}).status, 0);
  ASSERT_EQ(Run({"set", db, "3", "short"}).status, 0);
  ASSERT_EQ(Run({"delete", db, "2"}).status, 0);
  Result exported = Run({"export", db});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.out, "\"line 1\\r\\nline \\\"2\\\"\\t\\\\ end\"\n\"short\"\n");

  fs::path lines = dir_ / "phrases.jsonl";
  // The file's lines are the two exported phrases, an empty line, the Chinese phrase and a fifth
  // line the import must refuse by number; the empty third line is no error, because the second
  // import, with the same line, succeeds.
  WriteAll(lines, exported.out + "\n\"" + kChinese + "\"\n\"\\u4e2d\\ud83d\"\n");
  std::string other = GbkPath(dir_ / "other");
  ASSERT_EQ(Run({"create", other}).status, 0);
  Result bad = Run({"import", other, lines.string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("line 5"), std::string::npos) << bad.err;
  WriteAll(lines, exported.out + "\n\"" + kChinese + "\"\n");
  Result imported = Run({"import", other, lines.string()});
  EXPECT_EQ(imported.status, 0) << imported.err;
  // The empty line added no phrase: the copy exports the two phrases and the Chinese one only.
  EXPECT_EQ(Run({"export", other}).out, exported.out + "\"" + kChinese + "\"\n");
  EXPECT_EQ(Run({"check", other}).status, 0);
  Result check = Run({"check", db});
  EXPECT_EQ(check.status, 0);
  // Blocks 4 and 5 were trimmed by the set; block 2, freed by the delete, is not the last.
  EXPECT_EQ(check.out, "sound: 2 phrases, 4 memo blocks, 1 free\n");
}

// Emoji and CJK Extension B beside GBK text: added, listed, set, exported and imported
// exactly; the phrase in the files is GB18030 (four bytes for each character outside GBK).
TEST_F(MvtoolTest, CharactersOutsideGbkRoundTrip) {
  const std::string emoji = "亲~😊 好评返现🎁 \xF0\xA0\x80\x80 👍";  // UTF-8
  std::string db = db_;
  ASSERT_EQ(Run({"create", db}).status, 0);
  ASSERT_EQ(Run({"add", db, emoji}).out, "added phrase 1\n");
  ASSERT_EQ(Run({"add", db, kChinese}).status, 0);
  ASSERT_EQ(Run({"set", db, "2", kChinese + emoji}).status, 0);
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  // In the files the phrase is the GB18030 form of the UTF-8 text.
  EXPECT_EQ(ReadPhrase(1), Utf8ToGbk(emoji));
  EXPECT_NE(ReadPhrase(1).find("\x94\x39\xFD\x36"), std::string::npos);  // 😊
  ClosePhraseDb();
  EXPECT_EQ(Run({"list", db}).out, "1\t" + emoji + "\n2\t" + kChinese + emoji + "\n");
  Result exported = Run({"export", db});
  EXPECT_EQ(exported.out, "\"" + emoji + "\"\n\"" + kChinese + emoji + "\"\n");
  fs::path lines = dir_ / "phrases.jsonl";
  WriteAll(lines, exported.out);
  std::string other = GbkPath(dir_ / "other");
  ASSERT_EQ(Run({"create", other}).status, 0);
  EXPECT_EQ(Run({"import", other, lines.string()}).status, 0);
  EXPECT_EQ(Run({"export", other}).out, exported.out);
  EXPECT_EQ(Run({"check", other}).status, 0);
}

// A team library as an administrator handles it: a folder with a space and Chinese characters,
// edited by mvtool while this process reads it as the team library.
TEST_F(MvtoolTest, WorksOnATeamLibrary) {
  const fs::path folder = dir_ / fs::path(u8"团队 语句");
  fs::create_directories(folder);
  // mvtool gets the UTF-8 path, while ReadTeamLibrary below gets the same folder through GbkPath.
  const std::string db = (folder / "Mv.edb").string();  // UTF-8, as typed in a terminal
  const std::string team = GbkPath(folder);
  const std::string copy = GbkPath(dir_ / "copy");
  ASSERT_EQ(Run({"create", db}).status, 0);
  ASSERT_EQ(Run({"add", db, kChinese}).status, 0);
  ASSERT_EQ(Run({"add", db, "two"}).status, 0);
  TeamLibrary read;
  // The first read passes an empty stamp; each later read passes the previous stamp and must still
  // report kRead, so every change mvtool makes is seen as new.
  ASSERT_EQ(ReadTeamLibrary(team, copy, {}, &read), TeamRead::kRead);
  EXPECT_EQ(read.phrases, (std::vector<std::string>{kDefaultPhrase1, "two"}));

  struct Step {
    std::vector<std::string> args;
    std::vector<std::string> after;
  } steps[] = {
      {{"set", db, "2", "TWO"}, {kDefaultPhrase1, "TWO"}},
      {{"swap", db, "1", "2"}, {"TWO", kDefaultPhrase1}},
      {{"delete", db, "1"}, {kDefaultPhrase1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0]);
    Result r = Run(step.args);
    ASSERT_EQ(r.status, 0) << r.err;
    TeamLibrary now;
    ASSERT_EQ(ReadTeamLibrary(team, copy, read.stamp, &now), TeamRead::kRead);
    EXPECT_EQ(now.phrases, step.after);
    // Carries the newest stamp into the next step's read.
    read = now;
  }
  fs::path lines = dir_ / fs::path(u8"导入 文件.txt");
  WriteAll(lines, "\"three\"\n");
  EXPECT_EQ(Run({"import", db, lines.string()}).status, 0);
  EXPECT_EQ(Run({"export", db}).out, "\"" + kChinese + "\"\n\"three\"\n");
  EXPECT_EQ(Run({"list", db}).out, "1\t" + kChinese + "\n2\tthree\n");
  EXPECT_EQ(Run({"check", db}).status, 0);
  // --repair on sound files exits 0.
  EXPECT_EQ(Run({"check", db, "--repair"}).status, 0);
  fs::path zip = dir_ / fs::path(u8"备份 一.zip");
  // The archive and the restore folder both have names with a space or Chinese characters; the
  // restored Mv.edb must list the same two phrases.
  ASSERT_EQ(Run({"backup", folder.string(), zip.string()}).status, 0);
  ASSERT_EQ(Run({"restore", zip.string(), (dir_ / fs::path(u8"恢复")).string()}).status, 0);
  EXPECT_EQ(Run({"list", (dir_ / fs::path(u8"恢复") / "Mv.edb").string()}).out,
            "1\t" + kChinese + "\n2\tthree\n");
}

TEST_F(MvtoolTest, VersionIsTheProjects) {
  Result r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "mvtool " MV_VERSION_TEXT "\n");
  // An extra argument is a usage error; 2 is the status for a refused command line throughout
  // these tests.
  EXPECT_EQ(Run({"--version", "x"}).status, 2);
}

// Refused commands: a message, the exit status, and files left exactly as they were.
TEST_F(MvtoolTest, BadArgumentsChangeNothing) {
  std::string db = db_;
  ASSERT_EQ(Run({"create", db}).status, 0);
  ASSERT_EQ(Run({"add", db, "p1"}).status, 0);
  ASSERT_EQ(Run({"add", db, "p2"}).status, 0);
  const std::string data = Data();
  const std::string memo = Memo();
  fs::path bad_json = dir_ / "bad.jsonl";
  WriteAll(bad_json, "\"a\"\n\"b\"\n\"c\n");
  fs::path no_gbk = dir_ / "latin1.jsonl";
  WriteAll(no_gbk, "\"a\"\n\"\xC3\"\n");  // not UTF-8
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"create", db}, 1, "already exists"},
      {{"add", db, "\xFF"}, 2, "GBK"},
      {{"set", db, "3", "x"}, 2, "not in 1..2"},
      {{"set", db, "0", "x"}, 2, "not in 1..2"},
      {{"delete", db, "abc"}, 2, "not in 1..2"},
      {{"delete", db, "-1"}, 2, "not in 1..2"},
      {{"swap", db, "1", "9"}, 2, "not in 1..2"},
      {{"import", db, bad_json.string()}, 1, "line 3"},
      {{"import", db, no_gbk.string()}, 1, "line 2"},
      {{"import", db, (dir_ / "missing").string()}, 1, "cannot read"},
      {{"list", GbkPath(dir_ / "missing")}, 1, "cannot open"},
      {{"add", db}, 2, "usage"},
      {{"frobnicate", db}, 2, "unknown command"},
      {{}, 2, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + " " + std::to_string(c.args.size()));
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Each refused command must leave both files byte for byte as they were.
    EXPECT_EQ(Data(), data);
    EXPECT_EQ(Memo(), memo);
  }
}

// The messages in the locale's language, the store's refusal as a plain reason before its code.
TEST_F(MvtoolTest, SpeaksTheLanguageOfTheLocale) {
  const std::string missing = (dir_ / "gone" / "Mv.edb").string();
  // Only the start of the message is compared, up to the code -3, so the rest of the line is free.
  const std::string english = "mvtool: cannot open " + missing + ": the file does not exist (-3";
  const std::string chinese = "mvtool: 无法打开 " + missing + "：文件不存在（错误 -3";
  struct Case {
    const char* locale;
    const std::string* want;
  } cases[] = {
      {"env LC_ALL=C LANG=zh_CN.UTF-8", &english},  // LC_ALL first, as for every program
      {"env -u LC_ALL LC_MESSAGES=zh_CN.UTF-8 LANG=en_US.UTF-8", &chinese},
      {"env -u LC_ALL -u LC_MESSAGES LANG=zh_TW.UTF-8", &chinese},
      {"env LC_ALL=en_US.UTF-8", &english},
      {"env -u LC_ALL -u LC_MESSAGES -u LANG", &english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    locale_ = c.locale;
    Result r = Run({"list", missing});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can only match at the start, so == 0 checks that err begins with the
    // expected text.
    EXPECT_EQ(r.err.rfind(*c.want, 0), 0u) << r.err;
  }
}

// A FIFO standing as the database or given as the archive would block the first open.
TEST_F(MvtoolTest, AFifoIsRefusedWithoutWaiting) {
  fs::path fifo = dir_ / "fifo.edb";
  // Opening a FIFO for reading blocks until a writer appears, so mvtool opening it would hang this
  // test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", fifo.string()},
        std::vector<std::string>{"restore", fifo.string(), (dir_ / "data").string()}}) {
    SCOPED_TRACE(args[0]);
    Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
  }
  // The refused restore must not have made its target folder.
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(MvtoolTest, RestoreFailuresSayWhatHappened) {
  fs::path source = dir_ / "source";
  fs::create_directories(source);
  WriteAll(source / "Mv.edb", "phrases");
  std::string archive = (dir_ / "Mv.mvd").string();
  ASSERT_EQ(Run({"backup", source.string(), archive}).status, 0);
  WriteAll(dir_ / "file", "x");
  struct Case {
    std::string archive, folder;
    const char* message;
  } cases[] = {
      {archive, (dir_ / "file" / "data").string(), "could not extract"},
      {(dir_ / "file").string(), (dir_ / "data").string(), "not a readable backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r = Run({"restore", c.archive, c.folder});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // After both refusals the same archive still restores into a fresh folder.
  EXPECT_EQ(Run({"restore", archive, (dir_ / "data").string()}).status, 0);
  EXPECT_EQ(ReadAll(dir_ / "data" / "Mv.edb"), "phrases");
}

TEST_F(MvtoolTest, CheckNamesEachFault) {
  MakePhrases({std::string(1200, 'a'), "b", "c"});  // blocks 1-3, 4, 5
  const std::string data = Data();
  const std::string memo = Memo();
  struct Case {
    const char* name;
    bool in_memo;
    std::size_t offset;
    std::int32_t value;
    const char* message;
  } cases[] = {
      {"loop", true, 3 * 512 + 4, 1, "loops back to block 1"},
      {"shared", true, 2 * 512 + 4, 4, "block 4 is shared with record 1"},
      {"out of range", true, 512 + 4, 77, "link to block 77 outside 1..5"},
      {"bad length", true, 4 * 512 + 8, 600, "block 4 holds 600 bytes"},
      {"back link", true, 2 * 512, 3, "block 2 points back to 3, not 1"},
      {"free count", true, 20, 2, "free count is 2 but the free list holds 0 blocks"},
      {"free list into a used block", true, 24, 5, "free list: block 5 is used by record 3"},
      {"unaccounted", false, 188 + 8 * 2 + 4, 0, "leftover: block 5 is neither used nor free"},
      {"negative count", false, 16, -1, "record count -1 is negative"},
      {"deleted left", false, 188 + 8, -2, "record 2: marked deleted but not purged"},
      {"block count", true, 16, 9, "less than its 9 blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.in_memo ? memo : data;
    PutI32At(bytes, c.offset, c.value);
    // The free-list case also sets the free count to 1, so the head pointing at record 3's block 5
    // is the only disagreement check can find.
    if (std::string(c.name) == "free list into a used block") PutI32At(bytes, 20, 1);
    WriteAll(c.in_memo ? edt_ : edb_, bytes);
    Result r = Run({"check", db_});
    // Leaked blocks lose nothing: a warning of its own, not damage.
    EXPECT_EQ(r.status, std::string(c.name) == "unaccounted" ? 3 : 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // A check without --repair must not write.
    EXPECT_EQ(ReadAll(c.in_memo ? edt_ : edb_), bytes);
    // Both files are restored before the next case, so each case shows exactly one fault.
    WriteAll(edb_, data);
    WriteAll(edt_, memo);
  }
  // With the files restored the check finds them sound.
  EXPECT_EQ(Run({"check", db_}).status, 0);
}

// What a crash leaves (see crash_test.cpp) is mended, and every phrase still reads.
TEST_F(MvtoolTest, CheckRepairMendsLeakedBlocksAndAStaleFreeList) {
  MakePhrases({std::string(1200, 'a'), "b", "c", "d"});  // blocks 1-3, 4, 5, 6
  ASSERT_TRUE(OpenPhraseDb(db_));
  // With block 4 freed the memo header holds a free count of 1 at offset 20 and the free head 4 at
  // offset 24, the two fields the cases below change.
  ASSERT_TRUE(DeletePhrase(2));  // block 4 is free
  ClosePhraseDb();
  const std::string data = Data();
  const std::string memo = Memo();
  const std::string list = Run({"list", db_}).out;
  struct Case {
    const char* name;
    std::size_t offset;
    std::int32_t value;
    int status;  // of the check before the repair
  } cases[] = {
      {"free list forgotten: block 4 leaked", 20, 0, 3},
      {"free count too high", 20, 3, 1},
      {"free list into a used block", 24, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = memo;
    PutI32At(bytes, c.offset, c.value);
    // For the forgotten list the head is zeroed too, so count and list agree and block 4 is only
    // leaked (status 3) rather than inconsistent.
    if (c.offset == 20 && c.value == 0) PutI32At(bytes, 24, 0);
    WriteAll(edb_, data);
    WriteAll(edt_, bytes);
    EXPECT_EQ(Run({"check", db_}).status, c.status);
    Result r = Run({"check", db_, "--repair"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("repair: rebuilt the free list"), std::string::npos) << r.out;
    EXPECT_EQ(Run({"check", db_}).status, 0);
    EXPECT_EQ(Run({"list", db_}).out, list);
  }
  // An unknown option is a usage error, status 2.
  EXPECT_EQ(Run({"check", db_, "--fix"}).status, 2);
}

// kill -9 in the middle of an import, at a different moment each time: the files are sound
// (leftovers at most, exit 3), the phrases read are the first ones of the import in order, and
// the repair leaves them clean and every phrase as it read.
TEST_F(MvtoolTest, ImportKilledAtRandomMomentsLosesNothingImported) {
  fs::path lines = dir_ / "phrases.txt";
  {
    std::ofstream out(lines, std::ios::binary);
    for (int i = 0; i < 3000; ++i) {
      // Phrase i has i * 37 % 1400 padding bytes, for example 80 for i = 40 (1480 - 1400), so
      // lengths spread over one to three memo blocks.
      out << "\"phrase " << i << " " << std::string(static_cast<std::size_t>(i * 37 % 1400), 'x')
          << "\"\n";
    }
  }
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    fs::remove(edb_);
    fs::remove(edt_);
    ASSERT_EQ(Run({"create", db_}).status, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's standard output goes to /dev/null so mvtool's messages do not mix into the
      // test's output.
      std::FILE* null = std::freopen("/dev/null", "w", stdout);
      (void)null;
      // execl runs mvtool directly, not through a shell as Run does, so the pid is mvtool's own
      // and SIGKILL reaches it.
      execl(tool_.c_str(), "mvtool", "import", db_.c_str(), lines.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit leaves the copied test state untouched.
      _exit(127);
    }
    // Kill once the import has written a little more each trial.
    std::int64_t target = 4096 + trial * 30000;
    std::int64_t start = MonotonicMs();
    while (MonotonicMs() - start < 20000) {
      std::error_code ec;
      auto size = fs::file_size(edt_, ec);
      if (!ec && static_cast<std::int64_t>(size) >= target) break;
      SleepMs(1);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    Result check = Run({"check", db_});
    // After the kill the files may hold leftover blocks (status 3) but no damage (status 1).
    EXPECT_TRUE(check.status == 0 || check.status == 3) << check.out;
    Result list = Run({"list", db_});
    ASSERT_EQ(list.status, 0) << list.err;
    std::istringstream rows(list.out);
    std::string row;
    int n = 0;
    // Whatever count survived, the rows must be phrases 0, 1, 2 and so on in import order with
    // nothing skipped or changed.
    while (std::getline(rows, row)) {
      std::string want = std::to_string(n + 1) + "\tphrase " + std::to_string(n) + " " +
                         std::string(static_cast<std::size_t>(n * 37 % 1400), 'x');
      ASSERT_EQ(row, want);
      ++n;
    }
    Result repair = Run({"check", db_, "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out;
    // The repair changes no phrase, only the bookkeeping.
    EXPECT_EQ(Run({"list", db_}).out, list.out);
  }
}

}  // namespace
}  // namespace mv::test
#endif
