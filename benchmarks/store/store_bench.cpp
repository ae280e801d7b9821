// Figures for the phrase store, printed and never asserted:
//  - read-all one by one: open, count, ReadPhrase for every phrase (a few locks each), close,
//    for 1,000 / 10,000 / 100,000 phrases of 20 to 600 bytes;
//  - the same read-all at once (ReadAllPhrases: one lock per file, large reads), which the
//    phrase list does on each refresh;
//  - the same read-all from SQLite (one table, one SELECT) and its ratio to the read at once;
//  - append, modify (one-block and multi-block values apart, with and without the write
//    barriers), and delete + purge of one phrase;
//  - the heap peaks of a modify and a purge, which must not grow with the file;
//  - an import of 10,000 phrases into a new database, one AppendPhrase each against one
//    AppendPhrases for all (once each: the first waits for the disk 30,000 times);
//  - the read-all at once of 10,000 Chinese phrases, GBK only against 10 % holding emoji
//    (GB18030's four-byte sequences), with every phrase turned into the list's UTF-16 and the
//    search index built, as the phrase list's refresh and search take them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/phrase_filter.h"
#include "platform/file_system.h"
#include "platform/gbk.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "tests/store/pass_through_fs.h"

namespace {

namespace fs = std::filesystem;

// Heap bytes in use and their peak, for the purge figure.
std::atomic<long long> g_heap_now{0};
std::atomic<long long> g_heap_peak{0};

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  long long now = g_heap_now += static_cast<long long>(size);
  long long peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_heap_now -= static_cast<long long>(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// MV_BENCH_DIR, when set, keeps one run's files apart from another's.
fs::path BenchDir() {
  const char* chosen = std::getenv("MV_BENCH_DIR");
  fs::path dir =
      chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path() / "mv_store_bench";
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> Phrases(int count) {
  std::mt19937 rng(static_cast<unsigned>(count));
  std::uniform_int_distribution<int> size(20, 600);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string s(static_cast<std::size_t>(size(rng)), 'a');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    out.push_back(std::move(s));
  }
  return out;
}

// The same files without write barriers: what the barriers cost an edit (and fixtures made
// without waiting for the disk).
class NoBarrierFileSystem final : public mv::test::PassThroughFileSystem {
 public:
  mv::FileError Sync(mv::FileHandle) override { return mv::FileError::kNone; }
};

// The phrase database with `count` phrases, made once and kept between runs.
std::string PhraseFixture(int count) {
  fs::path path = BenchDir() / ("phrases_" + std::to_string(count) + ".edb");
  std::string db = path.string();
  if (fs::exists(path)) return db;
  NoBarrierFileSystem fast;
  mv::CreatePhraseDb(db);
  mv::OpenPhraseDb(db);
  for (const std::string& p : Phrases(count)) mv::AppendPhrase(p);
  mv::ClosePhraseDb();
  return db;
}

// 10,000 phrases of GBK Chinese characters and ASCII, 20 to 600 bytes; when emoji is set every
// tenth holds three emoji (four bytes each) among them.
std::string ChineseFixture(bool emoji) {
  fs::path path = BenchDir() / (emoji ? "chinese_emoji.edb" : "chinese_gbk.edb");
  std::string db = path.string();
  if (fs::exists(path)) return db;
  std::mt19937 rng(10000);
  std::uniform_int_distribution<int> size(20, 600);
  std::vector<std::string> phrases;
  for (int i = 0; i < 10000; ++i) {
    std::string s;
    const auto want = static_cast<std::size_t>(size(rng));
    while (s.size() < want) {
      if (rng() % 5 == 0) {
        s.push_back(static_cast<char>('a' + rng() % 26));
      } else {  // GB2312's first level: lead B0-D7, trail A1-FE
        s.push_back(static_cast<char>(0xB0 + rng() % 40));
        s.push_back(static_cast<char>(0xA1 + rng() % 94));
      }
    }
    if (emoji && i % 10 == 0) {
      for (int k = 0; k < 3; ++k) {
        std::size_t at = 0;
        for (std::size_t j = rng() % s.size(), n = 0; n < j; n += mv::TextCharLength(s, n)) at = n;
        s.insert(at, "\x94\x39\xFD\x36");  // 😊
      }
    }
    phrases.push_back(std::move(s));
  }
  NoBarrierFileSystem fast;
  mv::CreatePhraseDb(db);
  mv::OpenPhraseDb(db);
  mv::AppendPhrases(phrases);
  mv::ClosePhraseDb();
  return db;
}

// The phrase list's refresh and search over a read-all: every phrase as UTF-16, the index.
std::size_t ReadAllForTheList(const std::string& db) {
  std::size_t units = 0;
  mv::OpenPhraseDb(db);
  std::vector<std::string> phrases;
  mv::ReadAllPhrases(&phrases);
  mv::ClosePhraseDb();
  for (const std::string& p : phrases) units += mv::GbkToUtf16(p).size();
  mv::PhraseIndex index(phrases);
  return units + static_cast<std::size_t>(index.size());
}

std::size_t ReadAllGbkForTheList(const std::string&) {
  return ReadAllForTheList(ChineseFixture(false));
}
std::size_t ReadAllEmojiForTheList(const std::string&) {
  return ReadAllForTheList(ChineseFixture(true));
}

std::string SqliteFixture(int count) {
  fs::path path = BenchDir() / ("phrases_" + std::to_string(count) + ".sqlite");
  if (fs::exists(path)) return path.string();
  sqlite3* db = nullptr;
  sqlite3_open(path.string().c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE phrase(id INTEGER PRIMARY KEY, text BLOB); BEGIN", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO phrase(text) VALUES(?)", -1, &insert, nullptr);
  for (const std::string& p : Phrases(count)) {
    sqlite3_bind_blob(insert, 1, p.data(), static_cast<int>(p.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path.string();
}

// A scratch copy of a fixture that a benchmark may change.
std::string ScratchCopy(const std::string& db, const std::string& name) {
  fs::path from(db);
  fs::path to = BenchDir() / (name + ".edb");
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(mv::MemoFilePath(db)), fs::path(mv::MemoFilePath(to.string())),
                fs::copy_options::overwrite_existing);
  return to.string();
}

std::size_t ReadAllStore(const std::string& db) {
  std::size_t bytes = 0;
  mv::OpenPhraseDb(db);
  int total = mv::PhraseTotal();
  for (int n = 1; n <= total; ++n) bytes += mv::ReadPhrase(n).size();
  mv::ClosePhraseDb();
  return bytes;
}

std::size_t ReadAllAtOnce(const std::string& db) {
  std::size_t bytes = 0;
  mv::OpenPhraseDb(db);
  std::vector<std::string> phrases;
  mv::ReadAllPhrases(&phrases);
  for (const std::string& p : phrases) bytes += p.size();
  mv::ClosePhraseDb();
  return bytes;
}

std::size_t ReadAllSqlite(const std::string& path) {
  std::size_t bytes = 0;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM phrase", -1, &count, nullptr);
  sqlite3_step(count);
  benchmark::DoNotOptimize(sqlite3_column_int(count, 0));
  sqlite3_finalize(count);
  sqlite3_stmt* all = nullptr;
  sqlite3_prepare_v2(db, "SELECT text FROM phrase ORDER BY id", -1, &all, nullptr);
  while (sqlite3_step(all) == SQLITE_ROW) {
    std::string text(static_cast<const char*>(sqlite3_column_blob(all, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(all, 0)));
    bytes += text.size();
  }
  sqlite3_finalize(all);
  sqlite3_close(db);
  return bytes;
}

void BM_ReadAll(benchmark::State& state) {
  std::string db = PhraseFixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadAllStore(db));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadAllAtOnce(benchmark::State& state) {
  std::string db = PhraseFixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadAllAtOnce(db));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAllAtOnce)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SqliteReadAll(benchmark::State& state) {
  std::string db = SqliteFixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadAllSqlite(db));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteReadAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One settings-window add: open, append, close.
void BM_Append(benchmark::State& state) {
  std::string db = ScratchCopy(PhraseFixture(10000), "append");
  std::string text(300, 'p');
  for (auto _ : state) {
    mv::OpenPhraseDb(db);
    mv::AppendPhrase(text);
    mv::ClosePhraseDb();
  }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond);

// One edit: open, replace a phrase, close; with the heap peak of the replace. range(0) phrases;
// range(1) 0: one block (a phrase of 300 bytes by one of 20 to 500), 1: several blocks (a
// phrase of 1,200 bytes by one of 1,300); range(2) 1: without the write barriers.
void BM_Modify(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const bool multi = state.range(1) != 0;
  std::string db = ScratchCopy(PhraseFixture(count), "modify_" + std::to_string(count));
  std::optional<NoBarrierFileSystem> no_barriers;
  if (state.range(2) != 0) no_barriers.emplace();
  std::mt19937 rng(7);
  long long peak = 0;
  for (auto _ : state) {
    int n = static_cast<int>(rng() % static_cast<unsigned>(count)) + 1;
    std::string text(multi ? 1300 : 20 + rng() % 480, static_cast<char>('a' + rng() % 26));
    // The phrase first gets a value of the size measured, untimed: the fixture's phrases have
    // one or two blocks, and shrinking two blocks to one is the multi-block case.
    state.PauseTiming();
    mv::OpenPhraseDb(db);
    mv::ReplacePhrase(n, std::string(multi ? 1200 : 300, 'm'));
    mv::ClosePhraseDb();
    state.ResumeTiming();
    mv::OpenPhraseDb(db);
    g_heap_peak = g_heap_now.load();
    long long base = g_heap_now.load();
    mv::ReplacePhrase(n, text);
    peak = std::max(peak, g_heap_peak.load() - base);
    mv::ClosePhraseDb();
  }
  state.counters["heap_peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_Modify)
    ->ArgNames({"phrases", "multi_block", "no_barriers"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0}})
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// The list menu's delete of the first phrase (every record behind it moves), and the heap
// peak of it; the deleted phrase is put back untimed. range(1) 0: the deleted phrase has one
// block, 1: three (1,200 bytes).
void BM_DeleteAndPurge(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const bool multi = state.range(1) != 0;
  std::string db = ScratchCopy(PhraseFixture(count), "purge_" + std::to_string(count));
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mv::OpenPhraseDb(db);
    mv::ReplacePhrase(1, std::string(multi ? 1200 : 300, 'r'));
    state.ResumeTiming();
    g_heap_peak = g_heap_now.load();
    long long base = g_heap_now.load();
    mv::DeletePhrase(1);
    peak = std::max(peak, g_heap_peak.load() - base);
    state.PauseTiming();
    mv::AppendPhrase(std::string(300, 'r'));
    mv::ClosePhraseDb();
    state.ResumeTiming();
  }
  state.counters["heap_peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_DeleteAndPurge)
    ->ArgNames({"phrases", "multi_block"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// An import of 10,000 phrases into a new database. range(0) 0: one AppendPhrase per phrase,
// 1: one AppendPhrases for all.
void BM_Import(benchmark::State& state) {
  const std::vector<std::string> phrases = Phrases(10000);
  const bool at_once = state.range(0) != 0;
  const std::string db = (BenchDir() / "import.edb").string();
  for (auto _ : state) {
    state.PauseTiming();
    mv::CreatePhraseDb(db);
    state.ResumeTiming();
    mv::OpenPhraseDb(db);
    if (at_once) {
      mv::AppendPhrases(phrases);
    } else {
      for (const std::string& p : phrases) mv::AppendPhrase(p);
    }
    mv::ClosePhraseDb();
  }
}
BENCHMARK(BM_Import)
    ->ArgName("at_once")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double MedianMs(std::size_t (*read_all)(const std::string&), const std::string& db) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_all(db));
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                       .count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nread-all, median of 5: store one by one, store at once, SQLite\n");
  for (int count : {1000, 10000, 100000}) {
    double store = MedianMs(ReadAllStore, PhraseFixture(count));
    double at_once = MedianMs(ReadAllAtOnce, PhraseFixture(count));
    double sqlite = MedianMs(ReadAllSqlite, SqliteFixture(count));
    std::printf("  %6d phrases: one by one %8.2f ms, at once %8.2f ms, SQLite %8.2f ms; "
                "at once / SQLite %.1f\n",
                count, store, at_once, sqlite, at_once / sqlite);
  }
  std::printf("\n10,000 Chinese phrases, read at once, as UTF-16 and indexed, median of 5\n");
  ChineseFixture(false);
  ChineseFixture(true);
  for (int round = 0; round < 3; ++round) {
    double gbk = MedianMs(ReadAllGbkForTheList, "");
    double emoji = MedianMs(ReadAllEmojiForTheList, "");
    std::printf("  GBK only %8.2f ms, 10 %% with emoji %8.2f ms (%+.1f %%)\n", gbk, emoji,
                (emoji / gbk - 1) * 100);
  }
  return 0;
}
