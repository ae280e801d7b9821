// 窗口_列表: the numbered phrase list that pops up beside the bar.
#pragma once

#include "runtime/form/form.h"
#include "ui/context.h"

namespace mv {

class ListWindow : public Form {
 public:
  explicit ListWindow(UiContext* ctx) : ctx_(ctx) {}
  void RefreshPhraseList();
  void LayoutPhraseList();

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override;

 private:
  UiContext* ctx_;
};

}  // namespace mv
