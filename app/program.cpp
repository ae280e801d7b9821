/*
 * Owns the one program state and context, creates the four windows and wires them into the context
 * before the bar loads, then runs the message loop. ShutdownProgram releases the F4 registration
 * and destroys the created windows before EndProgram; ExitCleanup clears the stored paths and the
 * hover-hook table, as a registered exit routine and again after the loop returns.
 */
#include "app/program.h"

#include "app/bar_window.h"
#include "app/hotkey.h"
#include "runtime/form/form.h"
#include "ui/hover_hook.h"
#include "ui/list_window.h"
#include "ui/picture_window.h"
#include "ui/settings_window.h"

namespace mv {
namespace {

ProgramState g_state;
UiContext g_ctx;

// The windows live as long as the process; they are created on first use.
BarWindow* g_bar = nullptr;
ListWindow* g_list = nullptr;
PictureWindow* g_pictures = nullptr;
SettingsWindow* g_settings = nullptr;

}  // namespace

ProgramState& State() { return g_state; }
UiContext& Context() { return g_ctx; }

void ExitCleanup() {
  g_state.PictureIniPath.clear();
  g_state.SettingsIniPath.clear();
  g_state.PhraseDbPath.clear();
  g_state.PictureDir.clear();
  ClearHoverHookTable();
}

void ShutdownProgram() {
  UnregisterBarHotkey(g_state.HotkeyId);
  if (g_list->IsCreated()) g_list->Destroy();
  if (g_pictures->IsCreated()) g_pictures->Destroy();
  g_bar->Destroy();
  if (g_settings->IsCreated()) g_settings->Destroy();
  EndProgram(0);
}

int ProgramEntry() {
  if (!InitFormRuntime()) return 1;
  InitHoverHookTable();
  RegisterExitRoutine(&ExitCleanup);

  // The context is filled before g_bar->Load because the bar's start-up reads the state through
  // it.
  g_bar = new BarWindow(&g_ctx);
  g_list = new ListWindow(&g_ctx);
  g_pictures = new PictureWindow(&g_ctx);
  g_settings = new SettingsWindow(&g_ctx);
  g_ctx.state = &g_state;
  g_ctx.bar = g_bar;
  g_ctx.list = g_list;
  g_ctx.pictures = g_pictures;
  g_ctx.settings = g_settings;
  // Reads g_bar when called, so it needs the bar's window to exist.
  g_ctx.register_hotkey = [] { return RegisterBarHotkey(g_bar->hwnd(), 0, kF4); };
  g_ctx.unregister_hotkey = [](int32_t id) { UnregisterBarHotkey(id); };
  g_ctx.shutdown = [] { ShutdownProgram(); };

  g_bar->Load(nullptr, false);
  int code = RunMessageLoop();
  ExitCleanup();
  return code;
}

}  // namespace mv
