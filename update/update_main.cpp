// The updater: started by the loader in the loader's folder once an update archive has been
// downloaded and verified; waits for the loader to end, unpacks the archive over the folder
// and starts the loader again. The loader's version on the command line is not read.

#include "platform/clock.h"
#include "platform/detached_program.h"
#include "platform/file_names.h"
#include "platform/instance_lock.h"
#include "update/updater.h"

#include <iostream>

int main() {
    UpdaterServices services;
    services.findLoader = [] { return NamedLock::Holder(LoaderPresenceName); };
    services.sleep = SleepMilliseconds;
    // The loader beside the updater's own program file, never one found by a search.
    services.startLoader = [] { StartDetachedProgram(JoinPath(OwnProgramFolder(), "loader"), {}, {}); };
    services.console = &std::cout;
    int exitCode = RunUpdater(services);
    if (exitCode != 0) std::cerr << "update: cannot write out.log.txt\n";
    std::cout.flush();
    return exitCode;
}
