/*
 * Shows a popup panel of picture slots that never takes activation, so the window the user is
 * typing in stays in front. Build makes one picture box per slot, each with a hidden delete button
 * as its child, plus a hint label; once the window exists, InitPicturePanel loads every filled
 * slot from Picture.ini. A left click on a box sends its picture by way of the clipboard, a right
 * click picks a new file for the slot, and a delete button clears it. The slot key in Picture.ini
 * and the delete button's visibility are kept in step by each routine that fills or clears a slot.
 */
#include "ui/picture_window.h"

#include <optional>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "core/file_io.h"
#include "core/fs.h"
#include "core/geometry.h"
#include "core/image_type.h"
#include "core/ini.h"
#include "core/picture_slot.h"
#include "delivery/delivery.h"
#include "delivery/image_copy.h"
#include "platform/file_system.h"
#include "platform/wide.h"
#include "runtime/form/button.h"
#include "runtime/form/dpi.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

constexpr COLORREF kPanelColour = RGB(241, 89, 42);
// A delete button's control ID is its slot plus this offset: slot 3 gets ID 13, and OnCommand
// subtracts 10 to get back to slot 3.
constexpr int kButtonTagOffset = 10;
constexpr int kHintLabelTag = 100;  // 标签1: no tag of its own in the design
constexpr int kFontPoints = 9;
// Every routine that takes a slot checks this first, so a stray ID outside 1..kPictureSlotCount
// does nothing.
bool IsSlot(int slot) { return slot >= 1 && slot <= kPictureSlotCount; }

}  // namespace

// ---- the panel ----

Form::Params PictureWindow::CreationParams() {
  Params p;
  p.style = WS_POPUP | WS_CLIPCHILDREN;
  p.ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  p.width = kPicturePanelWidth;
  p.height = kPicturePanelHeight;
  p.center = true;
  p.monitor_of = ctx_->bar ? ctx_->bar->hwnd() : nullptr;
  return p;
}

void PictureWindow::Build() {
  RegisterPictureBoxClass();
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    // A slot without a design position is placed at the origin.
    Point at = PictureSlotPosition(slot).value_or(Point{});
    HWND box = AddControl(kPictureBoxClass, "", WS_BORDER | WS_CLIPCHILDREN, at.left, at.top,
                          kPictureBoxSize, kPictureBoxSize, slot);
    // 按钮N: hidden until the slot is filled.
    HWND button =
        CreateWindowExW(0, kButtonClass, Wide(G("删除")).c_str(), WS_CHILD, 0, 0, 0, 0, box,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(slot + kButtonTagOffset)),
                        GetModuleHandleW(nullptr), nullptr);
    PlaceAtDesign(button, kPictureDeleteButton);
  }
  AddControl(L"STATIC", G("鼠标右击可自定义图片"), SS_CENTER | SS_CENTERIMAGE,
             kPictureHintLabel.left, kPictureHintLabel.top, kPictureHintLabel.width,
             kPictureHintLabel.height, kHintLabelTag);
  ApplyFonts();
}

void PictureWindow::ApplyFonts() {
  HFONT font = UiFont(kFontPoints, Dpi());
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    SendMessageW(DeleteButton(slot), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  SendMessageW(Control(kHintLabelTag), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void PictureWindow::OnDpiChanged() {
  ApplyFonts();
  PlacePicturePanel();
}

// A picture box's control tag equals its slot number.
HWND PictureWindow::PictureBox(int slot) const { return IsSlot(slot) ? Control(slot) : nullptr; }

HWND PictureWindow::DeleteButton(int slot) const {
  HWND box = PictureBox(slot);
  // The button is a child of the box, not of the panel, so it is looked up under the box.
  return box ? GetDlgItem(box, slot + kButtonTagOffset) : nullptr;
}

void PictureWindow::InitPicturePanel() {
  ProgramState& st = *ctx_->state;
  LONG_PTR ex = GetWindowLongPtrW(hwnd(), GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, ex | WS_EX_NOACTIVATE);
  PlacePicturePanel();
  st.PictureDir = SpecialFolder(8) + "Morvane\\Picture";
  st.PictureIniPath = st.PictureDir + "\\Picture.ini";
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    std::string path = IniRead(st.PictureIniPath, kPictureSection, PictureSlotKey(slot), "");
    if (path.empty()) continue;
    ShowSlotPicture(slot, path);
    // SendPicture treats a slot as filled only while this button is visible.
    ShowWindow(DeleteButton(slot), SW_SHOWNA);
  }
  // The folder is only created after the keys are read; a missing folder just leaves every slot
  // empty.
  if (!PathExists(st.PictureDir)) CreateFolder(st.PictureDir);
}

void PictureWindow::PlacePicturePanel() {
  if (!IsCreated() || !ctx_->bar || !ctx_->bar->IsCreated()) return;
  PicturePanelInput in;
  // The panel opens on the bar's monitor.
  const Rect screen = MonitorArea(MonitorOf(ctx_->bar->hwnd()));
  in.screen_left = screen.left;
  in.screen_top = screen.top;
  in.screen_width = screen.width;
  in.screen_height = screen.height;
  in.bar_left = ctx_->bar->Left();
  in.bar_top = ctx_->bar->Top();
  in.bar_height = ctx_->bar->Height();
  in.panel = {Left(), Top(), Width(), Height()};
  Point p = mv::PlacePicturePanel(in);
  // The window is moved only when the computed place differs from where it already is.
  if (p.left != in.panel.left || p.top != in.panel.top) Move(p.left, p.top);
}

void PictureWindow::ShowSlotPicture(int slot, const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  // A file that cannot be read gives an empty view, which clears the box.
  SetPictureBytes(PictureBox(slot), bytes ? std::string_view(*bytes) : std::string_view());
}

void PictureWindow::ChoosePicture(int slot) {
  if (!IsSlot(slot)) return;
  const ProgramState& st = *ctx_->state;
  // The description's opening parenthesis is full-width, its closing one ASCII.
  const std::string filter =
      G("图片格式文件（") + "*.bmp;*.jpg;*.gif;*.png)|*.bmp;*.jpg;*.gif;*.png";
  std::string picked;
  // The dialog takes the activation; afterwards the window the user was typing in gets it
  // back, so that the next picture is pasted there and not into the panel.
  HWND typing_in = GetForegroundWindow();
  bool chosen = OpenFileDialog(hwnd(), filter, &picked);
  if (typing_in && typing_in != hwnd() && IsWindow(typing_in) &&
      GetForegroundWindow() != typing_in) {
    SetForegroundWindow(typing_in);
  }
  // The modal dialog runs a message loop, and the panel may be destroyed while it is open.
  if (!chosen || !IsCreated()) return;
  // A picked path of a bare backslash is treated as no choice.
  if (picked.empty() || picked == "\\") return;
  std::string type = DetectImageType(picked, [] { ProcessPendingEvents(); });
  // DetectImageType pumps pending events through its callback, so the window may have gone
  // meanwhile.
  if (!IsCreated()) return;
  std::string name;
  if (!PutPictureInSlot(st.PictureDir, st.PictureIniPath, slot, picked, type, &name)) return;
  ShowSlotPicture(slot, name);
  ShowWindow(DeleteButton(slot), SW_SHOWNA);
}

void PictureWindow::SendPicture(int slot) {
  if (!IsSlot(slot)) return;
  const ProgramState& st = *ctx_->state;
  std::string path = IniRead(st.PictureIniPath, kPictureSection, PictureSlotKey(slot), "");
  HWND button = DeleteButton(slot);
  // Both the visible button and a non-empty key are required before anything is sent.
  bool filled = button && (GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE) != 0;
  if (!filled || path.empty()) return;
  ClipboardSnapshot snapshot;
  // Without a saved copy the user's clipboard could not be given back after the paste; the
  // click then pastes nothing rather than lose what the user had copied.
  if (SnapshotClipboard(hwnd(), &snapshot)) {
    // The sequence number shows whether a failed copy touched the clipboard; only then is the
    // snapshot put back.
    DWORD before = GetClipboardSequenceNumber();
    ImageCopyResult copy = CopyImageToClipboard(hwnd(), path, st.OwnPictureCopy == 1);
    if (copy.fallback != ImageCopyFallback::kNone && copy.fallback != ImageCopyFallback::kChosen) {
      DiagLog(std::string("picture copied by Morvane's own rendering: ") +
              ImageCopyFallbackText(copy.fallback));
    }
    ProcessPendingEvents();
    if (copy.copied) {
      PasteAndSend(hwnd(), snapshot, st.SendRule);
    } else if (GetClipboardSequenceNumber() != before) {
      // Nothing of ours to paste; and never paste what the user had copied.
      RestoreClipboard(hwnd(), snapshot);
    }
  }
  // The panel hides after every click on a filled slot unless KeepOpen is set, even when no
  // snapshot could be taken.
  if (st.KeepOpen == 0 && IsCreated()) SetVisible(false);
}

void PictureWindow::ClearPicture(int slot) {
  if (!IsSlot(slot)) return;
  const ProgramState& st = *ctx_->state;
  const std::string key = PictureSlotKey(slot);
  // The path is read before the key is emptied, since it is needed to remove the file.
  std::string path = IniRead(st.PictureIniPath, kPictureSection, key, "");
  SetPictureBytes(PictureBox(slot), {});
  // Only a copy inside PictureDir is deleted; a file elsewhere is left alone.
  if (IsOwnPictureCopy(st.PictureDir, path)) RemoveFile(path);
  IniWrite(st.PictureIniPath, kPictureSection, key, "");
  ShowWindow(DeleteButton(slot), SW_HIDE);
}

void PictureWindow::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED) return;
  int slot = id - kButtonTagOffset;
  if (IsSlot(slot)) ClearPicture(slot);
}

bool PictureWindow::OnMouse(HWND target, UINT msg, WPARAM, LPARAM) {
  if (target == hwnd()) return false;
  int slot = GetDlgCtrlID(target);
  // Only direct children count, so clicks on a delete button, whose parent is the box, are not
  // taken as sends.
  if (!IsSlot(slot) || GetParent(target) != hwnd()) return false;
  if (msg == WM_LBUTTONUP) SendPicture(slot);
  if (msg == WM_RBUTTONUP) ChoosePicture(slot);
  // Returning false lets normal processing of the mouse message continue.
  return false;
}

bool PictureWindow::OnMessage(UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      *result = MA_NOACTIVATE;
      return true;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd(), &rc);
      // A new brush is made for each erase and released when the handle goes out of scope.
      UniqueBrush brush(CreateSolidBrush(kPanelColour));
      FillRect(reinterpret_cast<HDC>(wp), &rc, brush.get());
      *result = 1;
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      // Created once, for as long as the program runs.
      static const UniqueBrush panel(CreateSolidBrush(kPanelColour));
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkColor(dc, kPanelColour);
      *result = reinterpret_cast<LRESULT>(panel.get());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace mv
