// The entry of the GoogleTest programs. A run that skipped tests and failed none exits with
// kSkippedExitCode, which ctest reports as a skip: a skip exit status cannot hide a failure,
// as a skip pattern over the output would when one test skips and another fails.
#include <gtest/gtest.h>

namespace {
constexpr int kSkippedExitCode = 77;  // SKIP_RETURN_CODE in tests/CMakeLists.txt
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return kSkippedExitCode;
  }
  return rc;
}
