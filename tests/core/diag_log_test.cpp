/*
 * Checks the diagnostic log by pointing it at a fresh file for each test, writing lines with
 * DiagLog and reading them back with ReadDiagLog or ReadWholeFile. SetUp must call SetDiagLogPath
 * before any DiagLog call. TearDown clears the path so that later tests log nothing. The tests
 * expect no file while the path is empty, a timestamp on every line, and line breaks inside a
 * message turned into spaces. They also expect one older file once kDiagLogCap would be passed.
 */
#include "core/diag_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/file_io.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class DiagLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the run's random seed and the test's name, so no two tests share a
    // folder; remove_all first clears anything left by an earlier run.
    dir_ =
        fs::temp_directory_path() /
        ("mv_diag_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = NativePathToGbk(dir_ / "diag.log");
    SetDiagLogPath(path_);
  }
  void TearDown() override {
    SetDiagLogPath("");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(DiagLogTest, NothingIsWrittenBeforeThePathIsSet) {
  SetDiagLogPath("");
  DiagLog("clipboard held");
  EXPECT_FALSE(ReadDiagLog(path_));
}

// "YYYY-MM-DD HH:MM:SS " at the start of the line.
bool Stamped(std::string_view line) {
  // Each 'd' stands for any digit and every other character must match exactly; the stamp is 20
  // characters long, which is why the tests read the message from offset 20.
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

TEST_F(DiagLogTest, EachLineIsStampedAndStaysOneLine) {
  DiagLog("clipboard held by another program");
  DiagLog("hotkey F4\r\nrefused");
  std::string text = ReadDiagLog(path_).value_or("");
  size_t first_end = text.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << text;
  std::string_view first(text.data(), first_end);
  std::string_view second(text.data() + first_end + 2, text.size() - first_end - 2);
  EXPECT_TRUE(Stamped(first) && first.substr(20) == "clipboard held by another program") << text;
  // The CR and the LF inside the second message each become a space, giving two spaces, and the
  // line's own CRLF stays at the end.
  EXPECT_TRUE(Stamped(second) && second.substr(20) == "hotkey F4  refused\r\n") << text;
}

TEST_F(DiagLogTest, ThePassedCapRotatesTheFileAndKeepsOneOlderOne) {
  const std::string what(1000, 'x');
  // Each line is the 1000 x's, an index, the 20-byte stamp and CRLF, about 1025 bytes; 200 of them
  // pass the cap, so the file must have rotated.
  for (int i = 0; i < 200; ++i) DiagLog(what + std::to_string(i));
  std::string newer = ReadWholeFile(path_).value_or("");
  std::string older = ReadWholeFile(RotatedDiagLogPath(path_)).value_or("");
  EXPECT_LE(newer.size(), kDiagLogCap);
  EXPECT_LE(older.size(), kDiagLogCap);
  // The older file may fall short of the cap by less than one line, so it rotates only when the
  // next line would not fit.
  EXPECT_GT(older.size(), kDiagLogCap - 1100);
  EXPECT_NE(newer.find(what + "199\r\n"), std::string::npos);
  EXPECT_EQ(newer.find(what + "0\r\n"), std::string::npos);
  // Read back in order: the last line of the older file comes right before the newer file.
  EXPECT_EQ(*ReadDiagLog(path_), older + newer);
}

}  // namespace
}  // namespace mv
