#pragma once

#include "tools/headless/headless_session.h"

#include <string>
#include <vector>

// What the runner knew before the frames ran, for the items it judges against the files.
struct BootReportContext {
    int frames = 0;
    std::string smemBefore;  // SMEM.BIN right after power-on
};

// The report of our boot image's result table: one line per item, "PASS name: ...",
// "FAIL name: ..." or, for an item the engine cannot do, "SKIP name: ...". `hasFailed` is
// set when any line is a FAIL (a missing table is one).
std::vector<std::string> BootReport(HeadlessSession& session, const BootReportContext& context, bool& hasFailed);
