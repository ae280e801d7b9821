/*
 * Both readers cut the text down to the leading decimal number that NumberPrefix finds after
 * spaces and tabs. TextToNumber then hands that prefix to strtod, while TextToInteger builds the
 * value digit by digit and stops at the type's limit.
 */
#include "core/text.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace mv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix (after blanks) that reads as a decimal number; empty when none.
std::string_view NumberPrefix(std::string_view text, bool allow_fraction) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  // A point joins the number only when a digit stands on either side of it: "5." gives "5.", ".5"
  // gives ".5", and "." or "-" alone give no number.
  if (allow_fraction && i < text.size() && text[i] == '.') {
    size_t j = i + 1;
    size_t frac = 0;
    while (j < text.size() && IsDigit(text[j])) ++j, ++frac;
    if (digits + frac > 0) {
      i = j;
      digits += frac;
    }
  }
  if (digits == 0) return {};
  return text.substr(start, i - start);
}

}  // namespace

double TextToNumber(std::string_view text) {
  std::string number(NumberPrefix(text, true));
  if (number.empty()) return 0;
  return std::strtod(number.c_str(), nullptr);
}

long long TextToInteger(std::string_view text) {
  std::string_view number = NumberPrefix(text, false);
  if (number.empty()) return 0;
  bool negative = number[0] == '-';
  unsigned long long value = 0;
  // The negative side allows one more, so "-9223372036854775808" reaches the limit and returns the
  // minimum, which has no positive value that could be negated.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  for (char c : number) {
    if (!IsDigit(c)) continue;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  if (negative) {
    return value == limit ? std::numeric_limits<long long>::min()
                          : -static_cast<long long>(value);
  }
  return static_cast<long long>(value);
}

}  // namespace mv
