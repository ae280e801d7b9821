// The phrase file that export writes and import reads, shared by mvtool and the settings
// window's 更多选项: UTF-8 text, one phrase a line, each line a JSON string literal, so that a
// phrase keeps its line breaks, tabs and quotes exactly:
//
//   "您好，请问有什么可以帮您？"
//   "first line\r\nsecond line"
//
// Reading skips a UTF-8 byte order mark at the start (editors on Windows write one) and blank
// lines. A file is taken whole or not at all: the first line that is not a phrase refuses the
// file, named by its number from 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Why a line of a phrase file is not a phrase.
enum class PhraseLineFault {
  kNone,
  kNotAString,        // the line does not start with a quote
  kNoClosingQuote,
  kControlCharacter,  // a raw control character inside the quotes
  kBadEscape,         // an unknown escape or a malformed \u
  kUnpairedSurrogate,
  kZeroCharacter,     // \u0000: a stored phrase ends at its first zero byte
  kTextAfterString,
  kNotGbk,            // a character GBK cannot hold, or bytes that are not UTF-8
};

// An English description, for mvtool.
const char* PhraseLineFaultText(PhraseLineFault fault);

// The JSON string literal of UTF-8 text (quotes included).
std::string JsonString(std::string_view utf8);
// One line holding a JSON string literal (blanks around it allowed) as UTF-8.
PhraseLineFault ParseJsonString(std::string_view line, std::string* utf8);

// The file's text for these phrases (GBK). A phrase that is not GBK text (bytes that do not
// come back unchanged from UTF-8) stops it: false, *bad its number from 1.
bool PhraseFileText(const std::vector<std::string>& phrases_gbk, std::string* utf8, int* bad);

struct PhraseFileRead {
  std::vector<std::string> phrases;  // GBK, in file order
  int bad_line = 0;                  // 0: every line read; else the first refused line
  PhraseLineFault fault = PhraseLineFault::kNone;
  bool ok() const { return bad_line == 0; }
};
// Every phrase of a file's bytes; on a refused line the phrases are left empty.
PhraseFileRead ReadPhraseFile(std::string_view bytes);

}  // namespace mv
