// The phrases: one record per phrase in a record database with the single bytes field
// 快捷内容, numbered from 1 in file order. Every access is OpenPhraseDb, a few routines,
// ClosePhraseDb, inside one window event; nothing is kept between accesses.
//
// Phrase text is GBK bytes, stored exactly (no terminating zero) and read back up to the first
// zero byte. Numbers outside 1..N are clamped the way DbGoTo clamps them. A routine never acts
// on another phrase than the one asked for: when the count or a lock cannot be had within the
// lock protocol's waits, nothing is read or changed, ReadPhrase gives "" and the others false,
// and DbLastError says why.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv {

inline constexpr char kPhraseAlias[] = "sj";
// 快捷内容 in GBK.
inline constexpr char kPhraseFieldName[] = "\xBF\xEC\xBD\xDD\xC4\xDA\xC8\xDD";
inline constexpr int kPhraseFieldType = 11;
inline constexpr int kPhraseLengthSetting = 20;

// The two phrases appended right after the very first start created the database (GBK):
// 默认语句，可鼠标右键修改内容 / 设置界面在【软件启动界面】右击鼠标打开
inline constexpr char kDefaultPhrase1[] =
    "\xC4\xAC\xC8\xCF\xD3\xEF\xBE\xE4\xA3\xAC\xBF\xC9\xCA\xF3\xB1\xEA\xD3\xD2\xBC\xFC\xD0\xDE\xB8"
    "\xC4\xC4\xDA\xC8\xDD";
inline constexpr char kDefaultPhrase2[] =
    "\xC9\xE8\xD6\xC3\xBD\xE7\xC3\xE6\xD4\xDA\xA1\xBE\xC8\xED\xBC\xFE\xC6\xF4\xB6\xAF\xBD\xE7\xC3"
    "\xE6\xA1\xBF\xD3\xD2\xBB\xF7\xCA\xF3\xB1\xEA\xB4\xF2\xBF\xAA";

// path is PhraseDbPath (GBK). A new, empty database; false when it could not be written.
bool CreatePhraseDb(const std::string& path);
// Opens the phrase database under the alias "sj"; it becomes the current database.
bool OpenPhraseDb(const std::string& path, bool read_only = false);
void ClosePhraseDb();

// The phrase database opened for one access and closed when the object goes: OpenPhraseDb and
// ClosePhraseDb with one owner. The routines below act on it while it is the current database.
class OpenedPhraseDb {
 public:
  OpenedPhraseDb(const std::string& path, bool read_only) : open_(OpenPhraseDb(path, read_only)) {}
  ~OpenedPhraseDb() {
    if (open_) ClosePhraseDb();
  }
  OpenedPhraseDb(const OpenedPhraseDb&) = delete;
  OpenedPhraseDb& operator=(const OpenedPhraseDb&) = delete;
  // False when the open failed (DbLastError says why).
  bool ok() const { return open_; }

 private:
  bool open_;
};

int PhraseTotal();
// A stored value as text: its bytes up to the first zero byte.
std::string PhraseText(std::string_view stored);
std::string ReadPhrase(int n);
std::string ReadCurrentPhrase();
// Every phrase 1..N at once: the texts that ReadPhrase(1..N) give, in one pass over the files
// instead of a few locks per phrase (see DbReadAll). Phrase N is current afterwards. False when
// a phrase could not be read (its text is then empty; *unread, when given, is its number) or
// the count could not be read (*unread is 0); the texts are filled either way.
bool ReadAllPhrases(std::vector<std::string>* phrases, int* unread = nullptr);
// The same under one lock on each file only (DbReadAllAtOnce): false at once, with no phrases,
// while another open holds a lock.
bool ReadAllPhrasesAtOnce(std::vector<std::string>* phrases, int* unread = nullptr);
bool ReplacePhrase(int n, const std::string& text);
// Appends the phrase as number N + 1, which becomes current.
bool AppendPhrase(const std::string& text);
// Appends the phrases in order, all or none (see DbAppendMany); the last becomes current.
bool AppendPhrases(const std::vector<std::string>& texts);
// Deletes phrase n; phrase 1 is current afterwards.
bool DeletePhrase(int n);
// Exchanges the values of phrases a and b byte for byte, each record keeping its own memo
// blocks. When either value cannot be read nothing is written.
bool SwapPhrases(int a, int b);

}  // namespace mv
