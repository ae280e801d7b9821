/*
 * Matches typed GBK text against a list of phrases, letting a letter stand for a first-level
 * GB2312 character whose pinyin starts with it. The constructor splits every phrase into Units
 * once and packs them into one array with start offsets. Find and FindAmong split the query the
 * same way and run Holds on each candidate phrase.
 */
#include "core/phrase_filter.h"

#include <iterator>

#include "platform/gbk.h"

namespace mv {
namespace {

// GB2312's first level (0xB0A1 to 0xD7F9) is ordered by pinyin: the first character of each
// initial. No syllable starts with i, u or v.
struct InitialStart {
  uint16_t code;
  char initial;
};
// Codes ascend; each entry's initial covers the codes up to the next entry's start.
constexpr InitialStart kInitialStarts[] = {
    {0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
    {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
    {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
    {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'}};
constexpr uint16_t kFirstLevelEnd = 0xD7F9;

}  // namespace

// The scan keeps the last start not above the code: 0xB0C4 gives 'a' and 0xB0C5 gives 'b'. Codes
// before the first start or past the first level give 0.
char PinyinInitial(unsigned char lead, unsigned char trail) {
  // Inside the first level the trail bytes run from 0xA1 to 0xFE.
  if (trail < 0xA1 || trail == 0xFF) return 0;
  const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
  if (code < kInitialStarts[0].code || code > kFirstLevelEnd) return 0;
  char initial = 0;
  for (const InitialStart& start : kInitialStarts) {
    if (code < start.code) break;
    initial = start.initial;
  }
  return initial;
}

// TextCharLength sets each step. Two-byte characters keep their bytes as the code and get an
// initial, and four-byte ones are numbered from 0x10000 up. Single bytes are lower-cased, so typed
// capitals match both lower-case text and the lower-case initials.
std::vector<PhraseIndex::Unit> PhraseIndex::Units(std::string_view gbk) {
  std::vector<Unit> units;
  units.reserve(gbk.size());
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t n = TextCharLength(gbk, i);
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(gbk[i + k]); };
    Unit unit;
    if (n == 2) {
      unit.code = static_cast<uint32_t>(b(0) << 8 | b(1)) & 0xFFFFu;
      unit.initial = static_cast<unsigned char>(PinyinInitial(b(0), b(1)));
    } else if (n == 4) {
      unit.code = (0x10000u + ((b(0) - 0x81u) * 10 + b(1) - 0x30u) * 1260u + (b(2) - 0x81u) * 10 +
                   b(3) - 0x30u) &
                  0xFFFFFFu;
    } else {
      unit.code = static_cast<unsigned char>(b(0) >= 'A' && b(0) <= 'Z' ? b(0) - 'A' + 'a' : b(0));
    }
    units.push_back(unit);
    i += n;
  }
  return units;
}

// There is one start per phrase plus a final one, so phrase n spans starts_[n-1] to starts_[n].
// With no phrases, starts_ holds just 0 and size() is 0.
PhraseIndex::PhraseIndex(const std::vector<std::string>& phrases_gbk) {
  starts_.reserve(phrases_gbk.size() + 1);
  for (const std::string& phrase : phrases_gbk) {
    starts_.push_back(static_cast<uint32_t>(units_.size()));
    std::vector<Unit> units = Units(phrase);
    units_.insert(units_.end(), units.begin(), units.end());
  }
  starts_.push_back(static_cast<uint32_t>(units_.size()));
}

// Requires number from 1 to size(). This is a plain substring search: a query unit matches a
// phrase unit with the same code, or that unit's nonzero initial, so 'n' matches any character
// with initial 'n'. An empty query matches at once.
bool PhraseIndex::Holds(int number, const std::vector<Unit>& query) const {
  const Unit* begin = units_.data() + starts_[static_cast<std::size_t>(number - 1)];
  const Unit* end = units_.data() + starts_[static_cast<std::size_t>(number)];
  const std::size_t n = query.size();
  if (static_cast<std::size_t>(end - begin) < n) return false;
  for (const Unit* at = begin; at + n <= end; ++at) {
    std::size_t j = 0;
    for (; j < n; ++j) {
      const Unit& q = query[j];
      const Unit& p = at[j];
      if (q.code != p.code && !(p.initial != 0 && q.code == p.initial)) {
        break;
      }
    }
    if (j == n) return true;
  }
  return false;
}

std::vector<int> PhraseIndex::Find(std::string_view query_gbk) const {
  std::vector<int> all(static_cast<std::size_t>(size()));
  for (int i = 0; i < size(); ++i) all[static_cast<std::size_t>(i)] = i + 1;
  return query_gbk.empty() ? all : FindAmong(query_gbk, all);
}

std::vector<int> PhraseIndex::FindAmong(std::string_view query_gbk,
                                        const std::vector<int>& among) const {
  const std::vector<Unit> query = Units(query_gbk);
  std::vector<int> found;
  for (int number : among) {
    // Skipping numbers outside 1..size() keeps Holds inside starts_.
    if (number < 1 || number > size()) continue;
    if (Holds(number, query)) found.push_back(number);
  }
  return found;
}

}  // namespace mv
