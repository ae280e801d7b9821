// Long runs of random phrase operations against a plain list of strings: after every step
// the files read back as the list, and the full check finds the pair of files sound (chains,
// free list, no block lost or shared, the tail trimmed).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "store/db_check.h"
#include "store/phrase_db.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

using ModelTest = StoreTest;

std::string RandomPhrase(std::mt19937& rng) {
  static const std::size_t kSizes[] = {0, 1, 20, 499, 500, 501, 999, 1000, 1001, 1600};
  std::size_t size = kSizes[rng() % std::size(kSizes)];
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

TEST_F(ModelTest, RandomOperationsKeepTheFilesSound) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    ASSERT_TRUE(CreatePhraseDb(db_));
    std::vector<std::string> model;
    for (int step = 0; step < 150; ++step) {
      ASSERT_TRUE(OpenPhraseDb(db_));
      int n = model.empty() ? 1 : static_cast<int>(rng() % model.size()) + 1;
      auto index = static_cast<std::size_t>(n - 1);
      switch (rng() % 5) {
        case 0:
        case 1: {
          std::string p = RandomPhrase(rng);
          ASSERT_TRUE(AppendPhrase(p));
          model.push_back(p);
          break;
        }
        case 2:
          if (model.empty()) break;
          model[index] = RandomPhrase(rng);
          ASSERT_TRUE(ReplacePhrase(n, model[index]));
          break;
        case 3:
          if (model.empty()) break;
          ASSERT_TRUE(DeletePhrase(n));
          model.erase(model.begin() + n - 1);
          break;
        case 4: {
          if (model.size() < 2) break;
          int m = static_cast<int>(rng() % model.size()) + 1;
          ASSERT_TRUE(SwapPhrases(n, m));
          std::swap(model[index], model[static_cast<std::size_t>(m - 1)]);
          break;
        }
      }
      ASSERT_EQ(PhraseTotal(), static_cast<int>(model.size())) << "step " << step;
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(ReadPhrase(static_cast<int>(i) + 1), model[i]) << "step " << step;
      }
      ClosePhraseDb();
      DbCheckResult check = CheckRecordDb(db_);
      ASSERT_TRUE(check.clean()) << "step " << step << ": " << DbFaultText(check.faults.front());
    }
  }
}

}  // namespace
}  // namespace mv::test
