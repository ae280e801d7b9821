// The hover hook table: windows that want to know when the mouse enters and leaves them.
#pragma once

namespace mv {

void InitHoverHookTable();
void ClearHoverHookTable();

}  // namespace mv
