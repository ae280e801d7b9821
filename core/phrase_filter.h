// Finding phrases by typing: which phrases hold what the user typed. A typed character
// matches a phrase's character when they are the same character, ASCII letters in either
// case, or when it is a letter and the phrase's character is a Chinese character whose pinyin
// starts with it ("nh" finds 你好, "n好" too). Pinyin initials are known for the 3,755
// characters of GB2312's first level, which that standard orders by pinyin; other characters,
// those outside GBK (four bytes each) among them, match only themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// The pinyin initial ('a' to 'z') of the GBK character lead, trail; 0 when none is known.
char PinyinInitial(unsigned char lead, unsigned char trail);

class PhraseIndex {
 public:
  PhraseIndex() = default;
  explicit PhraseIndex(const std::vector<std::string>& phrases_gbk);

  int size() const { return static_cast<int>(starts_.empty() ? 0 : starts_.size() - 1); }
  // The numbers (from 1) of the phrases that hold the query (GBK), in order; every phrase
  // for an empty query.
  std::vector<int> Find(std::string_view query_gbk) const;
  // The same among the given numbers only: what a longer query that starts with an earlier
  // one can still find.
  std::vector<int> FindAmong(std::string_view query_gbk, const std::vector<int>& among) const;

 private:
  struct Unit {
    // An ASCII byte (letters lower-cased), lead << 8 | trail, or 0x10000 + the number of a
    // four-byte character (a character outside GBK: emoji, CJK Extension B, ...).
    uint32_t code : 24 = 0;
    uint32_t initial : 8 = 0;  // the pinyin initial, or 0
  };
  static std::vector<Unit> Units(std::string_view gbk);
  bool Holds(int number, const std::vector<Unit>& query) const;

  std::vector<Unit> units_;        // every phrase's characters, one after another
  std::vector<uint32_t> starts_;   // phrase n's characters start at starts_[n - 1]
};

}  // namespace mv
