// The repair (mvtool check --repair) of a data/memo file pair from arbitrary bytes.
//
// Input: 4 bytes data file length (little-endian, cut to what follows), the data file, then the
// memo file.
//
// Besides the sanitizers this checks: clean files are left byte for byte; a copy kept before the
// repair holds the files as they were; when neither file was short and nothing was marked deleted
// or copied by a cut purge, every phrase that read before reads the same after; a second repair of
// files the first left sound keeps no copy and changes no phrase; every file opened is closed and
// the file seam is used as its contract says. The files live in memory (fuzz/memory_fs.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/memory_fs.h"
#include "store/db_check.h"
#include "store/db_repair.h"
#include "store/phrase_db.h"
#include "store/record_db.h"

namespace {

using mv::fuzz::Fail;

const char kDataPath[] = "/mv_fuzz_memory/Mv.edb";
const char kMemoPath[] = "/mv_fuzz_memory/Mv.EDT";

mv::fuzz::MemoryFileSystem& Files() { return mv::fuzz::InstalledMemoryFileSystem(); }

constexpr int kMaxPhrasesRead = 1100;

// Every phrase when each one reads (read-only), else nothing.
std::optional<std::vector<std::string>> Phrases() {
  std::optional<std::vector<std::string>> out;
  if (!mv::OpenPhraseDb(kDataPath, true)) return out;
  std::vector<std::string> phrases;
  if (mv::PhraseTotal() <= kMaxPhrasesRead && mv::ReadAllPhrases(&phrases)) out = phrases;
  mv::ClosePhraseDb();
  return out;
}

bool Has(const mv::DbCheckResult &check, mv::DbFaultKind kind) {
  return std::any_of(check.faults.begin(), check.faults.end(),
                     [kind](const mv::DbFault &f) { return f.kind == kind; });
}

bool RemovedRecords(const mv::DbRepairResult &repair) {
  return std::any_of(repair.actions.begin(), repair.actions.end(),
                     [](const std::string &a) { return a.rfind("removed record", 0) == 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  mv::fuzz::MemoryFileSystem &files = Files();
  files.Clear();
  unsigned char head[4] = {};
  std::memcpy(head, bytes, size < 4 ? size : 4);
  std::string_view rest(reinterpret_cast<const char *>(bytes), size);
  rest.remove_prefix(size < 4 ? size : 4);
  const std::uint32_t data_length =
      static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
      static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  const std::string data(rest.substr(0, data_length));
  const std::string memo(rest.substr(data.size()));
  files.Put(kDataPath, data);
  files.Put(kMemoPath, memo);

  const mv::DbCheckResult before = mv::CheckRecordDb(kDataPath);
  const std::optional<std::vector<std::string>> read_before = Phrases();
  const mv::DbRepairResult repair = mv::RepairRecordDb(kDataPath);
  mv::DbCloseAll();
  if (before.clean() &&
      (*files.Get(kDataPath) != data || *files.Get(kMemoPath) != memo || !repair.actions.empty())) {
    Fail("the repair changed clean files");
  }
  if (!repair.kept_copy.empty()) {
    const std::string *copy_data = files.Get(repair.kept_copy);
    const std::string *copy_memo = files.Get(mv::MemoFilePath(repair.kept_copy));
    if (copy_data == nullptr || *copy_data != data || copy_memo == nullptr || *copy_memo != memo) {
      Fail("the copy kept before the repair is not the files as they were");
    }
  }
  // A short file is read as far as it goes read-only, and mended by the repair's read-write open
  // first, which changes what a chain past the old end reads; not compared here.
  const bool short_file =
      Has(before, mv::DbFaultKind::kDataShort) || Has(before, mv::DbFaultKind::kMemoShort);
  if (read_before && repair.opened && !short_file &&
      !Has(before, mv::DbFaultKind::kMarkedDeleted) && !RemovedRecords(repair) &&
      Phrases() != read_before) {
    Fail("a phrase that read before the repair reads otherwise after it");
  }
  if (repair.opened && repair.after.sound()) {
    const std::optional<std::vector<std::string>> read_after = Phrases();
    const mv::DbRepairResult again = mv::RepairRecordDb(kDataPath);
    mv::DbCloseAll();
    if (!again.kept_copy.empty() || Phrases() != read_after) {
      Fail("a second repair of sound files kept a copy or changed a phrase");
    }
  }
  mv::DbCloseAll();
  if (files.open_count() != 0) Fail("a file is still open after the repair");
  if (files.faults() != 0) Fail("the file seam was misused: " + files.first_fault());
  files.Clear();
  return 0;
}
