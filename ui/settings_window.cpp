#include "ui/settings_window.h"

#include "runtime/form/wide.h"

namespace mv {

Form::Params SettingsWindow::CreationParams() {
  Params p;
  p.title = G("设置");
  p.width = 600;
  p.height = 480;
  p.center = true;
  return p;
}

void SettingsWindow::OpenOnPhrase(int /*phrase*/) { Load(nullptr, false); }

}  // namespace mv
