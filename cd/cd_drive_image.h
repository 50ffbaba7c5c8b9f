#pragma once

#include "cd/cd_drive.h"
#include "cd/toc_file.h"
#include "platform/audio_mixer.h"
#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The drive of a raw disc image: sector n of the disc (LBA n, FAD n + 150) is bytes
// n * 2,352 onward of the image file, its user data bytes 16-2,063 of that. Cooked reads of
// the longer sizes give the last bytes of the raw sector, as a drive's READ CD does. The TOC
// comes from its own file.
//
// CD audio plays from the image's sectors through a buffer of the sound device: 64 sectors of
// 44.1 kHz 16-bit stereo in two halves. While one half plays, the feeder thread loads the
// next sectors of the range into the other, woken by the buffer's notification as playback
// enters either half. Without a sound device CD audio stays silent.
class CdDriveImage : public CdDrive {
public:
    static constexpr int32_t kSectorsPerHalf = 32;
    static constexpr uint32_t kHalfBytes = uint32_t(kSectorsPerHalf) * kRawSectorSize;
    static constexpr uint32_t kBufferBytes = 2 * kHalfBytes;
    static constexpr uint32_t kBufferFlags = 0x18188;
    static constexpr uint32_t kBufferFlagsWithPan = 0x181C8;

    ~CdDriveImage() override;

    // Starts the feeder thread; false when it cannot be started.
    bool Open(char driveLetter) override;
    void Close() override;
    int ReadSectors(CdReadRequest& request, int raw) override;
    void SetSectorMode(int mode) override;
    void ReadToc(CdToc& toc, uint8_t leadOut[4]) override;
    void PlayTracks(int first, int end) override;
    void PlayRange(uint32_t startFad, uint32_t endFad) override;
    void StopAudio() override;
    bool IsMediaPresent() override { return isImageSet; }
    // True while the audio buffer exists.
    bool IsAudioPlaying() override;
    // Until the feeder has loaded the half that does not play, the play has ended or the
    // feeder has stopped.
    void WaitForAudioLoads() override;

    // With switch 1 keeps both paths, checks the TOC file and opens the image: false, with the
    // reason in `error` when given, when the image cannot be opened or a TOC file is named
    // that is there and is no TOC (ReadTocFile; a missing or empty one gives a disc without
    // tracks). Any other switch only keeps the flag.
    bool SetFiles(int imageSwitch, const std::string& tocFile, const std::string& imageFile,
                  std::string* error = nullptr);
    // The device CD audio plays on (not owned), or none; an audio buffer in place goes.
    void SetSoundDevice(AudioDevice* device);

    // How many wakes the feeder acted on since the last play began: tests wait on it.
    int32_t AudioLoads();

private:
    int AudioThreadMain();
    void RefillAudio();
    void StopFeeder();
    void PlayLbas(int32_t startLba, int32_t endLba);
    // Loads sectors from nextLba into the half at `offset`, the rest of the half silent.
    void LoadHalf(uint32_t offset, int32_t sectors);
    void ReleaseBufferLocked();
    // With the audio lock held: whether playback has entered the half the feeder loads next.
    bool IsLoadDueLocked();

    std::FILE* image = nullptr;
    bool isImageSet = false;
    std::string tocPath, imagePath;
    AudioDevice* soundDevice = nullptr;
    AudioBuffer* audioBuffer = nullptr;
    int32_t startLba = 0, endLba = 0, nextLba = 0;
    bool isSecondHalfNext = false;
    // The range's last sectors are loaded: the next notification silences the other half and
    // the one after it ends the play.
    bool isDraining = false;
    int32_t audioLoads = 0;
    uint32_t leadOutFad = 0;
    int32_t sectorSize = kCookedSectorSize;
    CdToc tocCopy;
    Event audioEvent;
    Thread audioThread;
    bool hasFeeder = false;
    std::atomic<bool> audioRun{false};
    // Guards the audio buffer, the range, the sector size and the image file: each read
    // positions the file itself.
    std::mutex audioLock;
    // Told under the audio lock whenever a load is made, the buffer goes or the feeder stops.
    std::condition_variable audioLoaded;
};
