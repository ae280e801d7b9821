// The form run time: top-level windows with created / position changed / size changed /
// will-be-destroyed events, controls addressed by handle or tag, mouse events raised before
// a control's own window procedure sees the message, modal loads, and the utility commands
// (message boxes, file dialog, special folders, random numbers, pending events, ending the
// program with registered exit routines). Everything runs on the one GUI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geometry.h"

namespace mv {

// Messages of our own.
constexpr UINT kMsgDeferredDestroy = WM_APP + 1;  // a destroy takes effect in the loop
constexpr UINT kMsgFeedback = WM_APP + 2;         // a label's feedback event (wParam, lParam)

bool InitFormRuntime();

class Form {
 public:
  Form() = default;
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Builds the window and its controls (no events run meanwhile), then raises created,
  // position changed and size changed, each only while the window still exists. A modal
  // load returns when the window has closed; the other windows of the program are
  // disabled meanwhile.
  bool Load(HWND owner, bool modal);
  bool IsCreated() const { return hwnd_ != nullptr && !destroy_requested_; }
  // Takes effect when the message loop next runs; from now on no event of this form runs.
  void Destroy();
  HWND hwnd() const { return hwnd_; }
  // The window procedure every form class is registered with.
  static LRESULT CALLBACK StaticWndProc(HWND h, UINT m, WPARAM w, LPARAM l) { return WndProc(h, m, w, l); }

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  int ClientHeight() const;
  // Moves (and sizes); raises position changed before it returns when the position changed.
  void Move(int left, int top);
  void Move(int left, int top, int width, int height);
  bool Visible() const;
  void SetVisible(bool visible);

  // The control with this tag (control identifier), or null.
  HWND Control(int tag) const { return GetDlgItem(hwnd_, tag); }

  // The DPI the window is drawn at, and a design value (pixels at 96 DPI) scaled to it.
  int Dpi() const { return dpi_; }
  int Scale(int design) const { return ScaleForDpi(design, dpi_); }

 protected:
  struct Params {
    std::string title;  // GBK
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    DWORD ex_style = 0;
    int left = CW_USEDEFAULT, top = CW_USEDEFAULT;
    int width = 300, height = 200;  // design values, scaled to the DPI of the monitor
    bool center = false;            // centred on the monitor
    // The window opens on the monitor of this window; null: the primary monitor.
    HWND monitor_of = nullptr;
    bool visible = true;
    // False for a window whose controls are all the run time's own classes (the bar): it
    // opens without loading the common controls.
    bool common_controls = true;
  };
  virtual Params CreationParams() = 0;
  virtual void Build() {}  // create the controls
  virtual void OnCreated() {}
  virtual void OnPositionChanged() {}
  virtual void OnSizeChanged() {}
  virtual void OnWillBeDestroyed() {}
  // The window has moved to a monitor of another DPI: it has its new size and its controls
  // their new places; fonts, pictures and layouts follow here.
  virtual void OnDpiChanged() {}
  virtual void OnCommand(int /*id*/, int /*code*/, HWND /*control*/) {}
  virtual void OnFeedback(HWND /*label*/, WPARAM, LPARAM) {}
  // Mouse messages of this window and of every control made with AddControl, raised before
  // the target's own window procedure; return true to swallow the message.
  virtual bool OnMouse(HWND /*target*/, UINT /*msg*/, WPARAM, LPARAM) { return false; }
  // Key messages (WM_KEYDOWN, WM_CHAR) of every control made with AddControl, raised before
  // the control's own window procedure; return true to swallow the message.
  virtual bool OnKey(HWND /*control*/, UINT /*msg*/, WPARAM, LPARAM) { return false; }
  // Everything else; return true and set *result when handled.
  virtual bool OnMessage(UINT, WPARAM, LPARAM, LRESULT* /*result*/) { return false; }

  bool EventsEnabled() const;
  // Position and size are design values; the control keeps its design place at every DPI.
  HWND AddControl(const wchar_t* window_class, std::string_view text_gbk, DWORD style, int x,
                  int y, int width, int height, int tag, DWORD ex_style = 0);
  // Puts a child window (of this window or of one of its controls) at its design place scaled
  // to the window's DPI, now and after every change of DPI.
  void PlaceAtDesign(HWND child, const Rect& design);

 private:
  static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
  // Raises a control's mouse and feedback events ahead of its own window procedure.
  bool HandleControlMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void RunModalLoop();

  void ChangeDpi(int dpi, const RECT& suggested);

  HWND hwnd_ = nullptr;
  int dpi_ = kDesignDpi;
  int design_width_ = 0;  // the window's size at 96 DPI
  int design_height_ = 0;
  std::vector<std::pair<HWND, Rect>> designed_;  // children and their design places
  bool built_ = false;
  bool destroy_requested_ = false;
  POINT last_pos_{};
  SIZE last_size_{};
};

// Message loop of the program: returns when the last form is gone.
int RunMessageLoop();
// Dispatches every queued message and returns.
void ProcessPendingEvents();
// No further event runs; the registered exit routines run; the process ends.
[[noreturn]] void EndProgram(int exit_code);
void RegisterExitRoutine(void (*routine)());
bool ProgramEnding();

// Message box owned by the given window, task-modal; flags 0 (OK) or 64 (information).
int ShowMessage(HWND owner, std::string_view text_gbk, std::string_view caption_gbk,
                UINT flags);

// Open-file dialog. filter is "description|pattern[|description|pattern...]". Returns true
// with the chosen full path when the user chose a file. It starts in folder_gbk when given,
// otherwise where the system remembers this program's last dialog.
bool OpenFileDialog(HWND owner, std::string_view filter_gbk, std::string* path_gbk,
                    std::string_view folder_gbk = {});
// Save-file dialog, offering name_gbk; a name typed without one gets the extension ("txt").
// Asks before replacing a file. True when the user chose a path; *nameable false then when
// GBK cannot name that path (nothing could be written there through it).
bool SaveFileDialog(HWND owner, std::string_view filter_gbk, std::string_view name_gbk,
                    std::string_view extension, std::string* path_gbk, bool* nameable);
// The full path of the running program's file (GBK); empty on failure.
std::string OwnProgramPath();
// The program's command-line arguments after its own name, as GBK; *nameable (when given)
// false when one of them has characters GBK cannot hold.
std::vector<std::string> ProgramArguments(bool* nameable = nullptr);
// The folder dialog of the shell; true with the chosen folder when the user chose one.
// *nameable false then when GBK cannot name that folder.
bool BrowseFolderDialog(HWND owner, std::string_view title_gbk, std::string* folder_gbk,
                        bool* nameable);

// Special folders: 3 desktop, 8 application data, 11 temporary, 28 local application data. The path
// ends with a backslash; empty on failure.
std::string SpecialFolder(int which);
std::string EnvironmentVariable(std::string_view name_gbk);

// Text of a window or control, as program text. *exact, when given, is false when the text
// held what is no character (an unpaired surrogate), which became U+FFFD.
std::string WindowTextGbk(HWND hwnd, bool* exact = nullptr);
void SetWindowTextGbk(HWND hwnd, std::string_view text_gbk);

// Loads and initialises the common controls (comctl32 v6) on the first call. A window with
// common controls calls it as it loads; the bar calls it earlier, when the pointer first
// comes over it, so that the first opening of a popup does not wait for the library.
void StartCommonControls();

// A UI font of the given size in points at a display's DPI that can show Chinese on every
// system.
HFONT UiFont(int points, int dpi);

// Combo box: items carry an integer value.
namespace combo {
void Add(HWND box, std::string_view text_gbk, int value);
void Clear(HWND box);
int Count(HWND box);
int Value(HWND box, int index);  // -1 outside the list
int Selected(HWND box);          // -1 for none
// An index past the last item selects the last; below 0, or in an empty box, nothing.
void Select(HWND box, int index);
// WM_DRAWITEM of a box made CBS_OWNERDRAWFIXED | CBS_HASSTRINGS: an item or the closed box's
// field, its text centred in the height, in the box's font.
void DrawItem(const DRAWITEMSTRUCT& item);
}  // namespace combo

}  // namespace mv
