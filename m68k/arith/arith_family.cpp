#include "m68k/opcode_table.h"

namespace M68kCore {

// Installs the handlers of the arith family's forms; a form not added here runs the stand-in
// (see m68k/README.md).
void RegisterArithHandlers(M68kHandlerRegistry&) {}

}  // namespace M68kCore
