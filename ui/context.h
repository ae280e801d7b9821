// What the windows of ui/ share: the program state, the bar they are placed against, each
// other, and the few app-level actions they may start (hotkey layer, quitting).
#pragma once

#include <windows.h>

#include <functional>

#include "core/program_state.h"

namespace mv {

class Form;
class ListWindow;
class PictureWindow;
class SettingsWindow;

struct UiContext {
  ProgramState* state = nullptr;
  Form* bar = nullptr;  // 窗口_启动
  ListWindow* list = nullptr;
  PictureWindow* pictures = nullptr;
  SettingsWindow* settings = nullptr;
  // The hotkey layer: F4 registered for the bar (returns the identifier, 0 when refused).
  std::function<int32_t()> register_hotkey;
  std::function<void(int32_t id)> unregister_hotkey;
  std::function<void()> shutdown;  // never returns
};

}  // namespace mv
