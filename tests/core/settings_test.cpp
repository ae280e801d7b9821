/*
 * Checks how startup settings are read from the ini file, and how a team folder text is cleaned,
 * taken from the command line and stored. The fixture gives each test its own temporary folder and
 * writes the file as GBK with CRLF line ends, as a hand-edited file would be. Each table row
 * overwrites that file and reads it into a fresh ProgramState.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace mv {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep runs from sharing a folder; TearDown removes the
    // folder whole.
    dir_ = std::filesystem::temp_directory_path() /
           ("mv_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "Mv.ini").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The file as a user's editor would leave it: GBK, CRLF.
  void Write(const std::string& utf8) {
    // Binary mode stops the stream from adding line ends of its own, and the truncating open turns
    // an empty string into an empty file.
    std::ofstream f(path_, std::ios::binary);
    std::string gbk = Utf8ToGbk(utf8);
    for (char c : gbk) {
      if (c == '\n') f << '\r';
      f << c;
    }
  }
  std::filesystem::path dir_;
  std::string path_;
};

// Font sizes follow twice the stored number plus 6: 7 gives 20, 9 gives 24, text reads as 0 and
// gives 6, -3 gives 0, and a missing key keeps 14. The width step is the integer part plus one:
// 2.5 gives 3, -20 gives -19. In these rows the F4 key stays on when absent or set to 启用, and
// turns off for 不启用 and for on.
TEST_F(SettingsTest, StartupSettingsAsRead) {
  struct Case {
    const char* ini;
    int32_t send_rule, font_size, list_width_step, keep_open;
    bool hotkey;
  } cases[] = {
      {"", 0, 14, 9, 0, true},  // very first start: every default
      {"[字体大小]\n字体大小=7\n", 0, 20, 9, 0, true},
      {"[字体大小]\n字体大小=9\n", 0, 24, 9, 0, true},
      {"[字体大小]\n字体大小=abc\n", 0, 6, 9, 0, true},
      {"[Mv列表宽度]\n宽度=2.5\n", 0, 14, 3, 0, true},
      {"[设置]\n发送规则=3\n", 3, 14, 9, 0, true},
      {"[设置]\n发送规则=2\n[是否启用半悬浮]\n是否启用=1\n", 2, 14, 9, 1, true},
      {"[是否启用F4快捷键]\n是否启用=不启用\n", 0, 14, 9, 0, false},
      {"[是否启用F4快捷键]\n是否启用=on\n", 0, 14, 9, 0, false},
      {"[是否启用F4快捷键]\n是否启用=启用\n", 0, 14, 9, 0, true},
      {"[字体大小]\n字体大小=-3\n[Mv列表宽度]\n宽度=-20\n", 0, 0, -19, 0, true},
      // Absurd values from a hand-edited file saturate instead of overflowing.
      {"[字体大小]\n字体大小=99999999999\n[设置]\n发送规则=-99999999999\n",
       INT32_MIN, INT32_MAX, 9, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Write(c.ini);
    ProgramState st;
    ReadStartupSettings(path_, &st);
    EXPECT_EQ(st.SendRule, c.send_rule);
    EXPECT_EQ(st.FontSize, c.font_size);
    EXPECT_EQ(st.ListWidthStep, c.list_width_step);
    EXPECT_EQ(st.KeepOpen, c.keep_open);
    EXPECT_EQ(HotkeyWanted(path_), c.hotkey);
  }
}

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
  ProgramState st;
  ReadStartupSettings((dir_ / "absent.ini").string(), &st);
  EXPECT_EQ(st.SendRule, 0);
  EXPECT_EQ(st.FontSize, 14);
  EXPECT_EQ(st.ListWidthStep, 9);
  EXPECT_EQ(st.KeepOpen, 0);
  EXPECT_TRUE(HotkeyWanted((dir_ / "absent.ini").string()));
  EXPECT_EQ(st.OwnPictureCopy, 0);
}

TEST_F(SettingsTest, OwnPictureCopyOnlyForOne) {
  // The integer part of 图片复制方式 under 设置 must be 1: 1.9 reads as 1, while 0, 2, text, or the same
  // key in another section all give 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"[设置]\n图片复制方式=1\n", 1},
      {"[设置]\n图片复制方式=1.9\n", 1},
      {"[设置]\n图片复制方式=0\n", 0},
      {"[设置]\n图片复制方式=2\n", 0},
      {"[设置]\n图片复制方式=yes\n", 0},
      {"[图片复制方式]\n图片复制方式=1\n", 0},
  };
  for (const auto& [ini, own] : cases) {
    SCOPED_TRACE(ini);
    Write(ini);
    ProgramState st;
    ReadStartupSettings(path_, &st);
    EXPECT_EQ(st.OwnPictureCopy, own);
  }
}

// Each typed text is cleaned directly and also read back through the file, and both must give the
// same folder. Blanks and quotes are trimmed and trailing separators dropped, but a bare drive
// root keeps its backslash.
TEST_F(SettingsTest, TeamFolderTextAsStoredAndRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"  \t ", ""},
      {"\\\\nas\\team", "\\\\nas\\team"},
      {" \"\\\\nas\\team\\\" ", "\\\\nas\\team"},
      {"T:\\客服\\语句\\\\", "T:\\客服\\语句"},
      {"T:\\", "T:\\"},
      // A separator cut off bares a quote or blank: those go too, as a second reading would.
      {"\\\\nas\\team\" \\", "\\\\nas\\team"},
      // 乗 ends in the byte 0x5C, which is no separator.
      {"T:\\乗", "T:\\乗"},
  };
  for (const auto& [typed, folder] : cases) {
    SCOPED_TRACE(typed);
    // Both sides are GBK because the cleaning works on GBK bytes, where a trail byte may equal a
    // backslash.
    EXPECT_EQ(TeamFolderText(Utf8ToGbk(typed)), Utf8ToGbk(folder));
    Write(std::string("[团队语句库]\n路径=") + typed + "\n");
    ProgramState st;
    ReadStartupSettings(path_, &st);
    EXPECT_EQ(st.TeamLibraryPath, Utf8ToGbk(folder));
  }
}

TEST_F(SettingsTest, TeamSwitchOnTheCommandLine) {
  using Args = std::vector<std::string>;
  // The switch may start with a slash or a dash, in any letter case, but must match as a whole
  // word. With no value it changes nothing, an empty value clears the folder, a trailing separator
  // is dropped, and the last switch wins.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},
      {{"/team"}, std::nullopt},  // no value: nothing changes
      {{"/team", "\\\\nas\\team"}, "\\\\nas\\team"},
      {{"-TEAM", "T:\\team\\"}, "T:\\team"},
      {{"/team", ""}, ""},  // clears
      {{"/teams", "x"}, std::nullopt},
      {{"/team", "a", "/team", "b"}, "b"},
  };
  for (const auto& [args, folder] : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.back());
    EXPECT_EQ(TeamPathArgument(args), folder);
  }
}

TEST_F(SettingsTest, StoringTheTeamFolderChangesStateOnlyWhenTheFileTookIt) {
  ProgramState st;
  ASSERT_TRUE(StoreTeamLibraryPath(path_, " T:\\team\\ ", &st));
  EXPECT_EQ(st.TeamLibraryPath, "T:\\team");
  ProgramState read;
  ReadStartupSettings(path_, &read);
  EXPECT_EQ(read.TeamLibraryPath, "T:\\team");

  // A folder that does not exist makes the store fail, and the state keeps the earlier path.
  const std::string unwritable = (dir_ / "missing" / "Mv.ini").string();
  EXPECT_FALSE(StoreTeamLibraryPath(unwritable, "U:\\other", &st));
  EXPECT_EQ(st.TeamLibraryPath, "T:\\team");

  ASSERT_TRUE(StoreTeamLibraryPath(path_, "", &st));
  EXPECT_EQ(st.TeamLibraryPath, "");
}

}  // namespace
}  // namespace mv
