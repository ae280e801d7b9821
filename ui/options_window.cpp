/*
 * Runs the 更多选项 window: it builds its controls, shows whether logon start really points at this
 * program, and carries out the logon, export, import and library-switch buttons, while the team
 * folder part lives in ui/options_team.cpp. Each click arrives in OnCommand and goes to one
 * handler. Export and import open the phrase database only inside a scope block and report their
 * results with message boxes afterwards. SettingsWindow::OpenMoreOptions runs the window, then
 * reads Imported and LibrarySwitchWanted once it has closed, to decide whether to switch libraries
 * or refill its number selector.
 */
#include "ui/options_window.h"

#include <optional>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "core/file_io.h"
#include "runtime/form/logon_start.h"
#include "platform/wide.h"
#include "store/phrase_db.h"
#include "store/phrase_file.h"
#include "store/record_db.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {
namespace {

constexpr int kControlFontPoints = 9;

bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetChecked(HWND box, bool checked) {
  SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Whether the Run value starts this very program file (not a copy that was moved away).
bool StartsThisProgram() {
  // An empty own path counts as not started, so the box shows unchecked. Otherwise the stored Run
  // command is compared with the command built for this path, ordinally and ignoring case.
  std::string own = OwnProgramPath();
  return !own.empty() &&
         CompareStringOrdinal(Wide(LogonStartCommand()).c_str(), -1,
                              Wide(LogonCommandFor(own)).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Why a line is not a phrase, for the user.
std::string FaultText(PhraseLineFault fault) {
  // Gives the reason shown after the line number in ImportFrom's error message; kNone yields an
  // empty string.
  switch (fault) {
    case PhraseLineFault::kNotAString: return G("不是以英文双引号开头的一条语句");
    case PhraseLineFault::kNoClosingQuote: return G("缺少结尾的英文双引号");
    case PhraseLineFault::kControlCharacter: return G("含有未转义的控制字符");
    case PhraseLineFault::kBadEscape: return G("含有无法识别的 \\ 转义");
    case PhraseLineFault::kUnpairedSurrogate: return G("含有不成对的 \\u 转义");
    case PhraseLineFault::kZeroCharacter: return G("含有 \\u0000");
    case PhraseLineFault::kTextAfterString: return G("结尾的双引号之后还有文字");
    case PhraseLineFault::kNotGbk: return G("含有本程序无法保存的字符，或不是 UTF-8 文本");
    case PhraseLineFault::kNone: break;
  }
  return {};
}

}  // namespace

Form::Params OptionsWindow::CreationParams() {
  Params p;
  p.title = G("更多选项");
  p.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  p.width = 320;
  // The team folder's controls below everything else, and under them the button to its
  // phrases (hidden while no folder is set).
  p.height = 214 + kTeamControlsHeight;
  p.center = true;
  p.monitor_of = ctx_->bar ? ctx_->bar->hwnd() : nullptr;
  return p;
}

void OptionsWindow::Build() {
  const DWORD kSibling = WS_CLIPSIBLINGS;
  AddControl(L"BUTTON", G("开机时自动启动 Morvane"), BS_AUTOCHECKBOX | WS_TABSTOP | kSibling, 16,
             14, 270, 20, kLogonBox);
  AddControl(L"BUTTON", G("导出语句…"), BS_PUSHBUTTON | WS_TABSTOP | kSibling, 16, 46, 120, 26,
             kExportButton);
  AddControl(L"BUTTON", G("导入语句…"), BS_PUSHBUTTON | WS_TABSTOP | kSibling, 150, 46, 120, 26,
             kImportButton);
  AddControl(L"STATIC",
             G("导出的文件为 UTF-8 文本，每行一条语句（带英文双引号）。导入的语句添加在现有"
               "语句之后。"),
             SS_LEFT | kSibling, 16, 84, 280, 48, kNote);
  BuildTeamControls(140);
  // Shown as soon as a team folder is applied, not only at the next opening.
  AddControl(L"BUTTON", team_shown_ ? G("编辑自己的语句…") : G("编辑团队语句…"),
             BS_PUSHBUTTON | WS_TABSTOP | kSibling, 16, 140 + kTeamControlsHeight, 150, 26,
             kLibraryButton);
  // library_offered_ comes from OfferLibrarySwitch, so that call must come before Load for the
  // button to appear; CheckTeamFolder shows or hides it again whenever the folder is checked.
  ShowWindow(Control(kLibraryButton), library_offered_ ? SW_SHOWNA : SW_HIDE);
  // The font is given to every child in one pass after all AddControl calls, including those of
  // BuildTeamControls; a control added after this loop would not get it.
  for (HWND child = GetWindow(hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(kControlFontPoints, Dpi())),
                 TRUE);
  }
}

void OptionsWindow::OnCreated() {
  // Raised into the topmost band without taking activation.
  SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The box reflects what the Run value actually starts, not a stored preference, so a program
  // file that was moved shows unchecked.
  SetChecked(Control(kLogonBox), StartsThisProgram());
  ShowTeamFolder();
}

void OptionsWindow::Tell(const std::string& text_gbk, const char* title_utf8, UINT flags) {
  ShowMessage(hwnd(), text_gbk, G(title_utf8), flags);
}

void OptionsWindow::LogonClicked() {
  const bool wanted = Checked(Control(kLogonBox));
  std::string own = OwnProgramPath();
  // Turning the start on with an empty own path counts as a failure and takes the error path
  // below.
  bool done = wanted ? !own.empty() && SetLogonStart(own) : ClearLogonStart();
  if (done) return;
  DiagLog(wanted ? "the logon start could not be written" : "the logon start could not be removed");
  // After a failure the box is set back to what the Run value really says, so it never shows a
  // state that was not written.
  SetChecked(Control(kLogonBox), StartsThisProgram());
  Tell(wanted ? G("无法设置开机启动：系统拒绝写入当前用户的启动项。")
              : G("无法取消开机启动：系统拒绝删除当前用户的启动项。"),
       "开机启动", MB_ICONERROR);
}

void OptionsWindow::ExportClicked() {
  std::string path;
  bool nameable = true;
  if (!SaveFileDialog(hwnd(), G("语句文件（*.txt)|*.txt|所有文件|*.*"), G("Morvane语句.txt"),
                      "txt", &path, &nameable)) {
    return;
  }
  if (!nameable) {
    Tell(G("所选路径中有本程序无法使用的字符，请换一个文件夹或文件名。未导出。"), "导出语句",
         MB_ICONERROR);
    return;
  }
  ExportTo(path);
}

void OptionsWindow::ExportTo(const std::string& path) {
  std::vector<std::string> phrases;
  bool read = false;
  std::string failure;
  {
    // The read for export opens the database with true, as does ImportFrom's count, while only the
    // append uses false. The block ends the handle before any message box, and the failure text is
    // taken while it is still open.
    OpenedPhraseDb db(ctx_->state->PhraseDbPath, true);
    read = db.ok() && ReadAllPhrases(&phrases);
    if (!read) failure = StoreFailureText();
  }
  if (!read) {
    Tell(G("语句无法读取：") + failure + G("。未导出。"), "导出语句", MB_ICONERROR);
    return;
  }
  std::string text;
  int bad = 0;
  // bad names the phrase whose bytes could not be turned into UTF-8; a value of 3 gives "第 3 条".
  if (!PhraseFileText(phrases, &text, &bad)) {
    Tell(G("第 ") + std::to_string(bad) + G(" 条语句含有无法转换为 UTF-8 的字节。未导出。"),
         "导出语句", MB_ICONERROR);
    return;
  }
  if (!WriteWholeFile(path, text)) {
    Tell(G("无法写入 ") + path + G("（文件夹只读、磁盘已满或文件被占用？）。未导出。"),
         "导出语句", MB_ICONERROR);
    return;
  }
  Tell(G("已导出 ") + std::to_string(phrases.size()) + G(" 条语句到：\r\n\r\n") + path,
       "导出语句", MB_ICONINFORMATION);
}

void OptionsWindow::ImportClicked() {
  std::string path;
  if (!OpenFileDialog(hwnd(), G("语句文件（*.txt)|*.txt|所有文件|*.*"), &path)) return;
  // Cancel and an empty path both end the import without a message.
  if (path.empty()) return;
  ImportFrom(path);
}

void OptionsWindow::ImportFrom(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    Tell(G("无法读取 ") + path + G("。未导入任何语句。"), "导入语句", MB_ICONERROR);
    return;
  }
  PhraseFileRead file = ReadPhraseFile(*bytes);
  if (!file.ok()) {
    Tell(G("第 ") + std::to_string(file.bad_line) + G(" 行无法读取：") + FaultText(file.fault) +
             G("。\r\n\r\n未导入任何语句。每行应为一条带英文双引号的语句，如导出的文件。"),
         "导入语句", MB_ICONERROR);
    return;
  }
  if (file.phrases.empty()) {
    // Flags 0 make this a plain OK message, not an error.
    Tell(G("所选文件中没有语句。"), "导入语句", 0);
    return;
  }
  ProgramState& st = *ctx_->state;
  int total = 0;
  {
    OpenedPhraseDb db(st.PhraseDbPath, true);
    // This count is for the preview only. If the database cannot be opened, the preview says 0
    // existing phrases, and the append below opens the database again on its own.
    total = db.ok() ? PhraseTotal() : 0;
  }
  const std::string preview = G("将在现有的 ") + std::to_string(total) + G(" 条语句之后添加 ") +
                              std::to_string(file.phrases.size()) + G(" 条语句。\r\n\r\n是否导入？");
  // Any answer but Yes leaves the database untouched.
  if (ShowMessage(hwnd(), preview, G("导入语句"), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  bool ok = false;
  std::string failure;
  {
    OpenedPhraseDb db(st.PhraseDbPath, false);
    // All or none: a refused import added nothing.
    ok = db.ok() && AppendPhrases(file.phrases);
    if (!ok) failure = StoreFailureText();
  }
  if (ok && !file.phrases.empty()) {
    // imported_ is what Imported reports to OpenMoreOptions after the window closes;
    // PhrasesChanged is set to 1 in the shared program state only after a successful append.
    imported_ = true;
    st.PhrasesChanged = 1;
  }
  if (!ok) {
    DiagLog("an import was refused by the phrase database");
    Tell(G("导入失败：") + failure + G("。\r\n\r\n没有添加任何语句，原有语句不变。"), "导入语句",
         MB_ICONERROR);
    return;
  }
  Tell(G("已导入 ") + std::to_string(file.phrases.size()) + G(" 条语句。"), "导入语句",
       MB_ICONINFORMATION);
}

void OptionsWindow::OnCommand(int id, int code, HWND) {
  // Only BN_CLICKED passes. Escape's IDCANCEL arrives with code 0, which is BN_CLICKED, so it gets
  // through too.
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDCANCEL:  // Escape, as in every dialog
      Destroy();
      break;
    case kLogonBox: LogonClicked(); break;
    case kExportButton: ExportClicked(); break;
    case kImportButton: ImportClicked(); break;
    case kLibraryButton:
      // The settings window switches once this window is gone.
      library_switch_wanted_ = true;
      Destroy();
      break;
    case kTeamBrowse: BrowseTeamFolder(); break;
    // The box text is read as GBK at the moment of the click; 浏览… only fills the box, and only 应用
    // stores the folder.
    case kTeamApply: ApplyTeamFolder(WindowTextGbk(Control(kTeamEdit))); break;
    default: break;
  }
}

void SettingsWindow::OpenMoreOptions() {
  OptionsWindow options(ctx_);
  options.OfferLibrarySwitch(!ctx_->state->TeamLibraryPath.empty(), team_);
  // The window runs modally inside Load, so the flags read below describe the window after it has
  // closed.
  options.Load(hwnd(), true);
  // Showing own phrases with a switch asked gives ShowLibrary(true). Showing team phrases without
  // a switch also gives ShowLibrary(true), which reloads the team library. Showing team phrases
  // with a switch asked gives ShowLibrary(false). Only own phrases without a switch go on to the
  // import check.
  if (options.LibrarySwitchWanted() || team_) {
    // A team library shown is looked at again: its folder may have changed meanwhile.
    ShowLibrary(options.LibrarySwitchWanted() != team_);
    return;
  }
  if (!options.Imported()) return;
  // The imported phrases get their numbers in the selector; the phrase shown stays.
  HWND box = Control(kNumberBox);
  // The selected index is saved, the box is refilled from the new PhraseTotal while the database
  // is open, and then the same index is selected again. A selection of -1 leaves the refilled box
  // with nothing selected.
  const int selected = combo::Selected(box);
  {
    OpenedPhraseDb db(ctx_->state->PhraseDbPath, true);
    combo::Clear(box);
    FillNumberBox(PhraseTotal());
  }
  if (selected >= 0) combo::Select(box, selected);
}

}  // namespace mv
