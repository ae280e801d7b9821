#include "ui/picture_window.h"

namespace mv {

Form::Params PictureWindow::CreationParams() {
  Params p;
  p.style = WS_POPUP | WS_BORDER;
  p.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  p.width = 300;
  p.height = 300;
  return p;
}

void PictureWindow::OnCreated() { PlacePicturePanel(); }

void PictureWindow::PlacePicturePanel() {
  if (!ctx_->bar || !ctx_->bar->IsCreated()) return;
  Move(ctx_->bar->Left(), ctx_->bar->Top() - Height());
}

}  // namespace mv
