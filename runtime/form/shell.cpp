// Message boxes, the file dialog, special folders and the other shell helpers.
#include "runtime/form/form.h"

#include <commdlg.h>
#include <shlobj.h>

#include <random>
#include <vector>

#include "platform/wide.h"

namespace mv {

int ShowMessage(HWND owner, std::string_view text_gbk, std::string_view caption_gbk, UINT flags) {
  return MessageBoxW(owner, Wide(text_gbk).c_str(), Wide(caption_gbk).c_str(),
                     flags | MB_TASKMODAL);
}

bool OpenFileDialog(HWND owner, std::string_view filter_gbk, std::string* path_gbk) {
  std::wstring filter = Wide(filter_gbk);
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return false;
  *path_gbk = Gbk(file.data());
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
    wchar_t buf[MAX_PATH]{};
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, buf))) return {};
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

int RandomBetween(int low, int high) {
  static std::mt19937 engine{std::random_device{}()};
  if (high < low) std::swap(low, high);
  return std::uniform_int_distribution<int>(low, high)(engine);
}

std::string WindowTextGbk(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return Gbk(text);
}

void SetWindowTextGbk(HWND hwnd, std::string_view text_gbk) {
  SetWindowTextW(hwnd, Wide(text_gbk).c_str());
}

}  // namespace mv
