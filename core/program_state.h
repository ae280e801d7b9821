// The program-wide state: one struct, one instance (owned by app/), touched only on the GUI
// thread. Windows receive a reference to it instead of reaching into app/.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

struct ProgramState {
  std::string SettingsIniPath;  // GBK, full path of Mv.ini
  std::string PhraseDbPath;     // GBK, full path of Mv.edb
  std::string PictureDir;       // GBK, no trailing backslash; empty until the panel exists
  std::string PictureIniPath;   // PictureDir + "\Picture.ini"
  int32_t SendRule = 0;         // 0 paste, 1 + Enter, 2 + Ctrl+Enter; others act as 0
  int32_t KeepOpen = 0;         // 0: a popup hides itself after sending
  int32_t FontSize = 0;         // points, list and settings editor
  int32_t ListWidthStep = 0;    // 1-based position among the 35 list widths
  int32_t HotkeyId = 0;         // positive when registered; 0 failed/not tried; -1 switched off
  int32_t PhrasesChanged = 0;
  int32_t LayoutChanged = 0;
  int32_t PhraseCount = 0;      // rows last put into the phrase list
  int32_t OwnPictureCopy = 0;   // 1: pictures are copied by Morvane's own rendering, not the
                                // HTML engine's (设置/图片复制方式; no window edits it)
  std::string TeamLibraryPath;  // GBK, the folder holding the team's Mv.edb + Mv.EDT; empty:
                                // no team library (团队语句库/路径, or the command line)
};

// Settings file sections and keys (GBK bytes).
namespace ini_key {
inline constexpr char kPositionSection[] = "\xB4\xB0\xBF\xDA\xCE\xBB\xD6\xC3";  // 窗口位置
inline constexpr char kTop[] = "X\xD7\xF8\xB1\xEA";                             // X坐标
inline constexpr char kLeft[] = "Y\xD7\xF8\xB1\xEA";                            // Y坐标
inline constexpr char kF4Section[] =
    "\xCA\xC7\xB7\xF1\xC6\xF4\xD3\xC3" "F4\xBF\xEC\xBD\xDD\xBC\xFC";            // 是否启用F4快捷键
inline constexpr char kEnabled[] = "\xCA\xC7\xB7\xF1\xC6\xF4\xD3\xC3";          // 是否启用
inline constexpr char kOn[] = "\xC6\xF4\xD3\xC3";                               // 启用
inline constexpr char kOff[] = "\xB2\xBB\xC6\xF4\xD3\xC3";                      // 不启用
inline constexpr char kSettingsSection[] = "\xC9\xE8\xD6\xC3";                  // 设置
inline constexpr char kSendRule[] = "\xB7\xA2\xCB\xCD\xB9\xE6\xD4\xF2";         // 发送规则
inline constexpr char kFontSize[] = "\xD7\xD6\xCC\xE5\xB4\xF3\xD0\xA1";         // 字体大小 (section and key)
inline constexpr char kListWidthSection[] = "Mv\xC1\xD0\xB1\xED\xBF\xED\xB6\xC8";  // Mv列表宽度
inline constexpr char kWidth[] = "\xBF\xED\xB6\xC8";                               // 宽度
inline constexpr char kPictureCopy[] =
    "\xCD\xBC\xC6\xAC\xB8\xB4\xD6\xC6\xB7\xBD\xCA\xBD";  // 图片复制方式
inline constexpr char kKeepOpenSection[] =
    "\xCA\xC7\xB7\xF1\xC6\xF4\xD3\xC3\xB0\xEB\xD0\xFC\xB8\xA1";                  // 是否启用半悬浮
inline constexpr char kTeamSection[] = "\xCD\xC5\xB6\xD3\xD3\xEF\xBE\xE4\xBF\xE2";  // 团队语句库
inline constexpr char kTeamPath[] = "\xC2\xB7\xBE\xB6";                              // 路径
}  // namespace ini_key

}  // namespace mv
