#pragma once

#include "cd/cd_drive.h"
#include "cd/toc_file.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The drive of a raw disc image: sector n of the disc (LBA n, FAD n + 150) is bytes
// n * 2,352 onward of the image file, its user data bytes 16-2,063 of that. The TOC comes
// from its own file. CD audio needs a sound device, which this drive is not given, so it
// stays silent.
class CdDriveImage : public CdDrive {
public:
    ~CdDriveImage() override;

    bool Open(char driveLetter) override;
    void Close() override;
    int ReadSectors(CdReadRequest& request, int raw) override;
    void SetSectorMode(int) override {}
    void ReadToc(CdToc& toc, uint8_t leadOut[4]) override;
    void PlayTracks(int, int) override {}
    void PlayRange(uint32_t, uint32_t) override {}
    void StopAudio() override {}
    bool IsMediaPresent() override { return isImageSet; }
    bool IsAudioPlaying() override { return false; }

    // With switch 1 keeps both paths and opens the image: false when it cannot be opened.
    // Any other switch only keeps the flag.
    bool SetFiles(int imageSwitch, const std::string& tocFile, const std::string& imageFile);

private:
    std::FILE* image = nullptr;
    bool isImageSet = false;
    std::string tocPath, imagePath;
    CdToc tocCopy;
    // Guards the image file: each read positions the file itself.
    std::mutex audioLock;
};
