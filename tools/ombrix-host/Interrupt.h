// Ctrl-C and SIGTERM end a render or run between blocks, so that unfinished output files are
// removed instead of left behind.
#pragma once

namespace host {

void CatchInterrupts();
bool Interrupted();
// Throws Failure with StatusInterrupted when a signal came.
void StopIfInterrupted();

} // namespace host
