/*
 * Serves a CD-ROM drive through one file descriptor on its Linux device node. User data comes in
 * through pread, the TOC, audio and status requests go out as cdrom ioctls, and raw commands
 * travel through SG_IO. Open has to succeed before the other requests; once closed the descriptor
 * is -1, which the kernel refuses. Failures come back as plain false, without the errno behind
 * them.
 */
#include "platform/cd_device.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kSenseBytes = 32;

class LinuxCdDevice : public CdDevice {
public:
    ~LinuxCdDevice() override { Close(); }

    // Closes any earlier node first, so opening again on the same object does not leak its
    // descriptor.
    bool Open(const std::string& path) override {
        Close();
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        // A drive answers its capability request; other devices refuse it.
        if (::ioctl(fd, CDROM_GET_CAPABILITY, 0) < 0) {
            // Puts fd back to -1, so IsOpen stays false after a node that opened but is no CD-ROM
            // drive.
            Close();
            return false;
        }
        return true;
    }

    void Close() override {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    bool IsOpen() const override { return fd >= 0; }

    // Loops because pread may return fewer bytes than asked: if 2048 of 4096 arrive, the next call
    // asks for 2048 more at offset + 2048.
    bool Read(uint64_t offset, uint8_t* data, size_t bytes) override {
        size_t done = 0;
        while (done < bytes) {
            const ssize_t count = ::pread(fd, data + done, bytes - done, off_t(offset + done));
            if (count < 0 && errno == EINTR) continue;
            // Zero means the end of the data; without this test a read past the end would loop for
            // ever.
            if (count <= 0) return false;
            done += size_t(count);
        }
        return true;
    }

    bool ReadTocHeader(uint8_t& firstTrack, uint8_t& lastTrack) override {
        cdrom_tochdr header{};
        if (::ioctl(fd, CDROMREADTOCHDR, &header) < 0) return false;
        firstTrack = header.cdth_trk0;
        lastTrack = header.cdth_trk1;
        return true;
    }

    bool ReadTocEntry(uint8_t track, CdDeviceTocEntry& entry) override {
        cdrom_tocentry request{};
        request.cdte_track = track;
        // Selects the MSF form of the address union, the member read below.
        request.cdte_format = CDROM_MSF;
        if (::ioctl(fd, CDROMREADTOCENTRY, &request) < 0) return false;
        entry.track = track;
        entry.adr = request.cdte_adr;
        entry.control = request.cdte_ctrl;
        entry.address = {request.cdte_addr.msf.minute, request.cdte_addr.msf.second,
                         request.cdte_addr.msf.frame};
        return true;
    }

    bool PlayAudio(CdMsf start, CdMsf end) override {
        cdrom_msf range{};
        range.cdmsf_min0 = start.minute;
        range.cdmsf_sec0 = start.second;
        range.cdmsf_frame0 = start.frame;
        range.cdmsf_min1 = end.minute;
        range.cdmsf_sec1 = end.second;
        range.cdmsf_frame1 = end.frame;
        return ::ioctl(fd, CDROMPLAYMSF, &range) == 0;
    }

    bool StopAudio() override { return ::ioctl(fd, CDROMSTOP, 0) == 0; }

    bool IsDiscReady() override { return fd >= 0 && ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK; }

    bool IsAudioPlaying() override {
        cdrom_subchnl channel{};
        channel.cdsc_format = CDROM_MSF;
        if (::ioctl(fd, CDROMSUBCHNL, &channel) < 0) return false;
        return channel.cdsc_audiostatus == CDROM_AUDIO_PLAY || channel.cdsc_audiostatus == CDROM_AUDIO_PAUSED;
    }

    bool ScsiCommand(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length,
                     uint32_t timeoutMilliseconds, uint32_t& transferred) override {
        // Set before the early returns, so the caller finds a defined count on every failure.
        transferred = 0;
        uint8_t command[16] = {};
        uint8_t sense[kSenseBytes] = {};
        if (cdbLength == 0 || cdbLength > sizeof command) return false;
        for (uint8_t i = 0; i < cdbLength; ++i) command[i] = cdb[i];
        sg_io_hdr_t request{};
        request.interface_id = 'S';
        request.cmdp = command;
        request.cmd_len = cdbLength;
        // A command without data must declare no data phase.
        request.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        request.dxferp = data;
        request.dxfer_len = length;
        request.sbp = sense;
        request.mx_sb_len = kSenseBytes;
        request.timeout = timeoutMilliseconds;
        if (::ioctl(fd, SG_IO, &request) < 0) return false;
        // The residue is what did not arrive: length 2048 with a residue of 48 gives 2000. A
        // negative or oversized residue counts as nothing transferred, since the subtraction would
        // otherwise wrap.
        transferred = request.resid >= 0 && uint32_t(request.resid) <= length ? length - uint32_t(request.resid) : 0;
        // The ioctl succeeding only means the request was carried out; whether the drive accepted
        // the command is in info.
        return (request.info & SG_INFO_OK_MASK) == SG_INFO_OK;
    }

    bool ScsiAddress(uint8_t& adapter, uint8_t& target, uint8_t& lun) override {
        // dev_id holds the target, LUN, channel and host number a byte each from the low end.
        struct {
            int32_t devId;
            int32_t hostUniqueId;
        } address{};
        if (::ioctl(fd, SCSI_IOCTL_GET_IDLUN, &address) < 0) return false;
        // For example 0x02000103 gives target 3, LUN 1 and adapter 2; the channel in bits 16 to 23
        // is not passed on.
        target = uint8_t(address.devId);
        lun = uint8_t(address.devId >> 8);
        adapter = uint8_t(address.devId >> 24);
        return true;
    }

private:
    int fd = -1;
};

}  // namespace

std::unique_ptr<CdDevice> MakeLinuxCdDevice() { return std::make_unique<LinuxCdDevice>(); }
