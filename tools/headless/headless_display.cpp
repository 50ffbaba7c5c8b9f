/*
 * Connects the application's main loop to an emulated session: Run attaches this object as the
 * application's machine port, and both frame calls lead to Step. Step applies the script's keys,
 * runs one session frame, counts it and asks for the close at the wanted count. That count,
 * framesRun, also times the key script and decides which frames are drawn.
 */
#include "tools/headless/headless_display.h"

#include "machine/saturn_machine.h"

#include <algorithm>

HeadlessDisplay::HeadlessDisplay(HeadlessSession& session) : session(session) {
    previousInput = input::SetCurrentInputSystem(&keyboard);
}

HeadlessDisplay::~HeadlessDisplay() {
    // The session can outlive this object and its app member, so its pad source must not keep
    // pointing here; one set by others stays.
    if (session.HasMachine() && session.Machine().padSource == &app) session.Machine().padSource = nullptr;
    input::SetCurrentInputSystem(previousInput);
}

int HeadlessDisplay::RunMode() const { return session.SelectedEngine() == HeadlessSession::Engine::Recompiler ? 1 : 0; }
int HeadlessDisplay::RunFrame() { return Step(); }
int HeadlessDisplay::RunFrameInterpreted() { return Step(); }
VideoOutput& HeadlessDisplay::Picture() { return *session.Machine().video; }
bool HeadlessDisplay::IsSpriteFrameChanged() const { return session.Machine().isSpriteFrameChanged; }
bool HeadlessDisplay::LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string& error) {
    return session.Machine().LoadProgramFile(address, path, run, &error);
}

void HeadlessDisplay::ApplyKeys() {
    if (!script) return;
    // framesRun is still the count before this frame, so lines for frame 0 act on the first one.
    // Lines due together apply in order, the later winning for the same pad, and held keeps its
    // buttons until that pad's next line.
    while (nextLine < script->lines.size() && script->lines[nextLine].frame <= framesRun) {
        const KeyScriptLine& line = script->lines[nextLine++];
        held[line.pad - 1] = line.buttons;
    }
    // Both pads' keys are set afresh, so a key one pad releases stays down while the other
    // holds it (the two maps may share keys).
    std::fill(std::begin(keyboard.keys), std::end(keyboard.keys), 0);
    for (int pad = 0; pad < 2; ++pad) {
        const KeyboardPad* reader = pad == 0 ? app.pad1.get() : app.pad2.get();
        if (!reader) continue;
        for (int button = 0; button < KeyboardPad::kButtonCount; ++button)
            if (held[pad] & (1u << button)) keyboard.SetKey(reader->map[size_t(button)], true);
    }
}

int HeadlessDisplay::Step() {
    ApplyKeys();
    if (!session.RunFrame()) {
        hasFailed = true;
        return -1;
    }
    ++framesRun;
    if (afterFrame) afterFrame(framesRun);
    if (framesRun == framesWanted) Close();
    return 0;
}

DisplayApp::FrameUse HeadlessDisplay::UseOfFrame() const {
    switch (drawing) {
    case Drawing::kNone: return DisplayApp::FrameUse::kUnseen;
    case Drawing::kLastFrame:
        // With 10 frames wanted, frames 8, 9 and 10 are shown. Adding 2 on the left avoids the
        // unsigned wrap that framesWanted - 2 would have in runs shorter than two frames.
        return framesRun + 2 >= framesWanted ? DisplayApp::FrameUse::kShown : DisplayApp::FrameUse::kPrepared;
    default: return DisplayApp::FrameUse::kShown;
    }
}

void HeadlessDisplay::Close() {
    if (app.messages) app.messages->Post({window::kMessageClose, 0, 0});
}

bool HeadlessDisplay::Run(uint64_t frames, const KeyScript& keys, std::string& error) {
    script = &keys;
    framesWanted = frames;
    session.Machine().padSource = &app;
    app.Attach(*this);
    // Always in the window and as fast as it goes.
    app.startFullscreen = false;
    app.throttle = false;
    app.frameUse = [this] { return UseOfFrame(); };
    if (app.CreateMainWindow(&screen, new gfx::GraphicsSystem({gfx::HeadlessAdapter()})) != 0) {
        error = "the window and its device could not be made";
        return false;
    }
    // Step compares the counts only after a frame has run, when framesRun is at least 1, so it
    // would never match 0.
    if (frames == 0) Close();
    app.MainLoop();
    if (hasFailed) {
        error = "the frame loop stopped";
        return false;
    }
    return true;
}
