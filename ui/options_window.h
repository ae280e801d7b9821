// 窗口_更多选项: the options that have no place in the settings window's design, opened
// modally from its 更多选项 button: starting with Windows, bringing phrases out of and into
// the phrase database as a phrase file (store/phrase_file.h), and the team library's folder
// (ui/options_team.cpp).
#pragma once

#include <string>

#include "runtime/form/form.h"
#include "ui/context.h"
#include "ui/team_reader.h"

namespace mv {

class OptionsWindow : public Form {
 public:
  explicit OptionsWindow(UiContext* ctx) : ctx_(ctx) {}

  // True once an import added phrases during this opening.
  bool Imported() const { return imported_; }
  // Offers the button that takes the settings window to the other phrase library (shown
  // while a team library is set); team_shown tells which one it shows now. Before Load.
  void OfferLibrarySwitch(bool offered, bool team_shown) {
    library_offered_ = offered;
    team_shown_ = team_shown;
  }
  // True when the window was closed by that button.
  bool LibrarySwitchWanted() const { return library_switch_wanted_; }

  static constexpr int kLogonBox = 201;      // 选择框_开机启动
  static constexpr int kExportButton = 202;  // 按钮_导出
  static constexpr int kImportButton = 203;  // 按钮_导入
  static constexpr int kNote = 204;          // 标签_文件说明
  static constexpr int kLibraryButton = 205;  // 按钮_团队语句: 编辑团队语句… / 编辑自己的语句…
  static constexpr int kTeamLabel = 206;     // 标签_团队语句库
  static constexpr int kTeamEdit = 207;      // 编辑框_团队语句库
  static constexpr int kTeamBrowse = 208;    // 按钮_浏览团队文件夹
  static constexpr int kTeamApply = 209;     // 按钮_应用团队语句库
  static constexpr int kTeamStatus = 210;    // 标签_团队语句库状态
  // Posted when the check of an applied team folder is done.
  static constexpr UINT kMsgTeamChecked = WM_APP + 32;

  // The steps behind the buttons once a path is chosen; public so that tests can drive them
  // without a file dialog.
  void ExportTo(const std::string& path);
  void ImportFrom(const std::string& path);
  // Stores the typed team folder (empty: none) and checks it off this thread; the status
  // line says what came of it. A refused Mv.ini write is told, and nothing changes.
  void ApplyTeamFolder(const std::string& typed_gbk);
  bool TeamCheckRunning() const { return team_check_.Running(); }

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override;
  void OnCommand(int id, int code, HWND control) override;
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  void OnWillBeDestroyed() override { team_check_.Detach(); }

 private:
  // ui/options_team.cpp
  static constexpr int kTeamControlsHeight = 110;  // the team folder's rows, at 96 DPI
  void BuildTeamControls(int top);
  void ShowTeamFolder();
  // The status line and the button to the team's phrases for the folder set now; the folder
  // is checked off this thread.
  void CheckTeamFolder();
  void BrowseTeamFolder();
  void OnTeamChecked();
  void LogonClicked();
  void ExportClicked();
  void ImportClicked();
  void Tell(const std::string& text_gbk, const char* title_utf8, UINT flags);

  UiContext* ctx_;
  bool imported_ = false;
  bool library_offered_ = false;
  bool team_shown_ = false;
  bool library_switch_wanted_ = false;
  TeamReader team_check_;  // the check of the folder last applied, while it runs
};

}  // namespace mv
