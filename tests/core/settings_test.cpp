#include "core/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text.h"

namespace mv {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mv_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "Mv.ini").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The file as a user's editor would leave it: GBK, CRLF.
  void Write(const std::string& utf8) {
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

}  // namespace
}  // namespace mv
