// 窗口_设置: phrases and options.
#pragma once

#include "runtime/form/form.h"
#include "ui/context.h"

namespace mv {

class SettingsWindow : public Form {
 public:
  explicit SettingsWindow(UiContext* ctx) : ctx_(ctx) {}
  // Opened from the list's 修改 (not modal) on this phrase (1-based).
  void OpenOnPhrase(int phrase);

 protected:
  Params CreationParams() override;

 private:
  UiContext* ctx_;
};

}  // namespace mv
