#include "cd/cd_drive_image.h"

#include "platform/files.h"

#include <algorithm>
#include <cstring>

namespace {

// The LBA of a FAD as the image counts its sectors.
int32_t LbaOfFad(uint32_t fad) { return int32_t(fad) - 150; }

}  // namespace

CdDriveImage::~CdDriveImage() { Close(); }

bool CdDriveImage::Open(char) {
    Close();
    audioRun = true;
    if (!audioThread.Start([this] { return AudioThreadMain(); })) {
        audioRun = false;
        return false;
    }
    hasFeeder = true;
    return true;
}

void CdDriveImage::Close() {
    {
        std::lock_guard lock(audioLock);
        if (image) std::fclose(image);
        image = nullptr;
        ReleaseBufferLocked();
    }
    StopFeeder();
}

void CdDriveImage::StopFeeder() {
    if (!hasFeeder) return;
    {
        std::lock_guard lock(audioLock);
        audioRun = false;
    }
    audioLoaded.notify_all();
    audioEvent.Set();
    audioThread.Join();
    hasFeeder = false;
}

bool CdDriveImage::SetFiles(int imageSwitch, const std::string& tocFile,
                            const std::string& imageFile, std::string* error) {
    isImageSet = imageSwitch == 1;
    if (!isImageSet) return true;
    tocPath = tocFile;
    imagePath = imageFile;
    std::string reason;
    std::optional<CdTocFile> toc;
    // A TOC named and not read would run the disc without its tracks, and without a word.
    const bool isTocUsable = tocPath.empty() || ReadTocFile(tocPath, toc, reason);
    std::lock_guard lock(audioLock);
    if (image) std::fclose(image);
    // Only a regular file can be an image: a folder gives no sector, a named pipe would hold
    // the open until a writer came, and a device such as /dev/zero is no disc.
    image = isTocUsable ? OpenRegularFileForReading(imagePath, reason) : nullptr;
    if (!image && error) *error = reason;
    return image != nullptr;
}

void CdDriveImage::SetSoundDevice(AudioDevice* device) {
    std::lock_guard lock(audioLock);
    ReleaseBufferLocked();
    soundDevice = device;
}

// A raw read gives the 2,352 bytes of the sector, a cooked one the sector of the mode's size
// (its 2,048 bytes of user data, or the last bytes of the raw sector); a read that cannot get
// all of them, or an LBA before the disc's start, fails.
int CdDriveImage::ReadSectors(CdReadRequest& request, int raw) {
    std::lock_guard lock(audioLock);
    const int32_t cooked = sectorSize;
    const size_t size = size_t(raw ? kRawSectorSize : cooked);
    const int64_t position = int64_t(request.Lba) * kRawSectorSize + (raw ? 0 : RawOffsetOfSectorSize(cooked));
    if (!image || request.Lba < 0 || fseeko(image, off_t(position), SEEK_SET) != 0) return -1;
    const size_t count = std::fread(request.Data, 1, size, image);
    request.BytesRead = int32_t(count);
    return count == size ? 0 : -1;
}

void CdDriveImage::SetSectorMode(int mode) {
    std::lock_guard lock(audioLock);
    SetSectorSizeOfMode(mode, sectorSize);
}

void CdDriveImage::ReadToc(CdToc& toc, uint8_t leadOut[4]) {
    toc.clear();
    std::string error;
    std::optional<CdTocFile> parsed;
    // A file that cannot be read or is no TOC gives a disc without tracks, as a missing one.
    if (!ReadTocFile(tocPath, parsed, error) || !parsed) return;
    toc = parsed->tracks;
    std::memcpy(leadOut, parsed->leadOut, 4);
    std::lock_guard lock(audioLock);
    leadOutFad = uint32_t(parsed->leadOut[1]) << 16 | uint32_t(parsed->leadOut[2]) << 8 | parsed->leadOut[3];
    tocCopy = toc;
}

// --- CD audio ----------------------------------------------------------------------------

void CdDriveImage::PlayTracks(int first, int end) {
    uint32_t startFad = 0, endFad = 0;
    {
        std::lock_guard lock(audioLock);
        const int count = int(tocCopy.size());
        if (first < 1 || first > count) {
            ReleaseBufferLocked();
            return;
        }
        startFad = tocCopy[size_t(first) - 1].Fad();
        endFad = end == 0 || end > count ? leadOutFad : tocCopy[size_t(end) - 1].Fad();
    }
    PlayLbas(LbaOfFad(startFad), LbaOfFad(endFad));
}

void CdDriveImage::PlayRange(uint32_t startFad, uint32_t endFad) {
    uint32_t end = endFad;
    if (end == 0) {
        std::lock_guard lock(audioLock);
        end = leadOutFad;
    }
    PlayLbas(LbaOfFad(startFad), LbaOfFad(end));
}

// An empty or backward range plays nothing.
void CdDriveImage::PlayLbas(int32_t start, int32_t end) {
    std::lock_guard lock(audioLock);
    ReleaseBufferLocked();
    if (!soundDevice || start < 0 || end <= start) return;
    const AudioFormat format = PcmFormat(2, 44100);
    AudioBufferDescription description{kBufferFlags, kBufferBytes, &format};
    if (soundDevice->CreateSoundBuffer(description, &audioBuffer) != kAudioOk) {
        description.flags = kBufferFlagsWithPan;
        if (soundDevice->CreateSoundBuffer(description, &audioBuffer) != kAudioOk) {
            audioBuffer = nullptr;
            return;
        }
    }
    startLba = start;
    endLba = end;
    nextLba = start;
    isDraining = false;
    audioLoads = 0;
    LoadHalf(0, std::min(kSectorsPerHalf, endLba - nextLba));
    const AudioNotification notifications[] = {{0, &audioEvent}, {kHalfBytes, &audioEvent}};
    if (audioBuffer->SetNotificationPositions(2, notifications) != kAudioOk) {
        ReleaseBufferLocked();
        return;
    }
    isSecondHalfNext = true;
    audioBuffer->SetCurrentPosition(0);
    audioBuffer->Play(kAudioPlayLooping);
    // Playback enters the first half now; the mixer notifies offset 0 only when the cursor
    // comes round to it, so the feeder is woken here to load the second half.
    audioEvent.Set();
}

void CdDriveImage::LoadHalf(uint32_t offset, int32_t sectors) {
    AudioLock locked;
    if (audioBuffer->Lock(offset, kHalfBytes, &locked, 0) != kAudioOk) return;
    auto* bytes = static_cast<uint8_t*>(locked.first);
    size_t loaded = 0;
    if (image && sectors > 0 && fseeko(image, off_t(int64_t(nextLba) * kRawSectorSize), SEEK_SET) == 0)
        loaded = std::fread(bytes, 1, size_t(sectors) * kRawSectorSize, image);
    std::memset(bytes + loaded, 0, locked.firstBytes - loaded);
    audioBuffer->Unlock(locked);
    nextLba += std::max(sectors, 0);
}

void CdDriveImage::StopAudio() {
    std::lock_guard lock(audioLock);
    ReleaseBufferLocked();
}

void CdDriveImage::ReleaseBufferLocked() {
    if (!audioBuffer) return;
    audioBuffer->Stop();
    audioBuffer->Release();
    audioBuffer = nullptr;
    audioLoaded.notify_all();
}

bool CdDriveImage::IsAudioPlaying() {
    std::lock_guard lock(audioLock);
    return audioBuffer != nullptr;
}

int32_t CdDriveImage::AudioLoads() {
    std::lock_guard lock(audioLock);
    return audioLoads;
}

int CdDriveImage::AudioThreadMain() {
    while (audioRun) {
        audioEvent.Wait(-1);
        RefillAudio();
    }
    return 0;
}

// Each notification loads the half that does not play. Once the range is loaded, the half
// after its last sectors is made silent, and the play ends as playback leaves the last
// sectors' half.
void CdDriveImage::RefillAudio() {
    if (!audioRun) return;
    std::lock_guard lock(audioLock);
    if (!audioBuffer) return;
    // A wake that finds the other half already loaded (two wakes for one notification) loads
    // nothing.
    if (!IsLoadDueLocked()) return;
    const uint32_t offset = isSecondHalfNext ? kHalfBytes : 0;
    ++audioLoads;
    if (nextLba >= endLba) {
        if (isDraining) {
            ReleaseBufferLocked();
            return;
        }
        isDraining = true;
        LoadHalf(offset, 0);
    } else {
        LoadHalf(offset, std::min(kSectorsPerHalf, endLba - nextLba));
    }
    isSecondHalfNext = !isSecondHalfNext;
    audioLoaded.notify_all();
}

bool CdDriveImage::IsLoadDueLocked() {
    uint32_t cursor = 0;
    audioBuffer->GetCurrentPosition(&cursor, nullptr);
    return (cursor < kHalfBytes) == isSecondHalfNext;
}

void CdDriveImage::WaitForAudioLoads() {
    std::unique_lock lock(audioLock);
    audioLoaded.wait(lock, [this] { return !audioRun || !audioBuffer || !IsLoadDueLocked(); });
}
