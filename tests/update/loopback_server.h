#pragma once

// A small HTTP server on 127.0.0.1 for the download tests: it serves fixed answers by path,
// one connection at a time, and ends with the object (a stalled answer too). It takes at most
// kMaxConnections connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    enum class Behaviour {
        Whole,     // the status line, the headers with the length, the body
        CutShort,  // announces the whole body but closes after half of it
        Stall,     // sends the headers and a few bytes, then nothing until the client leaves
        NoLength,  // no length header: the body ends where the connection does
    };
    struct Answer {
        std::string body;
        int status = 200;
        Behaviour behaviour = Behaviour::Whole;
    };

    static constexpr int kMaxConnections = 64;

    LoopbackServer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        worker = std::thread([this] { Serve(); });
    }

    ~LoopbackServer() {
        isStopping = true;
        if (worker.joinable()) worker.join();
        if (listener >= 0) ::close(listener);
    }

    // "http://127.0.0.1:PORT/"
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    void Set(const std::string& path, Answer answer) {
        std::lock_guard<std::mutex> hold(mutex);
        answers[path] = std::move(answer);
    }

    // The paths asked for so far, in order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> hold(mutex);
        return requests;
    }

private:
    bool IsServing() const { return !isStopping; }

    // Waits up to 50 ms for fd to become readable.
    static bool IsReadable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 50) > 0;
    }

    void Serve() {
        for (int served = 0; served < kMaxConnections && IsServing();) {
            if (!IsReadable(listener)) continue;
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++served;
            Reply(client);
            ::close(client);
        }
    }

    void Reply(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && IsServing()) {
            if (!IsReadable(client)) continue;
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        size_t start = request.find(' ') + 1, end = request.find(' ', start);
        std::string path = request.substr(start, end - start);
        LoopbackServer::Answer answer{"", 404};
        {
            std::lock_guard<std::mutex> hold(mutex);
            requests.push_back(path);
            if (auto found = answers.find(path); found != answers.end()) answer = found->second;
        }
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\n";
        if (answer.behaviour != Behaviour::NoLength)
            reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        reply += "Connection: close\r\n\r\n";
        switch (answer.behaviour) {
            case Behaviour::Whole:
            case Behaviour::NoLength: reply += answer.body; break;
            case Behaviour::CutShort: reply += answer.body.substr(0, answer.body.size() / 2); break;
            case Behaviour::Stall: reply += answer.body.substr(0, 4); break;
        }
        Send(client, reply);
        if (answer.behaviour == Behaviour::Stall)
            while (IsServing())
                if (IsReadable(client) && ::recv(client, buffer, sizeof buffer, 0) <= 0) break;
    }

    static void Send(int client, const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t sent = ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) return;
            done += static_cast<size_t>(sent);
        }
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> isStopping = false;
    mutable std::mutex mutex;
    std::map<std::string, LoopbackServer::Answer> answers;
    std::vector<std::string> requests;
    std::thread worker;
};
