// 窗口_启动: the floating bar, the program's first window and the only one always there.
#pragma once

#include <string>

#include "core/geometry.h"
#include "runtime/form/form.h"
#include "ui/context.h"

namespace mv {

class BarWindow : public Form {
 public:
  explicit BarWindow(UiContext* ctx) : ctx_(ctx) {}

  void ToggleListPopup();
  void TogglePicturePanel();
  void OpenSettingsModal();
  void SaveBarPosition();

  static constexpr int kListButton = 1;     // 超级按钮_列表
  static constexpr int kHotkeyLabel = 2;    // 标签_快捷键
  static constexpr int kPictureButton = 3;  // 超级按钮_图片

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override;
  void OnPositionChanged() override { SaveBarPosition(); }
  void OnDpiChanged() override;
  void OnCommand(int id, int code, HWND control) override;
  bool OnMouse(HWND target, UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void StartUp();
  static bool StoreTeamArgument(const std::string& ini_path, ProgramState* st);
  static void TellTeamPathRefused(HWND owner);
  void ApplyButtonLook();
  // WM_HOTKEY: a press of one of the program's hotkeys (app/hotkey.h).
  void OnHotkey(WPARAM id);
  void PlaceBarAtStart();
  BarStartInput PlacementInput() const;
  bool SettingsOpen() const;

  UiContext* ctx_;
};

}  // namespace mv
