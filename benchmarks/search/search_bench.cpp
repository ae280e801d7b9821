// Figures, not a test: finding a phrase by typing, measured inside the program. The real
// phrase list (10,000 phrases from the database named on the command line) takes the keys of
// a few searches one by one; each figure runs from the key's arrival at the search box
// (WM_CHAR) to the end of the list's repaint with the narrowed rows.
//   mv_search_bench DBPATH
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "runtime/form/form.h"
#include "platform/wide.h"
#include "ui/hover_hook.h"
#include "ui/list_window.h"

namespace {

class Bar : public mv::Form {
 protected:
  Params CreationParams() override {
    Params p;
    p.style = WS_POPUP;
    p.ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    p.left = 600;
    p.top = 900;
    p.width = 180;
    p.height = 40;
    p.visible = false;
    return p;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using Clock = std::chrono::steady_clock;
  if (argc != 2 || !mv::InitFormRuntime()) return 2;
  mv::InitHoverHookTable();
  mv::ProgramState state;
  state.PhraseDbPath = mv::Gbk(argv[1]);
  state.FontSize = 12;
  state.ListWidthStep = 5;
  mv::UiContext ctx;
  ctx.state = &state;
  Bar bar;
  ctx.bar = &bar;
  mv::ListWindow list(&ctx);
  ctx.list = &list;
  if (!bar.Load(nullptr, false) || !list.Load(nullptr, false)) return 3;
  mv::ProcessPendingEvents();
  std::printf("search over %d phrases, key at the search box to the list repainted:\n",
              state.PhraseCount);

  // Each search starts from the full list; \b is Backspace.
  const wchar_t* searches[] = {L"zebra", L"bmx\b\b\b", L"\u5E38\u7528\u8BED 0999", L"ok\b\b"};
  std::vector<double> all;
  for (const wchar_t* keys : searches) {
    list.StartSearch(0, mv::PasteTarget{});
    mv::ProcessPendingEvents();
    if (!list.Searching()) {
      std::printf("the search ended before its first key\n");
      return 4;
    }
    std::string shown;
    std::vector<double> times;
    for (const wchar_t* k = keys; *k; ++k) {
      const auto start = Clock::now();
      SendMessageW(list.SearchBox(), WM_CHAR, *k, 1);
      UpdateWindow(list.List());
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      shown += std::to_string(SendMessageW(list.List(), LVM_GETITEMCOUNT, 0, 0)) + " ";
    }
    list.EndSearch(false);
    all.insert(all.end(), times.begin(), times.end());
    std::wstring label;
    for (const wchar_t* k = keys; *k; ++k) label += *k == L'\b' ? std::wstring(L"<BS>") : std::wstring(1, *k);
    std::printf("  %s: rows after each key: %s\n    ms:", mv::GbkToUtf8(mv::Gbk(label)).c_str(),
                shown.c_str());
    for (double t : times) std::printf(" %.1f", t);
    std::printf("\n");
  }
  std::printf("per key: median %.1f ms, slowest %.1f ms (%zu keys)\n", Median(all),
              *std::max_element(all.begin(), all.end()), all.size());
  return 0;
}
