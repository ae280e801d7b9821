#include "ui/hover_hook.h"

namespace mv {

void InitHoverHookTable() {}
void ClearHoverHookTable() {}

}  // namespace mv
