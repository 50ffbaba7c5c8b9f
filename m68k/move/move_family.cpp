#include "m68k/move/move_handlers.h"

namespace M68kCore {

// Installs the handlers of the move family's forms; a form not added here runs the stand-in
// (see m68k/README.md).
void RegisterMoveHandlers(M68kHandlerRegistry& registry) {
    RegisterMoves(registry);
    RegisterAddressMoves(registry);
    RegisterAddressLoads(registry);
    RegisterRegisterOperations(registry);
    RegisterClears(registry);
    RegisterMultipleMoves(registry);
    RegisterPeripheralMoves(registry);
    RegisterStackFrames(registry);
}

}  // namespace M68kCore
