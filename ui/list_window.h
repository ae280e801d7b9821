// 窗口_列表: the numbered phrase list that pops up beside the bar. A click on a row delivers
// that phrase into the window the user is typing in; the popup never takes activation, so
// that window keeps the keyboard focus throughout.
//
// Typing finds a phrase (ui/list_search.cpp): while the list is open, the first letter or
// digit the user types is taken from the chat window by a low-level keyboard hook; the list
// then remembers that window, takes the keyboard into a search box above the rows and shows
// only the phrases that hold what was typed. Every delivery from a search first gives the
// chat window the keyboard back and checks it is in front.
//
// A team library (ui/list_team.cpp) adds the team's phrases after the user's own, under a
// separator row, each numbered from 1 again. They are read off the window thread; the rows
// show the team phrases last read, so a slow or vanished share never holds the list up.
#pragma once

#include <string>
#include <vector>

#include "core/phrase_filter.h"
#include "delivery/delivery.h"

#include "runtime/form/form.h"
#include "runtime/form/handles.h"
#include "store/team_library.h"
#include "ui/context.h"
#include "ui/team_job.h"
#include "ui/team_reader.h"

namespace mv {

class ListWindow : public Form {
 public:
  explicit ListWindow(UiContext* ctx) : ctx_(ctx) {}

  // Rebuilds the rows from the phrase database and sets PhraseCount; the team rows are the
  // ones last read, and a read of the team library starts (RefreshTeamPhrases).
  void RefreshPhraseList();
  // Sizes the window and the list and places the window beside the bar.
  void LayoutPhraseList();
  // Shows the striped tile for the current FontSize behind the rows.
  void ApplyListBackground();

  // The selected row from 0, or -1. Setting -1 (or less) clears the selection.
  int CurrentRow() const;
  void SetCurrentRow(int row);
  HWND List() const { return list_; }
  // The height every row is drawn with, in pixels.
  int RowHeight() const { return row_height_; }

  static constexpr int kListTag = 1;    // 超级列表框
  static constexpr int kSearchTag = 2;  // 编辑框_搜索, shown only while a search is typed
  // Items of the context menu 功能.
  static constexpr UINT kMenuUp = 101;      // 向上
  static constexpr UINT kMenuDown = 102;    // 向下
  static constexpr UINT kMenuModify = 103;  // 修改
  static constexpr UINT kMenuDelete = 104;  // 删除

  // The row commands, acting on the current row (an own or a team phrase); public so that
  // tests can drive them without a menu.
  void RunRowCommand(UINT item);
  // Delivers the current row's phrase (the list's click).
  void SendCurrentPhrase();

  // The user's own phrase (from 1) that a row shows, or -1 (also for team rows).
  int PhraseOfRow(int row) const;

  // ---- Team phrases (ui/list_team.cpp) ----
  // Posted by the team read when it is done.
  static constexpr UINT kMsgTeamRead = WM_APP + 31;
  // What the separator row says about the team phrases under it.
  enum class TeamView {
    kNone,         // no team library: no separator, no team rows
    kReading,      // the first read of this folder has not come back yet
    kRead,         // read from the share
    kEmpty,        // the folder holds no team library yet: no team rows
    kCopy,         // the share could not be read: the last good copy
    kUnreachable,  // neither the share nor a copy: no team rows
  };
  // The team phrase (from 1) that a row shows, or -1 (own rows, the separator).
  int TeamPhraseOfRow(int row) const;
  bool SeparatorRow(int row) const;
  // The team phrases the rows show, as last read (folder, writable, from_copy, failure).
  const TeamLibrary& Team() const { return team_; }
  TeamView TeamState() const { return team_view_; }
  bool TeamReadRunning() const { return team_reader_.Running(); }
  // Posted when a row command's change of the team library is done.
  static constexpr UINT kMsgTeamChanged = WM_APP + 33;
  bool TeamChangeRunning() const { return team_change_.Running(); }
  // Follows a changed TeamLibraryPath at once (the old folder's rows go) and starts a read
  // of the team library unless one is running; its rows come with kMsgTeamRead.
  void RefreshTeamPhrases();
  bool Searching() const { return searching_; }
  HWND SearchBox() const { return search_box_; }
  // A search begins with this character as if the user had typed it in target's window,
  // and the list takes the keyboard.
  void StartSearch(wchar_t first, const PasteTarget& target);
  // The search box's text as the filter: the rows are the phrases that hold it.
  void ApplySearch();
  // Back to every row without the box; the keyboard goes back to the chat window when
  // give_back (the search was left, not delivered from).
  void EndSearch(bool give_back);

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override;
  void OnDpiChanged() override;
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  void OnCommand(int id, int code, HWND control) override;
  bool OnKey(HWND control, UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // The list control's own messages, ahead of the list view (runtime/form/subclass.h).
  bool HandleListMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  void HoverSelect(int x, int y);
  void ShowContextMenu();
  // The DPI of the bar's monitor, where the list opens.
  int ListDpi() const;
  void SetListFont(int points, int dpi);
  void ApplyRowHeight(int height);
  void DrawRow(const DRAWITEMSTRUCT& item);
  void PaintTile(HDC dc, const RECT& area);
  // "【n】" and the phrase's text, for a row.
  std::wstring RowText(int row) const;
  // Puts the rows of shown_ into the list, none selected, from the top.
  void ShowRows();
  // Selects the row of a row entry (see shown_) and scrolls it into view, when it is shown.
  void SelectEntry(int entry);
  void FitRowCount();
  // Every phrase in its row, as without a search.
  void ShowEveryPhrase();
  // Delivers the phrase of a row entry (see shown_); from a search into the remembered
  // window only.
  void SendPhrase(int entry);
  int EntryOfRow(int row) const;
  int OwnCount() const { return static_cast<int>(phrases_.size()); }
  // The entry of the first row a phrase can be sent from, or 0.
  int FirstPhraseEntry() const;

  // ui/list_team.cpp
  // The text a row entry shows after its number: own or team phrase; nullptr for none.
  const std::string* EntryText(int entry) const;
  // shown_ for every phrase: own entries, then the separator and the team's.
  void EveryEntry();
  // The separator put before the first team entry of found entries.
  std::vector<int> WithSeparator(std::vector<int> entries) const;
  // The team rows changed: rows and height follow, the own rows keeping their places.
  void ShowTeamChange();
  void OnTeamRead();
  void OnTeamChanged();
  // The row commands on team phrase n (ui/team_edit.h); a refusal is told.
  void RunTeamRowCommand(UINT item, int n);
  std::string SeparatorText() const;
  void DrawSeparator(HDC dc, const RECT& rc);
  // Rows the team part adds to the list's height.
  int TeamRowCount() const;

  // ui/list_search.cpp
  static constexpr UINT kMsgSearchKey = WM_APP + 30;  // a key the hook took (wParam)
  static LRESULT CALLBACK KeyboardProc(int code, WPARAM wp, LPARAM lp);
  // A key on its way to another program's window: true when the search takes it.
  bool TakeKey(WPARAM msg, const KBDLLHOOKSTRUCT& key);
  // The list shown or hidden: the keyboard hook goes with it.
  void OnShown(bool shown);
  // Typing may start a search from now until the next delivery, while the window in front
  // now stays in front.
  void ArmSearch();
  // A key the hook took for the search (a character, '\r', '\x1B' or '\b').
  void OnSearchKey(wchar_t key);
  void PlaceSearchBox(int frame, int list_width, int list_height);
  void TellTargetLost();

  UiContext* ctx_;
  HWND list_ = nullptr;
  UniqueGdiObj font_;
  int font_points_ = 0;
  int font_dpi_ = kDesignDpi;
  int row_height_ = 0;   // rows are drawn exactly this high
  int measured_height_ = 0;  // the row height the list view last asked for and got
  int tile_height_ = 0;  // row height of the applied tile; 0 while none is applied
  bool left_down_ = false;   // a click needs both halves on the list
  bool right_down_ = false;

  std::vector<std::string> phrases_;  // every phrase's text (GBK) as last read
  // The entry of each row: own phrase n is n, team phrase k is OwnCount() + k, and 0 is the
  // separator row (never selected, never sent).
  std::vector<int> shown_;
  PhraseIndex index_;                 // built from phrases_ and the team's when a search starts
  bool index_current_ = false;
  HWND search_box_ = nullptr;
  bool searching_ = false;
  std::string query_;                 // what shown_ was found for
  PasteTarget target_;                // the window the search was typed for
  UniqueHook keyboard_hook_;          // installed while the list is shown
  bool armed_ = false;
  HWND armed_foreground_ = nullptr;
  std::vector<DWORD> taken_keys_;     // keys taken down whose release is taken too

  TeamLibrary team_;                  // the team phrases the rows show; folder: whose
  TeamView team_view_ = TeamView::kNone;
  TeamReader team_reader_;            // the one read of the team library, while it runs
  bool team_read_again_ = false;      // the files changed while it ran: read once more
  // A row command's change of the team library, while it runs: "" when done, or what to tell.
  TeamJob<std::string> team_change_;
  const char* team_change_title_ = "";  // UTF-8, the command's message box title
  // The team phrase that 向上/向下 moved, selected when the read after the change shows it.
  int team_moved_to_ = 0;
};

}  // namespace mv
