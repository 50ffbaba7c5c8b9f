#pragma once

#include "machine/saturn_machine.h"
#include "platform/files.h"
#include "platform/headless_audio.h"
#include "platform/run_files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The whole machine without a window or a sound card, for the headless runner and the
// benchmarks. The image drive holds the disc given to SetDisc; without one it holds an empty
// image (a disc without tracks), unless the caller's own BASE.INI names a DISK1IMG. Its sound
// goes to the headless mixer, which mixes each frame's share of output after the frame
// (silence while nothing plays), and into a WAV file when one is open. Each run has a
// temporary folder of its own in TemporaryFolder(), named with its process id, removed at
// the end; one that a killed run left is removed by the next run of the same user. Unless
// VESTREL_WINDIR is set the run works in that folder: a Windows folder, and a current folder with a BASE.INI that
// names the user folder profiles\saturn (area code 1). With VESTREL_WINDIR set it uses that
// folder and the current folder as they are, as the emulator would.
class HeadlessSession {
public:
    enum class Engine { Recompiler, Interpreter };

    HeadlessSession() = default;
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // The raw disc image and its TOC file for the image drive, as BASE.INI's DISK1IMG and
    // DISK1TOC would name them; given before PowerOn.
    void SetDisc(const std::string& imagePath, const std::string& tocPath);

    // Adds to files those of the caller's folders that a run reads and writes: with
    // VESTREL_WINDIR set, the current folder's BASE.INI and the files of the user folder it
    // names, each found whatever the case of its name; without it none (the run's folders
    // are its own).
    static void AddCallersFiles(RunFiles& files);
    // Adds to files the disc images and TOC files the caller's BASE.INI names, which a run
    // without SetDisc plays (with VESTREL_WINDIR set; none without it).
    static void AddCallersDiscs(RunFiles& files);

    // Builds the folders and the machine and powers it on with the boot image as its BIOS.
    // False, with the reason in `error`, when the image is missing, empty or longer than the BIOS,
    // or the power-on fails. The machine runs with `switches`.
    bool PowerOn(const std::string& biosPath, Engine engine, std::string& error,
                 const SpeedSwitches& switches = {});

    // One frame on the session's engine, then its sound; false when the frame loop could not
    // run it.
    bool RunFrame();

    // The mixer's output of every later frame goes into a 22,050 Hz 16-bit stereo WAV file;
    // FinishWav completes it. False, with the reason in `error`, when it cannot be written.
    bool StartWav(const std::string& path, std::string& error);
    [[nodiscard]] bool FinishWav(std::string& error);
    HeadlessAudio& Audio() { return audio; }

    SaturnMachine& Machine() { return *machine; }
    bool HasMachine() const { return machine != nullptr; }
    Engine SelectedEngine() const { return engine; }
    // BASE.INI's area code, as the machine was given it.
    int AreaCode() const { return areaCode; }
    // A file of the user folder, read whole; nothing when it cannot be read.
    std::optional<std::string> ReadUserFile(const char* name) const;

    // The register lines of sh2-run: "master R0=... PC=... CYCLES=n", and the same for the
    // slave.
    std::string MasterRegisterLine() const;
    std::string SlaveRegisterLine() const;

private:
    bool PrepareFolders(std::string& error);

    HeadlessAudio audio;
    AudioSystem* previousAudio = nullptr;  // the back end in place before PowerOn
    uint64_t framesRun = 0;
    std::unique_ptr<SaturnMachine> machine;
    Engine engine = Engine::Recompiler;
    int areaCode = 1;
    std::string discImage, discToc;  // empty: none given
    std::unique_ptr<HeldTemporary> temporaryFolder;  // locked while the run lasts
    std::string temporaryRoot;      // the run's temporary folder
    bool isWindowsFolderOurs = false;  // VESTREL_WINDIR names a folder in temporaryRoot
    std::string previousFolder;     // the current folder to go back to
};
