/*
 * Fetches an http or https URL into a newly created file, and reports success only when the
 * transfer and the closing of the file both succeed. DownloadFile owns the descriptor and runs one
 * blocking libcurl transfer through Transfer. Meanwhile libcurl hands data to WriteToFile and
 * progress to WatchForStall, which share one Sink on DownloadFile's stack.
 */
#include "update/download.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// DownloadFile fills the first four fields by position, so their order matters. The stall clock
// starts when the Sink is made, so connecting counts too.
struct Sink {
    int fd;
    int64_t written = 0;
    int64_t maxBytes;
    long stallSeconds;
    curl_off_t lastReceived = 0;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
};

// Ends the transfer once no byte has come for the stall time, from the start on (a server
// that accepts but never answers stalls too).
int WatchForStall(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    Sink& sink = *static_cast<Sink*>(context);
    auto now = std::chrono::steady_clock::now();
    if (received != sink.lastReceived) {
        sink.lastReceived = received;
        sink.lastProgress = now;
        return 0;
    }
    // A nonzero result makes libcurl abort. With a stall time of 30, silence of exactly 30 seconds
    // still passes.
    return now - sink.lastProgress > std::chrono::seconds(sink.stallSeconds) ? 1 : 0;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
    Sink& sink = *static_cast<Sink*>(context);
    size_t bytes = size * count;
    // With maxBytes 1000 and 900 written, a block of 100 fits and one of 101 is refused whole.
    if (sink.written + static_cast<int64_t>(bytes) > sink.maxBytes) return 0;  // fails the transfer
    for (size_t done = 0; done < bytes;) {
        ssize_t step = ::write(sink.fd, data + done, bytes - done);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return 0;
        done += static_cast<size_t>(step);
    }
    sink.written += static_cast<int64_t>(bytes);
    return bytes;
}

bool Transfer(const std::string& url, Sink& sink, const DownloadLimits& limits) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Makes a status of 400 or above fail, so that an error page is not kept as the download.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // libcurl calls the progress function only while this is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchForStall);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result == CURLE_OK;
}

}  // namespace

bool DownloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    Sink sink{fd, 0, limits.maxBytes, limits.stallSeconds};
    bool isComplete = Transfer(url, sink, limits);
    // close comes first in the condition so that it runs after a failed transfer too.
    isComplete = ::close(fd) == 0 && isComplete;
    if (!isComplete) ::unlink(path.c_str());
    return isComplete;
}
