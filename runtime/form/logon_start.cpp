/*
 * Reads, writes and removes one value under the current user's Run key, the command line Windows
 * starts when the user logs on. Each public function opens the key through OpenRunKey with only
 * the access it needs. Reading never creates the key. Writing creates it when it is absent.
 * Clearing counts a missing key as success. Commands are GBK on the program's side and UTF-16 in
 * the registry, converted with Gbk and Wide.
 */
#include "runtime/form/logon_start.h"

#include <windows.h>

#include "runtime/form/handles.h"
#include "platform/wide.h"

namespace mv {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Morvane";

// The Run key, opened (or made) with the given access; empty when refused.
UniqueRegKey OpenRunKey(REGSAM access, bool create) {
  HKEY key = nullptr;
  LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access,
                                            nullptr, &key, nullptr)
                          : RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key);
  // Any status but success gives an empty handle, whatever the open or create call left in key, so
  // callers only need to test the UniqueRegKey.
  return UniqueRegKey(status == ERROR_SUCCESS ? key : nullptr);
}

}  // namespace

std::string LogonStartCommand() {
  UniqueRegKey key = OpenRunKey(KEY_QUERY_VALUE, false);
  if (!key) return {};
  DWORD type = 0;
  DWORD bytes = 0;
  // This first query passes no buffer and asks only for the size in bytes; a value of any type
  // other than the two string types counts as no command.
  if (RegQueryValueExW(key.get(), kRunValue, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  // One character more than the stored bytes hold, so the text ends in a zero even when it was
  // stored without one; for example, 20 bytes gives 10 characters plus 1.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), kRunValue, nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // Cuts at the first zero, which drops the stored terminator and the spare character.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return Gbk(value);
}

std::string LogonCommandFor(std::string_view program_gbk) {
  // Quoted: a path with blanks ("Program Files") would otherwise start another program.
  return "\"" + std::string(program_gbk) + "\"";
}

bool SetLogonStart(std::string_view program_gbk) {
  UniqueRegKey key = OpenRunKey(KEY_SET_VALUE, true);
  if (!key) return false;
  std::wstring command = Wide(LogonCommandFor(program_gbk));
  // The size counts the terminating zero: the quoted command "C:\a" is 6 characters, so 14 bytes
  // are written.
  return RegSetValueExW(key.get(), kRunValue, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

bool ClearLogonStart() {
  UniqueRegKey key = OpenRunKey(KEY_SET_VALUE, false);
  if (!key) return true;  // no Run key at all: no value either
  LSTATUS status = RegDeleteValueW(key.get(), kRunValue);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace mv
