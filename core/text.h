// Text: the GBK conversions (platform/gbk.h) and reading numbers from text.
#pragma once

#include <string>
#include <string_view>

#include "platform/gbk.h"

namespace mv {

// "Text to number": leading blanks skipped, reading stops at the first character that
// cannot continue the number; no number gives 0.
double TextToNumber(std::string_view text);
// The same for an integer (a fraction stops the reading); out-of-range values saturate.
long long TextToInteger(std::string_view text);

}  // namespace mv
