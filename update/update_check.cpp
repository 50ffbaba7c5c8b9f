#include "update/update_check.h"

#include "platform/file_names.h"
#include "update/path_parts.h"
#include "update/signature.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>
#include <fstream>

namespace {

constexpr const char* kNoConnection = "Faild to connect with remote server :-(";
constexpr const char* kUpToDate = "File is up to date :-)";
constexpr const char* kQuestion = "There is newer version. Do you want to update?";
constexpr const char* kQuestionCaption = "Warning";
constexpr const char* kDownloadFailed = "Error while downloading update :-(";
constexpr const char* kReady = "Update Downloaded, wait while updating. Click OK to update.";

// The first two lines of the saved version file without their line ends; a missing line
// reads as empty.
std::pair<std::string, std::string> ReadVersionFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string lines[2];
    for (std::string& line : lines) {
        std::getline(file, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return {lines[0], lines[1]};
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Downloads into path + ".part" and gives it its name only when the whole body arrived.
[[nodiscard]] bool DownloadInPlace(const std::string& url, const std::string& path, const DownloadLimits& limits) {
    std::string part = path + ".part";
    if (!DownloadFile(url, part, limits)) return false;
    if (std::rename(part.c_str(), path.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

// The archive and its signature under their ".part" names, the signature verified with its
// trusted comment naming the version offered (so an older signed archive cannot be offered
// again as a newer version), then both renamed; false with both ".part" files gone when any
// step fails.
bool FetchVerifiedArchive(const UpdateCheckSettings& settings, const std::string& archiveUrl,
                          const std::string& archivePath, const std::string& version) {
    std::string signaturePath = archivePath + std::string(SignatureSuffix);
    std::string archivePart = archivePath + ".part", signaturePart = signaturePath + ".part";
    std::string trustedComment;
    bool isVerified = DownloadFile(archiveUrl, archivePart, settings.archiveLimits) &&
                      DownloadFile(archiveUrl + std::string(SignatureSuffix), signaturePart,
                                   settings.signatureLimits) &&
                      VerifySignature(archivePart, ReadSmallFile(signaturePart), settings.publicKey,
                                      &trustedComment) &&
                      TrustedCommentNamesVersion(trustedComment, version) &&
                      std::rename(signaturePart.c_str(), signaturePath.c_str()) == 0 &&
                      std::rename(archivePart.c_str(), archivePath.c_str()) == 0;
    std::remove(archivePart.c_str());
    std::remove(signaturePart.c_str());
    return isVerified;
}

struct VersionPart {
    uint32_t number = 0;
    std::string letters;  // lower case
};

// The parts of a version, or nothing when the text is not one.
std::optional<std::vector<VersionPart>> ParseVersion(std::string_view text) {
    std::vector<VersionPart> parts;
    for (;;) {
        size_t end = text.find('.');
        std::string_view part = text.substr(0, end);
        size_t digits = 0;
        while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits]))) ++digits;
        if (digits == 0 || digits > 9) return std::nullopt;
        VersionPart parsed;
        for (size_t i = 0; i < digits; ++i) parsed.number = parsed.number * 10 + uint32_t(part[i] - '0');
        for (char c : part.substr(digits)) {
            if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
            parsed.letters += char(std::tolower(static_cast<unsigned char>(c)));
        }
        parts.push_back(parsed);
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

bool IsNewerVersion(std::string_view offered, std::string_view running) {
    std::optional<std::vector<VersionPart>> later = ParseVersion(offered), current = ParseVersion(running);
    if (!later || !current) return false;
    for (size_t i = 0; i < later->size() && i < current->size(); ++i) {
        const VersionPart &a = (*later)[i], &b = (*current)[i];
        if (a.number != b.number) return a.number > b.number;
        if (a.letters != b.letters) return a.letters > b.letters;
    }
    return later->size() > current->size();
}

bool TrustedCommentNamesVersion(std::string_view comment, std::string_view version) {
    const std::string field = "version:" + std::string(version);
    while (true) {
        size_t end = comment.find('\t');
        if (comment.substr(0, end) == field) return true;
        if (end == std::string_view::npos) return false;
        comment.remove_prefix(end + 1);
    }
}

bool IsSafeArchivePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    for (char c : path) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || c == ':') return false;
    }
    return !HasParentPart(path);
}

UpdateCheckOutcome CheckForUpdate(const UpdateCheckSettings& settings, UpdateCheckHost& host) {
    std::string versionPath = JoinPath(settings.emulatorFolder, VersionFileName);
    host.SetWindowEnabled(false);
    bool isFetched = DownloadInPlace(settings.homePageAddress + std::string(VersionFileName), versionPath,
                                     settings.versionLimits);
    host.SetWindowEnabled(true);
    if (!isFetched) {
        host.ShowMessage(kNoConnection);
        return UpdateCheckOutcome::NoConnection;
    }

    auto [newestVersion, archiveLine] = ReadVersionFile(versionPath);
    if (!IsNewerVersion(newestVersion, settings.loaderVersion)) {
        host.ShowMessage(kUpToDate);
        return UpdateCheckOutcome::UpToDate;
    }
    if (!host.AskOkCancel(kQuestion, kQuestionCaption)) return UpdateCheckOutcome::Cancelled;

    // Without a usable key no update can be trusted, so none is fetched; the archive's path
    // comes from the server and may only name a file below its base address.
    if (!IsPublicKey(settings.publicKey) || !IsSafeArchivePath(archiveLine)) {
        host.ShowMessage(kDownloadFailed);
        return UpdateCheckOutcome::Failed;
    }

    host.SetWindowEnabled(false);
    bool isVerified = FetchVerifiedArchive(settings, settings.homePageAddress + archiveLine,
                                           JoinPath(settings.loaderFolder, ArchiveFileName), newestVersion);
    host.SetWindowEnabled(true);
    if (!isVerified) {
        host.ShowMessage(kDownloadFailed);
        return UpdateCheckOutcome::Failed;
    }

    // The loader ends only once the updater runs, so a failed hand-over leaves it open.
    std::string updaterPath = JoinPath(settings.loaderFolder, UpdaterFileName);
    if (!host.WriteUpdater(updaterPath)) {
        host.ShowMessage(kDownloadFailed);
        return UpdateCheckOutcome::Failed;
    }
    host.ShowMessage(kReady);
    if (!host.StartProgram(updaterPath, {settings.loaderVersion}, settings.loaderFolder)) {
        host.ShowMessage(kDownloadFailed);
        return UpdateCheckOutcome::Failed;
    }
    host.Terminate();
    return UpdateCheckOutcome::UpdaterStarted;
}
