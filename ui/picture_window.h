// 窗口_图片: the panel of nine picture slots.
#pragma once

#include "runtime/form/form.h"
#include "ui/context.h"

namespace mv {

class PictureWindow : public Form {
 public:
  explicit PictureWindow(UiContext* ctx) : ctx_(ctx) {}
  void PlacePicturePanel();

 protected:
  Params CreationParams() override;
  void OnCreated() override;

 private:
  UiContext* ctx_;
};

}  // namespace mv
