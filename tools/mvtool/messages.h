// mvtool's messages in the user's language: English, or Chinese where the system's user
// interface language is Chinese. Both texts of a message stand side by side in one table
// (messages.cpp), so a change of wording touches one line. The reports that scripts read (the
// phrase list, `check`'s findings, the usage) stay as they are in every language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mv::tool {

enum class Language { kEnglish, kChinese };

// The language of a POSIX locale name ("zh_CN.UTF-8", "en_US", "C"): Chinese for "zh...".
Language LanguageOfLocale(std::string_view locale);
// On Windows the user's UI language; elsewhere the locale of LC_ALL, LC_MESSAGES or LANG, the
// first one set. Found once.
Language ToolLanguage();

enum class Msg {
  kCannotOpen,        // {1} the database, {2} why
  kAlreadyExists,     // {1}
  kCannotCreate,      // {1}
  kPhraseUnread,      // {1} the phrase's number
  kCannotCount,
  kCannotAdd,
  kAdded,             // {1}
  kCannotReplace,     // {1}
  kCannotDelete,      // {1}
  kCannotSwap,
  kNotGbkPhrase,      // {1}
  kCannotRead,        // {1} a file
  kBadLine,           // {1} file, {2} line, {3} why
  kNothingImported,
  kImported,          // {1} count
  kPathNotGbk,        // {1}
  kEmptyPath,
  kNotRegular,        // {1}
  kNotRegularFolder,  // {1}
  kPhraseNotGbk,
  kNumberRange,       // {1} the text given, {2} the highest number
  kBackupWritten,     // {1}
  kNoSource,          // {1}
  kTooManyEntries,    // {1} folder, {2} the most
  kUnreadableFile,    // {1} folder, {2} archive
  kArchiveNotWritten, // {1}
  kRestored,          // {1} archive, {2} folder
  kOldLeft,           // {1} where
  kRefuseRestore,     // {1}
  kNoArchive,         // {1}
  kNotABackup,        // {1} archive, {2} folder
  kNameWithoutGbk,    // {1} archive, {2} folder
  kCannotExtract,     // {1} archive, {2} folder
  kOldSetAside,       // {1} folder, {2} where
  kNotReplaced,       // {1}
  kNoDefaultLog,
  kNothingLogged,
  kUnknownCommand,    // {1}
};

// The message in the tool's language (UTF-8), {1}, {2}, ... replaced by args in order.
std::string Say(Msg id, std::initializer_list<std::string> args = {});
std::string Say(Language language, Msg id, std::initializer_list<std::string> args = {});

// Why the phrase store refused (its last-error code and, when known, where), for the user:
// a plain reason first, then the code, e.g. "the file or its folder does not exist (-4)".
std::string StoreReason(Language language, int code, std::string_view where);

}  // namespace mv::tool
