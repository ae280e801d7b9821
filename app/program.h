// Program entry, the one program state and the shutdown sequence.
#pragma once

#include "core/program_state.h"
#include "ui/context.h"

namespace mv {

ProgramState& State();
UiContext& Context();

int ProgramEntry();
[[noreturn]] void ShutdownProgram();
void ExitCleanup();

}  // namespace mv
