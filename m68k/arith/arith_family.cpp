#include "m68k/arith/arith_handlers.h"

namespace M68kCore {

// Installs the handlers of the arith family's forms; a form not added here runs the stand-in
// (see m68k/README.md).
void RegisterArithHandlers(M68kHandlerRegistry& registry) {
    RegisterAddSubtractHandlers(registry);
    RegisterQuickHandlers(registry);
    RegisterAddressArithHandlers(registry);
    RegisterExtendNegateHandlers(registry);
    RegisterMultiplyDivideHandlers(registry);
    RegisterDecimalHandlers(registry);
}

}  // namespace M68kCore
