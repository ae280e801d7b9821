#include "ui/list_window.h"

namespace mv {

Form::Params ListWindow::CreationParams() {
  Params p;
  p.style = WS_POPUP | WS_BORDER;
  p.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  p.width = 400;
  p.height = 300;
  return p;
}

void ListWindow::Build() {}

void ListWindow::OnCreated() { LayoutPhraseList(); }

void ListWindow::RefreshPhraseList() {}

void ListWindow::LayoutPhraseList() {
  if (!ctx_->bar || !ctx_->bar->IsCreated()) return;
  Move(ctx_->bar->Left(), ctx_->bar->Top() - Height());
}

}  // namespace mv
