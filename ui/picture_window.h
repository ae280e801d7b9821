// 窗口_图片: the panel of nine picture slots that pops up beside the bar.
//
// Slot N (1..9) is the picture box 图片框N (control tag N), its delete button 按钮N (tag
// N + 10, a child of the box, in the box's top right corner) and the key "N" of section
// "Picture" in Picture.ini, which holds the full path of the slot's copy under PictureDir.
// A slot is filled when its key is not empty; its delete button is visible exactly then.
#pragma once

#include <string>
#include <string_view>

#include "runtime/form/form.h"
#include "ui/context.h"
#include "ui/picture_box.h"

namespace mv {

class PictureWindow : public Form {
 public:
  explicit PictureWindow(UiContext* ctx) : ctx_(ctx) {}

  // Beside the bar: below it in the upper half of the screen, above it in the lower half.
  void PlacePicturePanel();

  // The slot routines that the panel's mouse and button events run.
  void ChoosePicture(int slot);
  void SendPicture(int slot);
  void ClearPicture(int slot);

  HWND PictureBox(int slot) const;
  HWND DeleteButton(int slot) const;

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override { InitPicturePanel(); }
  void OnDpiChanged() override;
  void OnCommand(int id, int code, HWND control) override;
  bool OnMouse(HWND target, UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void InitPicturePanel();
  void ApplyFonts();
  // Gives the slot's box the picture in the file (no picture when it cannot be read).
  void ShowSlotPicture(int slot, const std::string& path);

  UiContext* ctx_;
};

}  // namespace mv
