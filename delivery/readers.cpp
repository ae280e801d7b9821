/*
 * Sorts each clipboard read during an offer into one of the four Read kinds and keeps, per offer,
 * in which round each other program asked and was served. KindOfRead decides a read; NoteRead then
 * records it and sets offer_again after another program's first read. NoteHolder credits a program
 * caught holding the clipboard. At the end of a delivery, LearnReaders carries the programs served
 * over into a small list shared by all deliveries, which ProgramsReadEveryChange reports on.
 */
#include "delivery/readers.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "platform/wide.h"
#include "runtime/form/handles.h"

namespace mv::internal {
namespace {

// When the list is full, the oldest entry (the front) is dropped to make room.
constexpr size_t kMaxKnownReaders = 8;
std::vector<DWORD> g_known_readers;  // programs that read earlier deliveries before the target

bool Known(DWORD process) {
  return std::find(g_known_readers.begin(), g_known_readers.end(), process) !=
         g_known_readers.end();
}

const OtherReader* Find(const Offer& offer, DWORD process) {
  for (const OtherReader& r : offer.readers) {
    if (r.process == process) return &r;
  }
  return nullptr;
}

OtherReader& FindOrAdd(Offer* offer, DWORD process) {
  auto it = std::find_if(offer->readers.begin(), offer->readers.end(),
                         [&](const OtherReader& r) { return r.process == process; });
  // A new reader starts with served_round and asked_round at -1.
  return it != offer->readers.end() ? *it : offer->readers.emplace_back(OtherReader{process});
}

std::wstring ProgramName(DWORD process) {
  wchar_t path[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  UniqueHandleObj handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  if (!handle || !QueryFullProcessImageNameW(handle.get(), 0, path, &size)) size = 0;
  std::wstring name(path, size);
  // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is kept.
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return name.empty() ? L"process " + std::to_wstring(process) : name;
}

// The program's file name, never what it read; once per program while Morvane runs: such a
// program reads every delivery, and a line each would push the rare failures out of the log.
void LogOtherReader(DWORD process) {
  static std::vector<std::wstring> named;
  std::wstring name = ProgramName(process);
  // Compared by file name, so a second process of the same program logs nothing; at most 16 names
  // in all.
  if (std::find(named.begin(), named.end(), name) != named.end() || named.size() >= 16) return;
  named.push_back(name);
  DiagLog("another program reads what is pasted before the window it goes to: " + Gbk(name));
}

}  // namespace

// The checks run in order, so Morvane's own read and the target's paste win over any per-reader
// record.
Read KindOfRead(const Offer& offer, DWORD reader, bool own) {
  if (own) return Read::kServe;
  if (reader == 0 || offer.target_process == 0) {
    return offer.keys_sent ? Read::kPaste : Read::kServe;
  }
  // Before the keys, even the target's own program is only watching the clipboard.
  if (offer.keys_sent && reader == offer.target_process) return Read::kPaste;
  if (offer.rendered) return Read::kServe;
  const OtherReader* seen = Find(offer, reader);
  if (seen && seen->served_round == offer.round) return Read::kServe;  // the same read goes on
  // For example, a reader served in round 0 that asks again in round 0 is served; in round 1 it is
  // refused.
  if (seen && seen->served_round >= 0) return Read::kRefuse;
  return Read::kOther;
}

void NoteRead(Offer* offer, DWORD reader, Read kind) {
  if (reader == 0 || kind == Read::kPaste) return;
  offer->last_activity = std::chrono::steady_clock::now();
  OtherReader& seen = FindOrAdd(offer, reader);
  seen.asked_round = offer->round;
  if (kind != Read::kOther) return;
  seen.served_round = offer->round;
  // A kOther read in round 3 asks for round 4 (4 < 5); one in round 4 does not, so at most five
  // rounds are offered.
  offer->offer_again = offer->round + 1 < kMaxOfferRounds;
  if (reader != GetCurrentProcessId()) LogOtherReader(reader);
}

void NoteHolder(Offer* offer, DWORD holder) {
  if (!offer->offer_again || offer->rendered) return;
  if (offer->keys_sent && holder == offer->target_process) return;
  OtherReader& seen = FindOrAdd(offer, holder);
  // An earlier round, if already set, is kept.
  if (seen.served_round < 0) seen.served_round = offer->round;
  seen.asked_round = offer->round;
}

bool ProgramsReadEveryChange() { return !g_known_readers.empty(); }

void LearnReaders(const Offer& offer) {
  // A known reader that did not ask at all during this delivery is forgotten.
  std::erase_if(g_known_readers, [&](DWORD process) {
    const OtherReader* seen = Find(offer, process);
    return !seen || seen->asked_round < 0;
  });
  for (const OtherReader& r : offer.readers) {
    if (r.served_round < 0 || Known(r.process)) continue;
    if (g_known_readers.size() >= kMaxKnownReaders) g_known_readers.erase(g_known_readers.begin());
    g_known_readers.push_back(r.process);
  }
}

}  // namespace mv::internal
