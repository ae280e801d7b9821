/*
 * Implements a window class that shows one picture from a byte buffer, stretched over the box, and
 * plays animations frame by frame. Each box keeps a BoxState in its GWLP_USERDATA, created at
 * WM_NCCREATE and deleted at WM_NCDESTROY. SetPictureBytes replaces the picture by copying the
 * bytes into a movable global block, wrapping that block in a stream and having GDI+ load the
 * image from it. For an image with two or more time frames, FrameDelays gives each frame's delay,
 * and one timer advances a frame at a time, repainting at each step. The box never takes
 * activation and passes its children's WM_COMMAND to its parent.
 */
#include "ui/picture_box.h"

#include <cstring>
#include <vector>

#include "runtime/form/gdiplus_api.h"
#include "runtime/form/handles.h"
#include "runtime/form/ole_api.h"

namespace mv {
namespace {

constexpr UINT_PTR kAnimationTimer = 1;

// {6AEDBD6D-3FB5-418A-83A6-7F45229DC872}: the time dimension of a multi-frame picture.
constexpr GUID kFrameDimensionTime = {
    0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
constexpr PROPID kFrameDelayTag = 0x5100;

struct BoxState {
  ComPtr<IStream> stream;  // GDI+ reads the picture from it for as long as the image lives
  Gdiplus::GpImage* image = nullptr;  // when set, GDI+ has been started
  std::vector<UINT> delays_ms;  // one per frame of an animation; empty for a still picture
  UINT frame = 0;

  ~BoxState() { Clear(); }
  void Clear() {
    // The image is disposed before the stream is released. Afterwards the state is that of an
    // empty still box, which paints white.
    if (image) StartGdiplus()->GdipDisposeImage(image);
    image = nullptr;
    stream.reset();
    delays_ms.clear();
    frame = 0;
  }
};

BoxState* BoxOf(HWND box) {
  return reinterpret_cast<BoxState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
}

std::vector<UINT> FrameDelays(const GdiplusApi& gp, Gdiplus::GpImage* image) {
  UINT frames = 0;
  if (gp.GdipImageGetFrameCount(image, &kFrameDimensionTime, &frames) != Gdiplus::Ok ||
      frames < 2) {
    return {};
  }
  // Every frame starts at 100 ms, so frames without a stored delay, or a property with too few
  // values, still play at that pace.
  std::vector<UINT> delays(frames, 100);
  UINT size = 0;
  if (gp.GdipGetPropertyItemSize(image, kFrameDelayTag, &size) == Gdiplus::Ok &&
      size >= sizeof(Gdiplus::PropertyItem)) {
    std::vector<unsigned char> buffer(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    if (gp.GdipGetPropertyItem(image, kFrameDelayTag, size, item) == Gdiplus::Ok && item->value) {
      // The property holds one 4-byte value per frame in hundredths of a second, and memcpy reads
      // each one without assuming alignment. A value of 5 becomes 50 ms, while 0 or 1 becomes 100
      // ms.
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
  // Each frame arms the timer with its own delay, so the interval changes from frame to frame. An
  // empty delay list means a still picture and leaves no timer running.
  KillTimer(box, kAnimationTimer);
  if (s->delays_ms.empty()) return;
  SetTimer(box, kAnimationTimer, s->delays_ms[s->frame], nullptr);
}

void NextFrame(HWND box, BoxState* s) {
  // A timer that fires with no image or no delays is stopped instead of rescheduled.
  if (!s->image || s->delays_ms.empty()) {
    KillTimer(box, kAnimationTimer);
    return;
  }
  // The frame index wraps around: with 3 frames, frame 2 is followed by frame 0.
  s->frame = (s->frame + 1) % static_cast<UINT>(s->delays_ms.size());
  StartGdiplus()->GdipImageSelectActiveFrame(s->image, &kFrameDimensionTime, s->frame);
  InvalidateRect(box, nullptr, FALSE);
  StartAnimation(box, s);
}

void PaintBox(HWND box, BoxState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT rc;
  GetClientRect(box, &rc);
  // The whole client area is filled white first, so with no state or no image the box stays plain
  // white.
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (s && s->image) {
    const GdiplusApi& gp = *StartGdiplus();
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gp.GdipCreateFromHDC(dc, &graphics) == Gdiplus::Ok) {
      gp.GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
      gp.GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
      UINT width = 0;
      UINT height = 0;
      gp.GdipGetImageWidth(s->image, &width);
      gp.GdipGetImageHeight(s->image, &height);
      // Mirrored edges keep the interpolation from fading the picture's border into nothing.
      Gdiplus::GpImageAttributes* attributes = nullptr;
      gp.GdipCreateImageAttributes(&attributes);
      if (attributes) {
        gp.GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
      }
      // The whole image, at the frame NextFrame last selected, is stretched onto the client
      // rectangle without keeping its aspect ratio.
      gp.GdipDrawImageRectRectI(graphics, s->image, 0, 0, rc.right, rc.bottom, 0, 0,
                                static_cast<INT>(width), static_cast<INT>(height),
                                Gdiplus::UnitPixel, attributes, nullptr, nullptr);
      if (attributes) gp.GdipDisposeImageAttributes(attributes);
      gp.GdipDeleteGraphics(graphics);
    }
  }
  EndPaint(box, &ps);
}

LRESULT CALLBACK PictureBoxProc(HWND box, UINT msg, WPARAM wp, LPARAM lp) {
  BoxState* s = BoxOf(box);
  switch (msg) {
    case WM_NCCREATE:
      // s is still null on this message, because the user data is set here; break lets
      // DefWindowProcW finish the creation.
      SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new BoxState));
      break;
    case WM_NCDESTROY:
      KillTimer(box, kAnimationTimer);
      // After the state is deleted the user data is zeroed, so any later message sees a null
      // state, which PaintBox and the WM_TIMER case both accept.
      delete s;
      SetWindowLongPtrW(box, GWLP_USERDATA, 0);
      break;
    case WM_MOUSEACTIVATE:
      // A click on the picture does not activate its top-level window.
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      // Nothing is erased here, since PaintBox fills every pixel itself.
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

}  // namespace

bool RegisterPictureBoxClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PictureBoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kPictureBoxClass;
  // A class that is already registered counts as success, so this may be called more than once.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void SetPictureBytes(HWND box, std::string_view bytes) {
  BoxState* s = BoxOf(box);
  if (!s) return;
  // The old picture, timer and frame go first, so even a failed load leaves the box empty rather
  // than showing the previous picture.
  KillTimer(box, kAnimationTimer);
  s->Clear();
  InvalidateRect(box, nullptr, FALSE);
  if (bytes.empty()) return;
  // The picture machinery comes with the first filled slot.
  const GdiplusApi* gp = StartGdiplus();
  const OleApi* ole = LoadOle();
  if (!gp || !ole) return;
  // The block is movable for CreateStreamOnHGlobal. With TRUE the stream frees the block when it
  // is released, so ownership passes only once the stream exists; on any earlier return,
  // UniqueHglobal frees the block.
  UniqueHglobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return;
  {
    GlobalLock lock(block.get());
    if (!lock.get()) return;
    std::memcpy(lock.get(), bytes.data(), bytes.size());
  }
  if (FAILED(ole->CreateStreamOnHGlobal(block.get(), TRUE, s->stream.put()))) return;
  block.release();  // The stream owns the block now.
  Gdiplus::GpImage* image = nullptr;
  // A failed load drops the stream, and with it the block, through Clear.
  if (gp->GdipLoadImageFromStream(s->stream.get(), &image) != Gdiplus::Ok || !image) {
    s->Clear();
    return;
  }
  s->image = image;
  s->delays_ms = FrameDelays(*gp, image);
  StartAnimation(box, s);
}

// True only after a successful load; a box cleared with empty bytes returns false.
bool HasPicture(HWND box) {
  BoxState* s = BoxOf(box);
  return s && s->image;
}

}  // namespace mv
