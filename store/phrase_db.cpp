// The phrase routines over the record database.
#include "store/phrase_db.h"

#include <algorithm>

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
  DbGoTo(n);
  return ReadCurrentPhrase();
}

std::string ReadCurrentPhrase() { return PhraseText(DbRead(1).bytes); }

bool ReadAllPhrases(std::vector<std::string>* phrases, int* unread) {
  std::vector<DbValue> values;
  bool ok = DbReadAll(1, &values, unread);
  phrases->clear();
  phrases->reserve(values.size());
  for (DbValue& v : values) {
    std::string text = std::move(v.bytes);
    text.resize(std::min(text.size(), text.find('\0')));
    phrases->push_back(std::move(text));
  }
  return ok;
}

bool ReplacePhrase(int n, const std::string& text) {
  DbGoTo(n);
  return DbModify({DbValue::Bytes(text)});
}

bool AppendPhrase(const std::string& text) { return DbAppend({DbValue::Bytes(text)}); }

bool DeletePhrase(int n) {
  DbGoTo(n);
  bool marked = DbDelete();
  bool purged = DbPurge();
  return marked && purged;
}

bool SwapPhrases(int a, int b) {
  DbGoTo(a);
  DbValue x = DbRead(1);
  if (DbLastError() != 0 || x.kind != DbValue::Kind::kBytes) return false;
  DbGoTo(b);
  DbValue y = DbRead(1);
  if (DbLastError() != 0 || y.kind != DbValue::Kind::kBytes) return false;
  bool first = DbModify({x});
  DbGoTo(a);
  bool second = DbModify({y});
  return first && second;
}

}  // namespace mv
