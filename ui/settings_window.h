// 窗口_设置: the phrases one record at a time, the options of the list and of sending, the
// F4 hotkey, backup and restore, and quitting. Created anew at each opening: modal from the
// bar's right-click, not modal from the list's 修改.
#pragma once

#include <string>
#include <string_view>

#include "runtime/form/form.h"
#include "ui/context.h"

namespace mv {

class SettingsWindow : public Form {
 public:
  explicit SettingsWindow(UiContext* ctx) : ctx_(ctx) {}
  // Opened from the list's 修改 (not modal) on this phrase (1-based).
  void OpenOnPhrase(int phrase);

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
  void FillNumberBox();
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

  UiContext* ctx_;
  HWND focus_ = nullptr;  // the control that gets the focus back when the window is activated
};

// AppData + "Morvane": the data folder, without a trailing backslash.
std::string DataFolder();

// The message when F4 cannot be registered: another program holds it.
std::string HotkeyInUseText();

}  // namespace mv
