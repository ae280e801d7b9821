// Message boxes, the file dialog, special folders and the other shell helpers.
#include "runtime/form/form.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "platform/wide.h"
#include "runtime/form/library.h"
#include "runtime/form/ole_api.h"

namespace mv {

int ShowMessage(HWND owner, std::string_view text_gbk, std::string_view caption_gbk, UINT flags) {
  return MessageBoxW(owner, Wide(text_gbk).c_str(), Wide(caption_gbk).c_str(),
                     flags | MB_TASKMODAL);
}

namespace {

// "description|pattern|..." as the dialog wants it: parts ended by zeros, a zero after all.
std::wstring DialogFilter(std::string_view filter_gbk) {
  std::wstring filter = Wide(filter_gbk);
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

// The chosen path as GBK; false when GBK cannot name it (the program could not open it).
bool ChosenPath(const std::vector<wchar_t>& file, std::string* path_gbk) {
  bool ok = false;
  *path_gbk = Gbk(file.data(), &ok);
  return ok;
}

using FileDialogFunction = decltype(&::GetOpenFileNameW);

// The open or save dialog, with OLE started for it (the dialog browses through the shell's COM
// objects). comdlg32 is loaded with the first dialog and kept: the dialog leaves the shell's
// objects behind, which must not outlive their code.
FileDialogFunction FileDialog(bool save) {
  static Library comdlg32(L"comdlg32.dll");
  static const FileDialogFunction open = [] {
    FileDialogFunction fn = nullptr;
    comdlg32.Find(&fn, "GetOpenFileNameW");
    return fn;
  }();
  static const FileDialogFunction save_as = [] {
    FileDialogFunction fn = nullptr;
    comdlg32.Find(&fn, "GetSaveFileNameW");
    return fn;
  }();
  StartOle();
  return save ? save_as : open;
}

}  // namespace

bool OpenFileDialog(HWND owner, std::string_view filter_gbk, std::string* path_gbk,
                    std::string_view folder_gbk) {
  FileDialogFunction open = FileDialog(false);
  if (!open) return false;
  std::wstring filter = DialogFilter(filter_gbk);
  std::vector<wchar_t> file(32768, L'\0');
  if (!folder_gbk.empty()) {
    // The folder as the file name's path, with no name: Windows takes it over the folder it
    // remembers for the program, which it would prefer to lpstrInitialDir.
    std::wstring folder = Wide(folder_gbk);
    if (folder.back() != L'\\') folder += L'\\';
    if (folder.size() < file.size()) std::copy(folder.begin(), folder.end(), file.begin());
  }
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              OFN_EXPLORER;
  if (!open(&ofn)) return false;
  *path_gbk = Gbk(file.data());
  return true;
}

bool SaveFileDialog(HWND owner, std::string_view filter_gbk, std::string_view name_gbk,
                    std::string_view extension, std::string* path_gbk, bool* nameable) {
  FileDialogFunction save = FileDialog(true);
  if (!save) return false;
  std::wstring filter = DialogFilter(filter_gbk);
  std::wstring ext = Wide(extension);
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring name = Wide(name_gbk);
  std::copy(name.begin(), name.end(), file.begin());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size() - 1);
  ofn.lpstrDefExt = ext.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              OFN_EXPLORER;
  if (!save(&ofn)) return false;
  *nameable = ChosenPath(file, path_gbk);
  return true;
}

std::string OwnProgramPath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return Gbk(path);
}

std::vector<std::string> ProgramArguments(bool* nameable) {
  if (nameable) *nameable = true;
  const wchar_t* line = GetCommandLineW();
  // Most starts have no arguments, and then shell32 is not needed to split them.
  if (!line || !wcschr(line, L' ')) return {};
  Library shell32(L"shell32.dll");
  decltype(&::CommandLineToArgvW) split = nullptr;
  int count = 0;
  wchar_t** argv = shell32.Find(&split, "CommandLineToArgvW") ? split(line, &count) : nullptr;
  if (!argv) return {};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    bool ok = true;
    args.push_back(Gbk(argv[i], &ok));
    if (!ok && nameable) *nameable = false;
  }
  LocalFree(argv);  // CommandLineToArgvW's one block
  return args;
}

bool BrowseFolderDialog(HWND owner, std::string_view title_gbk, std::string* folder_gbk,
                        bool* nameable) {
  // Kept loaded, as comdlg32 is: the dialog leaves shell objects behind.
  static Library shell32(L"shell32.dll");
  decltype(&::SHBrowseForFolderW) browse = nullptr;
  decltype(&::SHGetPathFromIDListW) path_of = nullptr;
  decltype(&::ILFree) free_list = nullptr;
  if (!shell32.Find(&browse, "SHBrowseForFolderW") ||
      !shell32.Find(&path_of, "SHGetPathFromIDListW") || !shell32.Find(&free_list, "ILFree") ||
      !StartOle()) {
    return false;
  }
  std::wstring title = Wide(title_gbk);
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = browse(&info);
  if (!chosen) return false;
  std::vector<wchar_t> path(32768, L'\0');
  const bool got = path_of(chosen, path.data()) != FALSE;
  free_list(chosen);
  if (!got) return false;
  *nameable = ChosenPath(path, folder_gbk);
  return true;
}

std::string SpecialFolder(int which) {
  std::wstring path;
  if (which == 11) {
    wchar_t buf[MAX_PATH + 1]{};
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return {};
    path = buf;
  } else {
    int csidl = which == 3    ? CSIDL_DESKTOPDIRECTORY
                : which == 8  ? CSIDL_APPDATA
                : which == 28 ? CSIDL_LOCAL_APPDATA
                              : -1;
    if (csidl < 0) return {};
    // Only for this call: start-up asks for two folders, and the bar needs nothing else of
    // the shell.
    Library shell32(L"shell32.dll");
    decltype(&::SHGetFolderPathW) get_folder = nullptr;
    wchar_t buf[MAX_PATH]{};
    if (!shell32.Find(&get_folder, "SHGetFolderPathW") ||
        FAILED(get_folder(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, buf))) {
      return {};
    }
    path = buf;
  }
  if (path.empty()) return {};
  if (path.back() != L'\\') path.push_back(L'\\');
  return Gbk(path);
}

std::string EnvironmentVariable(std::string_view name_gbk) {
  std::wstring name = Wide(name_gbk);
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name.c_str(), value.data(), n);
  value.resize(n);
  return Gbk(value);
}

std::string WindowTextGbk(HWND hwnd, bool* exact) {
  int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return Gbk(text, exact);
}

void SetWindowTextGbk(HWND hwnd, std::string_view text_gbk) {
  SetWindowTextW(hwnd, Wide(text_gbk).c_str());
}

}  // namespace mv
