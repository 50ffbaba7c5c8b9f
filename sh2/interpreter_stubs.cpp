#include "sh2/interpreter_handlers.h"

// Placeholders until the processor object exists; the interpreter replaces them.
namespace sh2_handler {
#define SH2_STUB_HANDLER(name) void name(Sh2Processor*) {}
SH2_HANDLER_NAMES(SH2_STUB_HANDLER)
#undef SH2_STUB_HANDLER
}  // namespace sh2_handler
