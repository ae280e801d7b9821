// Figures for the team library read (printed, never asserted): a 10,000-phrase library behind a
// file system that waits 0 or 5 ms a call on the share (a stand-in for a LAN share; the local
// copy stays fast), read
//  - unchanged since the last read (the stamp alone),
//  - after one phrase changed (the stamp, the whole read, the writable check: the time until
//    the phrases reach the list), and the local copy written after that (KeepTeamCopy),
//  - with the share gone (the stamp's failed open, the copy's read),
// each the median of 7 runs, with the calls that reached the share.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store/team_library.h"
#include "tests/store/slow_fs.h"

namespace {

namespace fs = std::filesystem;
using mv::TeamLibrary;
using mv::TeamRead;
using mv::test::SlowFileSystem;

constexpr std::size_t kPhrases = 10000;
constexpr int kRuns = 7;

std::string Gbk(const fs::path& p) {
  auto u8 = p.u8string();
  return mv::Utf8ToGbk(std::string(u8.begin(), u8.end()));
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Figure {
  double median_ms = 0;
  int calls = 0;
  TeamRead result = TeamRead::kNothing;
};

template <typename Before, typename Read>
Figure Measure(SlowFileSystem& slow, int delay, Before before, Read read) {
  std::vector<double> times;
  Figure f;
  for (int i = 0; i < kRuns; ++i) {
    slow.SetDelay(0);
    before(i);
    slow.SetDelay(delay);
    slow.Reset();
    auto start = std::chrono::steady_clock::now();
    f.result = read();
    times.push_back(Ms(std::chrono::steady_clock::now() - start));
    f.calls = slow.calls();
  }
  std::sort(times.begin(), times.end());
  f.median_ms = times[times.size() / 2];
  return f;
}

const char* Name(TeamRead r) {
  switch (r) {
    case TeamRead::kUnchanged: return "unchanged";
    case TeamRead::kRead: return "read";
    case TeamRead::kEmpty: return "empty";
    case TeamRead::kFromCopy: return "from copy";
    case TeamRead::kNothing: return "nothing";
  }
  return "?";
}

}  // namespace

int main() {
  const char* chosen = std::getenv("MV_BENCH_DIR");
  fs::path root = chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path() / "mv_team_bench";
  fs::remove_all(root);
  fs::create_directories(root / "share");
  const std::string team = Gbk(root / "share");
  const std::string copy = Gbk(root / "local");
  {
    std::vector<std::string> phrases;
    for (std::size_t i = 0; i < kPhrases; ++i) {
      phrases.push_back(std::string(20 + (i * 37) % 580, static_cast<char>('a' + i % 26)));
    }
    mv::CreatePhraseDb(mv::TeamDbPath(team));
    mv::OpenedPhraseDb db(mv::TeamDbPath(team), false);
    if (!db.ok() || !mv::AppendPhrases(phrases)) {
      std::fprintf(stderr, "team_bench: cannot make the library\n");
      return 1;
    }
  }
  SlowFileSystem slow(0, team);
  std::printf("team library, %zu phrases of 20 to 600 bytes (median of %d, wall):\n", kPhrases,
              kRuns);
  for (int delay : {0, 5}) {
    TeamLibrary last;
    mv::ReadTeamLibrary(team, copy, {}, &last);
    mv::KeepTeamCopy(copy, last);
    Figure unchanged = Measure(slow, delay, [](int) {}, [&] {
      TeamLibrary out;
      return mv::ReadTeamLibrary(team, copy, last.stamp, &out);
    });
    Figure changed = Measure(
        slow, delay,
        [&](int i) {
          mv::OpenedPhraseDb db(mv::TeamDbPath(team), false);
          mv::ReplacePhrase(1 + i, "changed " + std::to_string(i));
        },
        [&] {
          TeamLibrary out;
          TeamRead r = mv::ReadTeamLibrary(team, copy, last.stamp, &out);
          last = std::move(out);
          return r;
        });
    // The copy of that read, written after the phrases were handed on (its barriers wait for
    // the local disk).
    Figure copied = Measure(slow, delay, [](int) {}, [&] {
      return mv::KeepTeamCopy(copy, last) ? TeamRead::kRead : TeamRead::kNothing;
    });
    Figure gone = Measure(
        slow, delay, [&](int i) { if (i == 0) fs::rename(root / "share", root / "away"); },
        [&] {
          TeamLibrary out;
          return mv::ReadTeamLibrary(team, copy, last.stamp, &out);
        });
    fs::rename(root / "away", root / "share");
    std::printf("  %d ms a call: unchanged %.1f ms (%s, %d calls); one phrase changed %.1f ms "
                "(%s, %d calls), then the copy %.1f ms (%s, %d calls on the share); share gone "
                "%.1f ms (%s, %d calls)\n",
                delay, unchanged.median_ms, Name(unchanged.result), unchanged.calls,
                changed.median_ms, Name(changed.result), changed.calls, copied.median_ms,
                copied.result == TeamRead::kRead ? "written" : "not written", copied.calls,
                gone.median_ms, Name(gone.result), gone.calls);
  }
  mv::DbCloseAll();
  fs::remove_all(root);
  return 0;
}
