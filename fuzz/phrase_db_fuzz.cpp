// A data/memo file pair from arbitrary bytes, opened read-only and then read-write, with the
// phrase routines run over it.
//
// Input: 4 bytes data file length (little-endian, cut to what follows), 4 bytes choosing the
// operations (append length, replace number, replace length, delete number), the data file,
// then the memo file.
//
// Besides the sanitizers this checks: a read-only use leaves both files byte for byte;
// reading every phrase in one pass gives what reading them one by one gives (for a sample
// spread over the file); a pair that passes the full check stays sound through the read-write
// routines, which do to its phrases exactly what they say; every file opened is closed again;
// and the file seam is used as its contract says (locks, sharing). The files live in memory:
// no disk I/O.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/memory_fs.h"
#include "store/db_check.h"
#include "store/phrase_db.h"
#include "store/record_db.h"

namespace {

using mv::fuzz::Fail;

const char kDataPath[] = "/mv_fuzz_memory/Mv.edb";
const char kMemoPath[] = "/mv_fuzz_memory/Mv.EDT";

mv::fuzz::MemoryFileSystem& Files() { return mv::fuzz::InstalledMemoryFileSystem(); }

bool Unchanged(const char* path, std::string_view bytes) {
  const std::string* now = Files().Get(path);
  return now != nullptr && *now == bytes;
}

constexpr int kMaxPhrasesRead = 1100;

struct Input {
  std::string_view data;
  std::string_view memo;
  std::uint8_t append_length = 0;
  std::uint8_t replace_number = 0;
  std::uint8_t replace_length = 0;
  std::uint8_t delete_number = 0;
};

Input Split(const std::uint8_t* bytes, std::size_t size) {
  unsigned char head[8] = {};
  std::memcpy(head, bytes, size < 8 ? size : 8);
  std::string_view rest(reinterpret_cast<const char*>(bytes), size);
  rest.remove_prefix(size < 8 ? size : 8);
  std::uint32_t data_length =
      static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
      static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  std::size_t cut = data_length < rest.size() ? data_length : rest.size();
  Input in;
  in.data = rest.substr(0, cut);
  in.memo = rest.substr(cut);
  in.append_length = head[4];
  in.replace_number = head[5];
  in.replace_length = head[6];
  in.delete_number = head[7];
  return in;
}

// A phrase of the given length, without zero bytes, differing with seed.
std::string Text(std::size_t length, int seed) {
  std::string text(length, ' ');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(1 + (i * 7 + static_cast<std::size_t>(seed)) % 255);
  }
  return text;
}

// Phrases read one by one beside the one-pass read: spread over the whole file, so that a
// damaged record anywhere can be among them, but not each of up to 1,100 (reading them all one
// by one, three times an input, took a third of the target's time once the corpus had grown).
constexpr int kOneByOneReads = 64;

// Every phrase, read in one pass, or nothing when there are too many to look at. The pass
// leaves the last phrase current, and the phrases read one by one are what it gave.
bool ReadAll(std::vector<std::string>* phrases) {
  phrases->clear();
  const int total = mv::PhraseTotal();
  if (total > kMaxPhrasesRead) return false;
  mv::ReadAllPhrases(phrases);
  if (phrases->size() != static_cast<std::size_t>(total)) {
    Fail("reading every phrase at once gives another number of phrases than the count");
  }
  if (total == 0) return true;
  if (mv::ReadCurrentPhrase() != phrases->back()) {
    Fail("after reading every phrase at once the last one is not current");
  }
  const int step = total > kOneByOneReads ? total / kOneByOneReads : 1;
  for (int n = 1;; n += step) {
    if (n > total) n = total;  // the last phrase is always among them
    if (mv::ReadPhrase(n) != (*phrases)[static_cast<std::size_t>(n - 1)]) {
      Fail("reading every phrase at once differs from one by one");
    }
    if (n == total) break;
  }
  return true;
}

bool IsPhraseSchema(std::string_view data) {
  if (data.size() < 116 + 72) return false;
  std::int32_t fields = 0;
  std::int32_t type = 0;
  std::memcpy(&fields, data.data() + 112, 4);
  std::memcpy(&type, data.data() + 116 + 20, 4);
  return fields == 1 && type == 11;
}

// Whether the data file's next serial leaves room for one more record (an append at the
// largest serial is refused by design).
bool SerialsLeft(std::string_view data) {
  std::int32_t serial = 0;
  if (data.size() >= 24) std::memcpy(&serial, data.data() + 20, 4);
  return serial < std::numeric_limits<std::int32_t>::max();
}

std::size_t Clamp(int n, std::size_t total) {
  if (n < 1) return 1;
  return static_cast<std::size_t>(n) > total ? total : static_cast<std::size_t>(n);
}

std::string FirstFault(const mv::DbCheckResult& check) {
  return check.faults.empty() ? std::string() : mv::DbFaultText(check.faults.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  mv::fuzz::MemoryFileSystem& files = Files();
  files.Clear();
  Input in = Split(bytes, size);
  files.Put(kDataPath, in.data);
  files.Put(kMemoPath, in.memo);
  const std::string db = kDataPath;
  const bool sound = mv::CheckRecordDb(db).sound();
  const bool strict = sound && IsPhraseSchema(in.data);

  std::vector<std::string> phrases;
  if (mv::OpenPhraseDb(db, true)) {
    ReadAll(&phrases);
    mv::ReadCurrentPhrase();
    mv::ClosePhraseDb();
  } else if (sound) {
    Fail("a sound pair does not open read-only");
  }
  if (!Unchanged(kDataPath, in.data) || !Unchanged(kMemoPath, in.memo)) {
    Fail("a read-only use changed the files");
  }

  if (mv::OpenPhraseDb(db, false)) {
    std::vector<std::string> model;
    bool modelled = ReadAll(&model) && strict;
    std::string appended = Text(in.append_length * 5u, 1);
    bool ok = mv::AppendPhrase(appended);
    if (modelled && !ok && SerialsLeft(in.data)) Fail("append failed on a sound pair");
    if (ok) model.push_back(appended);

    std::string replacement = Text(in.replace_length * 7u, 2);
    int r = in.replace_number;
    ok = mv::ReplacePhrase(r, replacement);
    if (modelled && !ok && !model.empty()) Fail("replace failed on a sound pair");
    if (ok && !model.empty()) model[Clamp(r, model.size()) - 1] = replacement;

    int d = in.delete_number;
    ok = mv::DeletePhrase(d);
    if (modelled && !ok && !model.empty()) Fail("delete failed on a sound pair");
    if (ok && !model.empty()) {
      auto at = static_cast<std::ptrdiff_t>(Clamp(d, model.size()) - 1);
      model.erase(model.begin() + at);
    }
    mv::DbPurge();

    std::vector<std::string> after;
    bool read = ReadAll(&after);
    mv::ClosePhraseDb();
    if (modelled && read && after != model) Fail("the phrases are not what the routines made");
  } else if (sound) {
    Fail("a sound pair does not open read-write");
  }
  mv::DbCloseAll();
  if (files.open_count() != 0) Fail("a file is still open after every database was closed");

  if (sound) {
    mv::DbCheckResult check = mv::CheckRecordDb(db);
    if (!check.sound()) Fail("a sound pair is no longer sound: " + FirstFault(check));
  }
  if (files.open_count() != 0) Fail("the full check left a file open");
  if (files.faults() != 0) Fail("the file seam was misused: " + files.first_fault());
  files.Clear();
  return 0;
}
