#include "ui/picture_window.h"

#include <ole2.h>
#include <objidl.h>

#include <gdiplus.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/geometry.h"
#include "core/image_type.h"
#include "core/ini.h"
#include "core/platform.h"
#include "delivery/delivery.h"
#include "delivery/image_copy.h"
#include "runtime/form/handles.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

constexpr COLORREF kPanelColour = RGB(241, 89, 42);
constexpr char kSection[] = "Picture";
constexpr int kButtonTagOffset = 10;
constexpr int kLowestCopyNumber = 15585;
constexpr int kHighestCopyNumber = 95850;
constexpr int kRandomNameAttempts = 200;
constexpr UINT_PTR kAnimationTimer = 1;
constexpr wchar_t kSlotButtonClass[] = L"MvSlotButton";

std::string SlotKey(int slot) { return std::to_string(slot); }

bool IsSlot(int slot) { return slot >= 1 && slot <= kPictureSlotCount; }

// ---- GDI+ pictures ----

bool StartGdiplus() {
  static const bool started = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // Stays up for the life of the process.
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

// {6AEDBD6D-3FB5-418A-83A6-7F45229DC872}: the time dimension of a multi-frame picture.
constexpr GUID kFrameDimensionTime = {
    0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
constexpr PROPID kFrameDelayTag = 0x5100;

struct BoxState {
  ComPtr<IStream> stream;  // GDI+ reads the picture from it for as long as the image lives
  Gdiplus::GpImage* image = nullptr;
  std::vector<UINT> delays_ms;  // one per frame of an animation; empty for a still picture
  UINT frame = 0;

  ~BoxState() { Clear(); }
  void Clear() {
    if (image) Gdiplus::DllExports::GdipDisposeImage(image);
    image = nullptr;
    stream.reset();
    delays_ms.clear();
    frame = 0;
  }
};

BoxState* BoxOf(HWND box) {
  return reinterpret_cast<BoxState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
}

std::vector<UINT> FrameDelays(Gdiplus::GpImage* image) {
  using namespace Gdiplus::DllExports;
  UINT frames = 0;
  if (GdipImageGetFrameCount(image, &kFrameDimensionTime, &frames) != Gdiplus::Ok ||
      frames < 2) {
    return {};
  }
  std::vector<UINT> delays(frames, 100);
  UINT size = 0;
  if (GdipGetPropertyItemSize(image, kFrameDelayTag, &size) == Gdiplus::Ok &&
      size >= sizeof(Gdiplus::PropertyItem)) {
    std::vector<unsigned char> buffer(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    if (GdipGetPropertyItem(image, kFrameDelayTag, size, item) == Gdiplus::Ok && item->value) {
      size_t count = item->length / 4;
      const auto* hundredths = static_cast<const unsigned char*>(item->value);
      for (size_t i = 0; i < count && i < delays.size(); ++i) {
        UINT d = 0;
        std::memcpy(&d, hundredths + i * 4, 4);
        // Very short delays are played at the pace browsers use for them.
        delays[i] = d < 2 ? 100 : d * 10;
      }
    }
  }
  return delays;
}

void StartAnimation(HWND box, BoxState* s) {
  KillTimer(box, kAnimationTimer);
  if (s->delays_ms.empty()) return;
  SetTimer(box, kAnimationTimer, s->delays_ms[s->frame], nullptr);
}

void NextFrame(HWND box, BoxState* s) {
  if (!s->image || s->delays_ms.empty()) {
    KillTimer(box, kAnimationTimer);
    return;
  }
  s->frame = (s->frame + 1) % static_cast<UINT>(s->delays_ms.size());
  Gdiplus::DllExports::GdipImageSelectActiveFrame(s->image, &kFrameDimensionTime, s->frame);
  InvalidateRect(box, nullptr, FALSE);
  StartAnimation(box, s);
}

void PaintBox(HWND box, BoxState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT rc;
  GetClientRect(box, &rc);
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (s && s->image) {
    Gdiplus::GpGraphics* graphics = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(dc, &graphics) == Gdiplus::Ok) {
      Gdiplus::DllExports::GdipSetInterpolationMode(graphics,
                                                    Gdiplus::InterpolationModeHighQualityBicubic);
      Gdiplus::DllExports::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
      UINT width = 0;
      UINT height = 0;
      Gdiplus::DllExports::GdipGetImageWidth(s->image, &width);
      Gdiplus::DllExports::GdipGetImageHeight(s->image, &height);
      // Mirrored edges keep the interpolation from fading the picture's border into nothing.
      Gdiplus::GpImageAttributes* attributes = nullptr;
      Gdiplus::DllExports::GdipCreateImageAttributes(&attributes);
      if (attributes) {
        Gdiplus::DllExports::GdipSetImageAttributesWrapMode(
            attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
      }
      Gdiplus::DllExports::GdipDrawImageRectRectI(
          graphics, s->image, 0, 0, rc.right, rc.bottom, 0, 0, static_cast<INT>(width),
          static_cast<INT>(height), Gdiplus::UnitPixel, attributes, nullptr, nullptr);
      if (attributes) Gdiplus::DllExports::GdipDisposeImageAttributes(attributes);
      Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    }
  }
  EndPaint(box, &ps);
}

LRESULT CALLBACK PictureBoxProc(HWND box, UINT msg, WPARAM wp, LPARAM lp) {
  BoxState* s = BoxOf(box);
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new BoxState));
      break;
    case WM_NCDESTROY:
      KillTimer(box, kAnimationTimer);
      delete s;
      SetWindowLongPtrW(box, GWLP_USERDATA, 0);
      break;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintBox(box, s);
      return 0;
    case WM_TIMER:
      if (wp == kAnimationTimer && s) NextFrame(box, s);
      return 0;
    case WM_COMMAND:
      // The delete button inside the box: its click is the panel's business.
      return SendMessageW(GetParent(box), msg, wp, lp);
    default:
      break;
  }
  return DefWindowProcW(box, msg, wp, lp);
}

// ---- the delete buttons ----

// A push button that never takes the focus: a standard BUTTON sets the focus on a click,
// which would activate the panel and take the keyboard from the chat window.
LRESULT CALLBACK SlotButtonProc(HWND button, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_SETFONT:
      SetPropW(button, L"MvFont", reinterpret_cast<HANDLE>(wp));
      if (LOWORD(lp)) InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(button, L"MvFont"));
    case WM_NCDESTROY:
      RemovePropW(button, L"MvFont");
      RemovePropW(button, L"MvPressed");
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      RECT rc;
      GetClientRect(button, &rc);
      bool pressed = GetPropW(button, L"MvPressed") != nullptr;
      DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
      wchar_t text[16] = {};
      int n = GetWindowTextW(button, text, 16);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(GetPropW(button, L"MvFont")));
      if (pressed) OffsetRect(&rc, 1, 1);
      DrawTextW(dc, text, n, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(button, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetPropW(button, L"MvPressed", reinterpret_cast<HANDLE>(1));
      SetCapture(button);
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      bool was_pressed = GetPropW(button, L"MvPressed") != nullptr;
      RemovePropW(button, L"MvPressed");
      if (GetCapture() == button) ReleaseCapture();
      InvalidateRect(button, nullptr, FALSE);
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      RECT rc;
      GetClientRect(button, &rc);
      if (was_pressed && PtInRect(&rc, pt)) {
        SendMessageW(GetParent(button), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      RemovePropW(button, L"MvPressed");
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(button, msg, wp, lp);
}

bool RegisterSlotButtonClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SlotButtonProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kSlotButtonClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool RegisterPictureBoxClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PictureBoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kPictureBoxClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void SetPictureBytes(HWND box, std::string_view bytes) {
  BoxState* s = BoxOf(box);
  if (!s) return;
  KillTimer(box, kAnimationTimer);
  s->Clear();
  InvalidateRect(box, nullptr, FALSE);
  if (bytes.empty() || !StartGdiplus()) return;
  UniqueHglobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return;
  {
    GlobalLock lock(block.get());
    if (!lock.get()) return;
    std::memcpy(lock.get(), bytes.data(), bytes.size());
  }
  if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, s->stream.put()))) return;
  block.release();  // The stream owns the block now.
  Gdiplus::GpImage* image = nullptr;
  if (Gdiplus::DllExports::GdipLoadImageFromStream(s->stream.get(), &image) != Gdiplus::Ok ||
      !image) {
    s->Clear();
    return;
  }
  s->image = image;
  s->delays_ms = FrameDelays(image);
  StartAnimation(box, s);
}

bool HasPicture(HWND box) {
  BoxState* s = BoxOf(box);
  return s && s->image;
}

// ---- the panel ----

Form::Params PictureWindow::CreationParams() {
  Params p;
  p.style = WS_POPUP | WS_CLIPCHILDREN;
  p.ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  p.width = kPicturePanelWidth;
  p.height = kPicturePanelHeight;
  p.center = true;
  return p;
}

void PictureWindow::Build() {
  RegisterPictureBoxClass();
  RegisterSlotButtonClass();
  HFONT font = UiFont(9);
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    Point at = PictureSlotPosition(slot).value_or(Point{});
    HWND box = AddControl(kPictureBoxClass, "", WS_BORDER | WS_CLIPCHILDREN, at.left, at.top,
                          kPictureBoxSize, kPictureBoxSize, slot);
    // 按钮N: hidden until the slot is filled.
    HWND button = CreateWindowExW(
        0, kSlotButtonClass, Wide(G("删除")).c_str(), WS_CHILD, kPictureDeleteButton.left,
        kPictureDeleteButton.top, kPictureDeleteButton.width, kPictureDeleteButton.height, box,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(slot + kButtonTagOffset)),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND label = AddControl(L"STATIC", G("鼠标右击可自定义图片"), SS_CENTER | SS_CENTERIMAGE,
                          kPictureHintLabel.left, kPictureHintLabel.top, kPictureHintLabel.width,
                          kPictureHintLabel.height, 0);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

HWND PictureWindow::PictureBox(int slot) const { return IsSlot(slot) ? Control(slot) : nullptr; }

HWND PictureWindow::DeleteButton(int slot) const {
  HWND box = PictureBox(slot);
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
    std::string path = IniRead(st.PictureIniPath, kSection, SlotKey(slot), "");
    if (path.empty()) continue;
    ShowSlotPicture(slot, path);
    ShowWindow(DeleteButton(slot), SW_SHOWNA);
  }
  if (!PathExists(st.PictureDir)) CreateFolder(st.PictureDir);
}

void PictureWindow::PlacePicturePanel() {
  if (!IsCreated() || !ctx_->bar || !ctx_->bar->IsCreated()) return;
  PicturePanelInput in;
  in.screen_width = GetSystemMetrics(SM_CXSCREEN);
  in.screen_height = GetSystemMetrics(SM_CYSCREEN);
  in.bar_left = ctx_->bar->Left();
  in.bar_top = ctx_->bar->Top();
  in.bar_height = ctx_->bar->Height();
  in.panel = {Left(), Top(), Width(), Height()};
  Point p = mv::PlacePicturePanel(in);
  if (p.left != in.panel.left || p.top != in.panel.top) Move(p.left, p.top);
}

void PictureWindow::ShowSlotPicture(int slot, const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  SetPictureBytes(PictureBox(slot), bytes ? std::string_view(*bytes) : std::string_view());
}

bool PictureWindow::IsOwnCopy(const std::string& path) const {
  const std::string& dir = ctx_->state->PictureDir;
  return !path.empty() && !dir.empty() && SamePath(ParentPath(path), dir);
}

std::string PictureWindow::NewCopyName(std::string_view type) const {
  const ProgramState& st = *ctx_->state;
  std::vector<std::string> held;
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    std::string path = IniRead(st.PictureIniPath, kSection, SlotKey(slot), "");
    if (!path.empty()) held.push_back(path);
  }
  auto name_of = [&](int number) {
    return st.PictureDir + "\\" + std::to_string(number) + "." + std::string(type);
  };
  auto free = [&](const std::string& name) {
    for (const std::string& h : held) {
      if (SamePath(h, name)) return false;
    }
    return !PathExists(name);
  };
  for (int i = 0; i < kRandomNameAttempts; ++i) {
    std::string name = name_of(RandomBetween(kLowestCopyNumber, kHighestCopyNumber));
    if (free(name)) return name;
  }
  // A folder this full is never seen in use; walk the range rather than give up.
  for (int number = kLowestCopyNumber; number <= kHighestCopyNumber; ++number) {
    std::string name = name_of(number);
    if (free(name)) return name;
  }
  return {};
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
  if (!chosen || !IsCreated()) return;
  if (picked.empty() || picked == "\\") return;
  std::string type = DetectImageType(picked, [] { ProcessPendingEvents(); });
  if (!IsCreated()) return;
  const std::string key = SlotKey(slot);
  std::string old = IniRead(st.PictureIniPath, kSection, key, "");
  // The folder may have gone since the panel was made (a restore, the user's own tidying).
  if (!PathExists(st.PictureDir)) CreateFolder(st.PictureDir);
  std::string name = NewCopyName(type);
  // The copy is made before anything is given up: a picked file that cannot be copied (or
  // that is the slot's own copy) leaves the slot and its copy as they were.
  if (name.empty() || !CopyFileOver(picked, name)) return;
  if (!IniWrite(st.PictureIniPath, kSection, key, name)) {
    RemoveFile(name);
    return;
  }
  if (!old.empty() && IsOwnCopy(old) && !SamePath(old, name)) RemoveFile(old);
  ShowSlotPicture(slot, name);
  ShowWindow(DeleteButton(slot), SW_SHOWNA);
}

void PictureWindow::SendPicture(int slot) {
  if (!IsSlot(slot)) return;
  const ProgramState& st = *ctx_->state;
  std::string path = IniRead(st.PictureIniPath, kSection, SlotKey(slot), "");
  HWND button = DeleteButton(slot);
  bool filled = button && (GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE) != 0;
  if (!filled || path.empty()) return;
  ClipboardSnapshot snapshot;
  SnapshotClipboard(hwnd(), &snapshot);
  DWORD before = GetClipboardSequenceNumber();
  bool copied = CopyImageToClipboard(hwnd(), path);
  ProcessPendingEvents();
  if (copied) {
    PasteAndSend(hwnd(), snapshot, st.SendRule);
  } else if (snapshot.taken && GetClipboardSequenceNumber() != before) {
    // Nothing of ours to paste; and never paste what the user had copied.
    RestoreClipboard(hwnd(), snapshot);
  }
  if (st.KeepOpen == 0 && IsCreated()) SetVisible(false);
}

void PictureWindow::ClearPicture(int slot) {
  if (!IsSlot(slot)) return;
  const ProgramState& st = *ctx_->state;
  const std::string key = SlotKey(slot);
  std::string path = IniRead(st.PictureIniPath, kSection, key, "");
  SetPictureBytes(PictureBox(slot), {});
  if (IsOwnCopy(path)) RemoveFile(path);
  IniWrite(st.PictureIniPath, kSection, key, "");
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
  if (!IsSlot(slot) || GetParent(target) != hwnd()) return false;
  if (msg == WM_LBUTTONUP) SendPicture(slot);
  if (msg == WM_RBUTTONUP) ChoosePicture(slot);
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
      UniqueGdiObj brush(CreateSolidBrush(kPanelColour));
      FillRect(reinterpret_cast<HDC>(wp), &rc, static_cast<HBRUSH>(brush.get()));
      *result = 1;
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      static HBRUSH panel = CreateSolidBrush(kPanelColour);
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkColor(dc, kPanelColour);
      *result = reinterpret_cast<LRESULT>(panel);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace mv
