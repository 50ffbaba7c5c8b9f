// Every test executable runs SDL on its dummy video and audio drivers unless the caller
// chose others: tests never open the user's screen or sound card. Children started by a
// test inherit the choice.
#include <cstdlib>

namespace {

const bool gDriversChosen = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

}  // namespace
