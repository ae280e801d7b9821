// 窗口_设置: the phrases one record at a time, the options of the list and of sending, the
// F4 hotkey, backup and restore, and quitting. Created anew at each opening: modal from the
// bar's right-click, not modal from the list's 修改.
//
// The number box, the editor and 添加/修改/删除 act on one phrase library at a time: the user's
// own, or the team's (ui/settings_phrases.cpp). A team library this user may not change, or
// one shown from its offline copy, keeps the same controls: the title says why, the editor is
// read-only, the three buttons are off, and a change asked for anyway is refused with the
// reason. The team's library is looked at and changed off the window thread
// (ui/settings_team.cpp), so a share that hangs never holds the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/form/form.h"
#include "store/team_library.h"
#include "ui/context.h"
#include "ui/team_job.h"

namespace mv {

class SettingsWindow : public Form {
 public:
  explicit SettingsWindow(UiContext* ctx) : ctx_(ctx) {}
  // Opened from the list's 修改 (not modal) on this phrase (1-based).
  void OpenOnPhrase(int phrase);
  // Opened from the list's 修改 on a team row (not modal), or switched to the team library
  // when already open, on this team phrase (1-based).
  void OpenOnTeamPhrase(int phrase);
  // Whether the phrase controls act on the team library.
  bool ShowsTeam() const { return team_; }
  // A look at the team library or a change of it runs off the window thread; its result comes
  // with kMsgTeamJob. Meanwhile the title says so and the phrase controls are off.
  static constexpr UINT kMsgTeamJob = WM_APP + 34;
  bool TeamJobRunning() const { return team_job_.Running(); }

  // Control tags. They stay clear of IDOK / IDCANCEL, which the modal loop's dialog
  // navigation sends for Enter and Escape.
  static constexpr int kNumberCaption = 101;  // 透明标签2
  static constexpr int kNumberBox = 102;      // 组合框_序号
  static constexpr int kAddButton = 103;      // 按钮_添加
  static constexpr int kModifyButton = 104;   // 按钮_修改
  static constexpr int kDeleteButton = 105;   // 按钮_删除
  static constexpr int kEditor = 106;         // 编辑框1
  static constexpr int kOptionFrame = 107;    // 透明标签4
  static constexpr int kFontSizeBox = 108;    // 组合框_字体大小
  static constexpr int kListWidthBox = 109;   // 组合框_列表宽度
  static constexpr int kEnterBox = 110;       // 选择框_Enrer
  static constexpr int kCtrlBox = 111;        // 选择框_Ctrl
  static constexpr int kKeepOpenBox = 112;    // 选择框_列表常驻
  static constexpr int kF4Box = 113;          // 选择框_F4
  static constexpr int kBackupButton = 114;   // 按钮_备份
  static constexpr int kRestoreButton = 115;  // 按钮_还原
  static constexpr int kAboutButton = 116;    // 按钮_关于
  static constexpr int kQuitButton = 117;     // 按钮_退出
  static constexpr int kMoreButton = 118;     // 按钮_更多选项

  // The text of 透明标签4: a frame of 27 lines of 29 bytes (GBK), joined by CR LF.
  static std::string OptionFrameText();

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override;
  void OnWillBeDestroyed() override;
  void OnDpiChanged() override;
  void OnCommand(int id, int code, HWND control) override;
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void ApplyFonts();
  // The number box, the editor, the title and the phrase buttons for the user's own library
  // or, when team and a team path is set, the team's, read afresh.
  void ShowLibrary(bool team);
  std::string Title() const;
  // The database the phrase controls act on when they show the user's own phrases (the
  // team's is reached off this thread only: ui/settings_team.cpp).
  std::string LibraryPath() const;
  // Phrase n of the library shown ("" when there is none).
  std::string LibraryPhrase(int n);
  // A change of a read-only team library: refused with the reason (action in UTF-8), true.
  bool RefusedReadOnly(const char* action);
  // The editor's text, or false (and the user told) when it holds what no phrase can keep.
  bool EditorText(const char* action, std::string* text);
  void FillNumberBox(int total);
  // The title and whether the phrase controls can change anything, as the library shown and
  // a team job under way allow.
  void ShowPhraseState();
  // The option controls as the program state has them.
  void ShowOptions();
  // Writes one option's key of Mv.ini. A refused write is told, the option controls are put
  // back to the program state, and false tells the caller to change nothing.
  bool WriteOption(std::string_view section, std::string_view key, std::string_view value);
  void FocusEditor();
  void ShowEditorText(const std::string& text);
  // A refused phrase change (action in UTF-8: 添加, 修改, 删除): what failed and what was
  // kept; the editor and the selector stay as they were.
  void ShowStoreFailure(const char* action, const std::string& failure, const std::string& kept);
  void AddClicked();
  void ModifyClicked();
  void DeleteClicked();
  void NumberSelected();
  void FontSizeSelected();
  void ListWidthSelected();
  // 选择框_Enrer or 选择框_Ctrl clicked (its tag).
  void SendRuleClicked(int tag);
  void KeepOpenClicked();
  void F4Clicked();
  void AboutClicked();
  void DrawOptionFrame(const DRAWITEMSTRUCT& item);
  // ui/backup_data.cpp
  void BackUpData();
  void RestoreData();
  // ui/options_window.cpp: 窗口_更多选项, modal; the selector follows an import.
  void OpenMoreOptions();

  // ---- The team library (ui/settings_team.cpp) ----
  enum class TeamTask { kLook, kAdd, kModify, kDelete };
  struct TeamAction;  // what a change is for the store and for the user
  static const TeamAction& ActionOf(TeamTask task);
  // What a team job found or did: the look's read and library, or a change's failure ("" when
  // done) and the team's phrases after it (library.phrases).
  struct TeamWork {
    std::string folder;
    TeamRead read = TeamRead::kNothing;
    TeamLibrary library;
    std::string failure;
  };
  // Reads the team library off this thread (after the job under way, when one is).
  void LookAtTeamLibrary();
  void ShowTeamLibrary(TeamRead read, TeamLibrary library);
  // 添加/修改/删除 on the team library (n: the phrase selected; text: the editor's).
  void StartTeamChange(TeamTask task, int n, const std::string& text);
  void OnTeamJobDone();
  void FinishTeamChange(TeamTask task, const TeamWork& work, bool shown);
  bool TeamLookPending() const;

  UiContext* ctx_;
  HWND focus_ = nullptr;  // the control that gets the focus back when the window is activated
  bool open_on_team_ = false;  // the next opening shows the team library
  bool team_ = false;          // the phrase controls act on the team library
  // The team's phrases shown, as the last look or change found them (the offline copy's when
  // the share could not be read): the number box reads them without touching the share.
  std::vector<std::string> team_phrases_;
  TeamJob<TeamWork> team_job_;      // the one look at or change of the team library under way
  TeamTask team_task_ = TeamTask::kLook;
  int team_task_n_ = 0;             // the phrase the change under way acts on
  bool team_look_again_ = false;    // a look was asked for while a job ran
  int team_open_on_ = 1;            // the team phrase the next look shows
  std::string read_only_;     // GBK, why the library shown cannot be changed; "" when it can
  std::string team_failure_;  // GBK, why the share could not be read
};

// AppData + "Morvane": the data folder, without a trailing backslash.
std::string DataFolder();

// The message when F4 cannot be registered: another program holds it.
std::string HotkeyInUseText();

}  // namespace mv
