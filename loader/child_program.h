#pragma once

#include "platform/detached_program.h"

#include <string>
#include <vector>

// Runs one of the loader's child programs (the emulator or a tool) in folder and waits for it,
// every name passed as its bytes. Empty when it started and ended with exit code 0; else the
// text a box shows: the program, how it ended and the end of what it said on its error output.
std::string RunChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, const WaitingHooks& hooks);
