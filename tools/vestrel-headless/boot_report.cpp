/*
 * Turns the result table that a boot image left in work RAM high into lines of PASS, FAIL or SKIP.
 * BootReport first makes sure the table is there, then hands each item that ran to Judge, which
 * weighs the image's own status against what the host side knows: the frame count, the engine and
 * the user's files. A missing table ends the report with a single line, and an image that did not
 * finish adds one after the items.
 */
#include "tools/vestrel-headless/boot_report.h"

#include "tools/headless/boot_image.h"

#include <cstdarg>
#include <cstdio>

using namespace boot_image;

namespace {

// Indexed by item number, so the order must follow the item constants of boot_image. A name too
// few would still compile and leave a null pointer at the end.
constexpr const char* kItemNames[kItemCount] = {
    "vectors", "vblank",  "smpc-status", "smpc-pads", "smpc-setsmem", "slave-start", "minit",    "sinit",
    "scu-dma", "scu-dsp", "scu-timers",  "divu",      "dmac",         "backup-ram",  "sound",
    "unexpected",
};

// Text beyond 255 characters is cut off. BootReport formats Judge's detail a second time behind
// the item's name, so the whole line has to fit as well.
std::string Format(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Holds a reference to the machine's bus, so the machine must outlive it. Nothing is cached: each
// call reads the memory again.
class TableReader {
public:
    explicit TableReader(SaturnMachine& machine) : bus(*machine.bus) {}
    // The mask turns a CPU address into an offset within the 1 MB of work RAM high: 0x06000800
    // becomes 0x800.
    uint32_t Long(uint32_t address) const { return bus.ReadWorkRamHigh(address & 0xFFFFF, kSizeLong); }
    uint32_t Status(int item) const { return Long(kFirstEntry + kEntrySize * uint32_t(item)); }
    // An entry starts with its status long and the values follow, so value 1 lies 8 bytes into the
    // entry.
    uint32_t Value(int item, int n) const { return Long(kFirstEntry + kEntrySize * uint32_t(item) + 4 + 4 * uint32_t(n)); }

private:
    SystemBus& bus;
};

uint32_t BigEndianLong(const std::string& bytes) {
    uint32_t value = 0;
    // Missing bytes count as zero at the low end: the two bytes 12 34 give 0x12340000, and an
    // empty string gives 0. The uint8_t cast keeps bytes from 0x80 up from being sign-extended
    // over the others.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | (i < bytes.size() ? uint8_t(bytes[i]) : 0);
    return value;
}

struct Judgement {
    bool isPassed;
    std::string detail;
};

// The checks the runner adds to the image's own: the counts it can only know from the
// outside, and the files the image must leave as it found them.
Judgement Judge(int item, const TableReader& table, HeadlessSession& session, const BootReportContext& context) {
    // Further checks are only and-ed with this, so none of them can turn a failure the image
    // reported into a pass.
    const bool isPassed = table.Status(item) == kPassed;
    const bool isInterpreter = session.SelectedEngine() == HeadlessSession::Engine::Interpreter;
    switch (item) {
    case kVectors:
        return {isPassed, "TRAPA #0x20 through the vector table at 0x06000000"};
    case kVBlank: {
        // The first frame's V-Blank-In comes after its first block on the recompiler and not
        // at all on the interpreter; the last V-Blank-Out waits at the end of the run.
        const uint32_t in = table.Long(kVBlankInCount);
        const uint32_t out = table.Long(kVBlankOutCount);
        // For a run of 600 frames the recompiler must show 600 in and 599 out, the interpreter 599
        // of each. The match is exact, so a surplus interrupt fails the item just as a lost one
        // does.
        const uint32_t expectedIn = uint32_t(context.frames - (isInterpreter ? 1 : 0));
        const uint32_t expectedOut = uint32_t(context.frames - 1);
        return {isPassed && in == expectedIn && out == expectedOut,
                Format("%u V-Blank-In and %u V-Blank-Out interrupts in %d frames (expected %u and %u)", in, out,
                       context.frames, expectedIn, expectedOut)};
    }
    case kSmpcStatus: {
        const uint32_t area = table.Value(item, 0);
        const uint32_t smem = table.Value(item, 1);
        // Packed high byte first so that it compares directly with the long in the table; only the
        // file's first four bytes take part.
        const uint32_t file = BigEndianLong(context.smemBefore);
        return {isPassed && area == uint32_t(session.AreaCode()) && smem == file,
                Format("INTBACK gave area code %u (BASE.INI %d) and SMEM %08X (SMEM.BIN %08X)", area,
                       session.AreaCode(), smem, file)};
    }
    case kSmpcPads:
        return {isPassed, "INTBACK continued with the pad result, pad 1 released"};
    case kSmpcSetSmem: {
        const std::optional<std::string> after = session.ReadUserFile("SMEM.BIN");
        // A file that cannot be read back counts as not kept. The whole contents are compared,
        // length included.
        const bool isKept = after && *after == context.smemBefore;
        return {isPassed && isKept, isKept ? "SETSMEM rewrote SMEM.BIN, INTBACK read it back, and it was put back"
                                           : "SMEM.BIN was not left as it was found"};
    }
    case kSlaveStart:
        return {isPassed, Format("SSHON started the slave with R15 %08X", table.Value(item, 0))};
    case kMinit:
        return {isPassed, "a MINIT write interrupted the slave through its timer's input capture"};
    case kSinit:
        return {isPassed, "the slave's SINIT write interrupted the master"};
    case kScuDma:
        return {isPassed, Format("level 0 copied %u bytes and raised its end interrupt", table.Value(item, 0))};
    case kScuDsp:
        return {isPassed, Format("the DSP program stored %X and ended with its interrupt", table.Value(item, 0))};
    case kScuTimers:
        return {isPassed, Format("%u Timer 0 and %u Timer 1 interrupts", table.Value(item, 0), table.Value(item, 1))};
    case kDivisionUnit:
        // The table holds unsigned longs; the casts make 0xFFFFFFFE print as -2, the quotient of
        // -7 / 3 rounded toward zero.
        return {isPassed, Format("-7 / 3 gave %d remainder %d; a 64/32 overflow set OVF and interrupted",
                                 int32_t(table.Value(item, 0)), int32_t(table.Value(item, 1)))};
    case kDmac:
        return {isPassed, Format("channel 0 copied %u bytes and raised its end interrupt", table.Value(item, 0))};
    case kBackupRam:
        // Value 0 is the byte found and value 1 the byte written, so they are passed in reverse to
        // suit the sentence.
        return {isPassed, Format("byte %02X written over %02X, read back and put back", table.Value(item, 1),
                                 table.Value(item, 0))};
    case kSound:
        return {isPassed, Format("SNDON started the 68000 program: its voice keyed on, %u timer A interrupts, "
                                 "%u rounds of its loop",
                                 table.Value(item, 0), table.Value(item, 1))};
    case kUnexpected:
        return {isPassed, "no interrupt came that the image did not ask for"};
    default:
        return {false, "unknown item"};
    }
}

}  // namespace

// `hasFailed` is purely an output: it is set on both paths, whatever it held before.
std::vector<std::string> BootReport(HeadlessSession& session, const BootReportContext& context, bool& hasFailed) {
    std::vector<std::string> lines;
    const TableReader table(session.Machine());
    // Both must match before any entry is read, since with another item count the entries and
    // kItemNames would not line up.
    if (table.Long(kResults) != kMagic || table.Long(kItemCountAddress) != uint32_t(kItemCount)) {
        hasFailed = true;
        lines.push_back("FAIL boot: no result table of our boot image at 0x06000800");
        return lines;
    }
    const bool isDone = table.Long(kDoneAddress) == 1;
    const bool isInterpreter = session.SelectedEngine() == HeadlessSession::Engine::Interpreter;
    hasFailed = false;
    for (int item = 0; item < kItemCount; ++item) {
        const char* name = kItemNames[item];
        // Tested ahead of Judge, whose texts would otherwise describe values of an item that never
        // ran.
        if (table.Status(item) == kNotRun) {
            hasFailed = true;
            lines.push_back(Format("FAIL %s: not run in %d frames", name, context.frames));
            continue;
        }
        const Judgement judgement = Judge(item, table, session, context);
        // A skip leaves `hasFailed` alone. It applies only once the item has run without passing;
        // on the interpreter too, a pass is reported as PASS and an item not run as FAIL.
        if (!judgement.isPassed && item == kMinit && isInterpreter) {
            lines.push_back(Format("SKIP %s: the interpreter's slave takes no interrupts", name));
            continue;
        }
        if (!judgement.isPassed) hasFailed = true;
        lines.push_back(Format("%s %s: %s", judgement.isPassed ? "PASS" : "FAIL", name, judgement.detail.c_str()));
    }
    // Reported last so that the items which did run keep their own lines; even if they all passed,
    // the run as a whole fails.
    if (!isDone) {
        hasFailed = true;
        lines.push_back(Format("FAIL boot: the image did not finish in %d frames", context.frames));
    }
    return lines;
}
