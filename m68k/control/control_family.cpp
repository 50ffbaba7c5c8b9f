/*
 * Fills the given registry with the control family's handlers by passing it to each group's own
 * registration function in turn.
 */
#include "m68k/control/control_family.h"

namespace M68kCore {

void RegisterControlHandlers(M68kHandlerRegistry& registry) {
    RegisterBranchHandlers(registry);
    RegisterJumpHandlers(registry);
    RegisterCompareHandlers(registry);
    RegisterLogicHandlers(registry);
    RegisterBitHandlers(registry);
    RegisterShiftHandlers(registry);
    RegisterStatusHandlers(registry);
}

}  // namespace M68kCore
