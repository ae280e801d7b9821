// A test that cannot run on this machine (a tool or a system counter it needs is missing) fails,
// unless MV_ALLOW_SKIP names what is missing: then it is skipped and says why. The names are
// blank- or comma-separated; each skip site names its own (README, "Testing"). ctest counts a
// skip as a pass, so scripts/test.sh fails on any skip unless MV_ALLOW_SKIP is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace mv::test {

inline bool SkipAllowed(const std::string& name) {
  const char* list = std::getenv("MV_ALLOW_SKIP");
  if (list == nullptr) return false;
  std::string names(list);
  for (char& c : names) {
    if (c == ',' || c == '\t') c = ' ';
  }
  names = " " + names + " ";
  return names.find(" " + name + " ") != std::string::npos;
}

}  // namespace mv::test

// Ends the test: a skip when MV_ALLOW_SKIP names `name`, else a failure.
#define MV_SKIP_OR_FAIL(name, why)                                                         \
  do {                                                                                     \
    if (::mv::test::SkipAllowed(name)) {                                                   \
      GTEST_SKIP() << "allowed skip (MV_ALLOW_SKIP=" << (name) << "): " << (why);          \
    }                                                                                      \
    FAIL() << (why) << " (MV_ALLOW_SKIP=" << (name) << " allows a skip on a machine that " \
           << "lacks it)";                                                                 \
  } while (0)
