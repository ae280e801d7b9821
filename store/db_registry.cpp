// The open databases, the current one and the last error; paths; open and close.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {

namespace {

// One set per thread: a worker reading a database on a slow share keeps its own open files,
// current database and last error, and never disturbs the window thread's.
struct ThreadDbs {
  std::vector<std::unique_ptr<OpenDb>> open;
  OpenDb* current = nullptr;
  std::string last_error_where;
};
// Only plain values in thread storage: the Windows build's run time destroys a thread's
// objects with destructors after it freed their storage (a worker's end crashed on it), so the
// set is made on first use and freed by DbEndThread.
thread_local ThreadDbs* t_dbs = nullptr;
thread_local int g_last_error = 0;

ThreadDbs& Dbs() {
  if (t_dbs == nullptr) t_dbs = new ThreadDbs;
  return *t_dbs;
}

}  // namespace

bool Fail(int code, const char* file, int line) {
  g_last_error = code;
  std::string_view name = file;
  name = name.substr(name.find_last_of("/\\") + 1);
  Dbs().last_error_where = std::string(name) + ":" + std::to_string(line);
  return false;
}

bool Succeed() {
  g_last_error = dberr::kOk;
  Dbs().last_error_where.clear();
  return true;
}

// Each write operation ends with one, so that the next operation's writes never reach the
// disk ahead of this one's.
int Barrier(DbFile& file) { return edb::FileErrorCode(file.Sync()); }

OpenDb* Current() {
  if (Dbs().current == nullptr) Fail(dberr::kNoCurrentDb);
  return Dbs().current;
}

// Paths are GBK on Windows, where '\\' and '/' separate and a double-byte character's trail
// byte can equal '\\'; elsewhere they are the system's bytes and only '/' separates.
#ifdef _WIN32
constexpr bool kGbkPaths = true;
#else
constexpr bool kGbkPaths = false;
#endif

// The start of the file name part of a path, and the position of the last '.' in it (npos
// when none).
void SplitFileName(const std::string& path, std::size_t* name, std::size_t* dot) {
  *name = 0;
  *dot = std::string::npos;
  std::size_t i = 0;
  while (i < path.size()) {
    auto c = static_cast<unsigned char>(path[i]);
    if (kGbkPaths && c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (c == '/' || (kGbkPaths && c == '\\')) {
      *name = i + 1;
      *dot = std::string::npos;
    }
    if (c == '.') *dot = i;
    i += 1;
  }
}

std::size_t ExtensionDot(const std::string& path) {
  std::size_t name = 0;
  std::size_t dot = 0;
  SplitFileName(path, &name, &dot);
  return dot;
}

std::string FileNameOf(const std::string& path) {
  std::size_t name = 0;
  std::size_t dot = 0;
  SplitFileName(path, &name, &dot);
  return path.substr(name);
}

OpenDb* FindOpen(const std::string& full_path) {
  for (auto& db : Dbs().open) {
    if (SamePath(db->path, full_path)) return db.get();
  }
  return nullptr;
}

void CloseDb(OpenDb* db) {
  if (db == Dbs().current) Dbs().current = nullptr;
  auto it = std::find_if(Dbs().open.begin(), Dbs().open.end(),
                         [db](const std::unique_ptr<OpenDb>& p) { return p.get() == db; });
  if (it != Dbs().open.end()) Dbs().open.erase(it);  // the locks go before the files
}

}  // namespace mv::edb

namespace mv {

using namespace edb;

std::string DataFilePath(const std::string& path) {
  if (ExtensionDot(path) == std::string::npos) return path + ".EDB";
  return path;
}

std::string MemoFilePath(const std::string& data_path) {
  std::size_t dot = ExtensionDot(data_path);
  return (dot == std::string::npos ? data_path : data_path.substr(0, dot)) + ".EDT";
}

bool DbOpen(const std::string& path, const std::string& alias, bool read_only) {
  if (path.empty()) return Fail(dberr::kFileNotFound);
  if (!alias.empty() && !edb::IsValidName(alias)) return Fail(dberr::kBadFieldName);
  std::string data_path = DataFilePath(path);
  std::string full = FullPath(data_path);
  if (FindOpen(full) != nullptr) return Fail(dberr::kAlreadyOpen);

  auto db = std::make_unique<OpenDb>();
  db->alias = alias;
  db->path = full;
  db->read_only = read_only;
  FileError error = db->data.Open(data_path, read_only ? FileMode::kRead : FileMode::kReadWrite);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  {
    ScopedLock whole(db->data_locks, 0, edb::kWholeFile);
    if (whole.error() != FileError::kNone) return Fail(edb::LockErrorCode(whole.error()));
    int rc = CheckAndRepair(*db, data_path);
    if (rc != dberr::kOk) return Fail(rc);
  }
  db->current = 1;
  if (db->has_memo) {
    db->memo.visit_chain_firsts =
        [open = db.get()](const std::function<bool(std::int32_t)>& visit) {
          return VisitChainFirsts(*open, false, visit);
        };
  }
  Dbs().current = db.get();
  Dbs().open.push_back(std::move(db));
  return Succeed();
}

void DbClose(const std::string& name) {
  OpenDb* target = nullptr;
  if (name.empty()) {
    target = Dbs().current;
  } else {
    for (auto it = Dbs().open.rbegin(); it != Dbs().open.rend() && target == nullptr; ++it) {
      if (!(*it)->alias.empty() && edb::NamesEqualIgnoringCase((*it)->alias, name)) {
        target = it->get();
      }
    }
    for (auto it = Dbs().open.rbegin(); it != Dbs().open.rend() && target == nullptr; ++it) {
      std::string file = FileNameOf((*it)->path);
      if (edb::NamesEqualIgnoringCase(file, name) || SamePath((*it)->path, FullPath(name))) {
        target = it->get();
      }
    }
  }
  if (target != nullptr) CloseDb(target);
  g_last_error = dberr::kOk;
}

void DbCloseAll() {
  Dbs().current = nullptr;
  while (!Dbs().open.empty()) Dbs().open.pop_back();
  g_last_error = dberr::kOk;
}

int DbCurrentRecord() {
  const OpenDb* current = Dbs().current;
  return current == nullptr ? 0 : static_cast<int>(current->current);
}

int DbLastError() { return g_last_error; }

void DbEndThread() {
  DbCloseAll();
  delete t_dbs;
  t_dbs = nullptr;
}

std::string DbLastErrorWhere() { return Dbs().last_error_where; }

namespace edb {
KeepLastError::KeepLastError() : code_(g_last_error), where_(Dbs().last_error_where) {}
KeepLastError::~KeepLastError() {
  g_last_error = code_;
  Dbs().last_error_where = where_;
}
}  // namespace edb

}  // namespace mv
