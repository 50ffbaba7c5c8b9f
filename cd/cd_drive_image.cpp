#include "cd/cd_drive_image.h"

#include <cstring>

CdDriveImage::~CdDriveImage() { Close(); }

bool CdDriveImage::Open(char) {
    Close();
    return true;
}

void CdDriveImage::Close() {
    std::lock_guard lock(audioLock);
    if (image) std::fclose(image);
    image = nullptr;
}

bool CdDriveImage::SetFiles(int imageSwitch, const std::string& tocFile,
                            const std::string& imageFile) {
    isImageSet = imageSwitch == 1;
    if (!isImageSet) return true;
    tocPath = tocFile;
    imagePath = imageFile;
    std::lock_guard lock(audioLock);
    if (image) std::fclose(image);
    image = std::fopen(imagePath.c_str(), "rb");
    return image != nullptr;
}

// A raw read gives the 2,352 bytes of the sector, a cooked one its 2,048 bytes of user data;
// a read that cannot get all of them, or an LBA before the disc's start, fails.
int CdDriveImage::ReadSectors(CdReadRequest& request, int raw) {
    const size_t size = raw ? kRawSectorSize : kCookedSectorSize;
    const int64_t position = int64_t(request.Lba) * kRawSectorSize + (raw ? 0 : 16);
    std::lock_guard lock(audioLock);
    if (!image || request.Lba < 0 || fseeko(image, off_t(position), SEEK_SET) != 0) return -1;
    const size_t count = std::fread(request.Data, 1, size, image);
    request.BytesRead = int32_t(count);
    return count == size ? 0 : -1;
}

void CdDriveImage::ReadToc(CdToc& toc, uint8_t leadOut[4]) {
    toc.clear();
    std::FILE* file = std::fopen(tocPath.c_str(), "rb");
    if (!file) return;
    std::vector<uint8_t> bytes(kMaxTocFileSize);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    const std::optional<CdTocFile> parsed = ParseTocFile(bytes);
    if (!parsed) return;
    toc = parsed->tracks;
    std::memcpy(leadOut, parsed->leadOut, 4);
    tocCopy = toc;
}
