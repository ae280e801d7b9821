// The phrase routines over the record database.
#include "store/phrase_db.h"

#include <algorithm>

#include "store/db_internal.h"
#include "store/open_db.h"
#include "store/record_db.h"

namespace mv {

bool CreatePhraseDb(const std::string& path) {
  return DbCreate(path, {{kPhraseFieldName, kPhraseFieldType, kPhraseLengthSetting}});
}

bool OpenPhraseDb(const std::string& path, bool read_only) {
  return DbOpen(path, kPhraseAlias, read_only);
}

void ClosePhraseDb() { DbClose(kPhraseAlias); }

int PhraseTotal() { return DbRecordCount(); }

std::string PhraseText(std::string_view stored) {
  return std::string(stored.substr(0, stored.find('\0')));
}

std::string ReadPhrase(int n) {
  if (!DbGoTo(n)) return {};
  return ReadCurrentPhrase();
}

std::string ReadCurrentPhrase() { return PhraseText(DbRead(1).bytes); }

namespace {

std::vector<std::string> PhraseTexts(std::vector<DbValue>* values) {
  std::vector<std::string> phrases;
  phrases.reserve(values->size());
  for (DbValue& v : *values) phrases.push_back(PhraseText(v.bytes));
  return phrases;
}

}  // namespace

bool ReadAllPhrases(std::vector<std::string>* phrases, int* unread) {
  std::vector<DbValue> values;
  bool ok = DbReadAll(1, &values, unread);
  *phrases = PhraseTexts(&values);
  return ok;
}

bool ReadAllPhrasesAtOnce(std::vector<std::string>* phrases, int* unread) {
  std::vector<DbValue> values;
  bool ok = DbReadAllAtOnce(1, &values, unread);
  *phrases = PhraseTexts(&values);
  return ok;
}

bool ReplacePhrase(int n, const std::string& text) {
  if (!DbGoTo(n)) return false;
  return DbModify({DbValue::Bytes(text)});
}

bool AppendPhrase(const std::string& text) { return DbAppend({DbValue::Bytes(text)}); }

bool AppendPhrases(const std::vector<std::string>& texts) {
  std::vector<std::vector<DbValue>> records;
  records.reserve(texts.size());
  for (const std::string& text : texts) records.push_back({DbValue::Bytes(text)});
  return DbAppendMany(records);
}

bool DeletePhrase(int n) {
  if (!DbGoTo(n) || !DbDelete()) return false;
  if (DbPurge()) return true;
  // The failed purge left the records where they were; the mark goes too, or the next purge
  // would delete the phrase after all. Another program's purge may have removed the marked
  // record meanwhile (a purge takes every mark): then the phrase is gone, as asked.
  bool mark_gone = false;
  {
    edb::KeepLastError failure;
    edb::UndoDelete(&mark_gone);
  }
  if (mark_gone) return edb::Succeed();
  return false;
}

bool SwapPhrases(int a, int b) {
  if (!DbGoTo(a)) return false;
  const int first = DbCurrentRecord();
  DbValue x = DbRead(1);
  if (DbLastError() != 0 || x.kind != DbValue::Kind::kBytes) return false;
  if (!DbGoTo(b)) return false;
  // A phrase exchanged with itself: nothing to write, and nothing that looks like a change.
  if (DbCurrentRecord() == first) return true;
  DbValue y = DbRead(1);
  if (DbLastError() != 0 || y.kind != DbValue::Kind::kBytes) return false;
  if (!DbModify({x})) return false;
  if (!DbGoTo(a) || !DbModify({y})) {
    // Phrase b holds a's text now: b's own goes back, so a swap cut short neither loses nor
    // doubles a phrase. The caller hears of the first failure.
    edb::KeepLastError failure;
    if (DbGoTo(b)) DbModify({y});
    return false;
  }
  return true;
}

}  // namespace mv
