#pragma once
// The soak benchmark's server side: the burst server's listener and
// registration, then traffic paced to a rate for a number of seconds, a
// closing PING and a close.  It runs on its own thread with blocking
// sockets; a second thread reads what the client sends (PONGs and its own
// commands) so the client never blocks on a full socket.
#include "BurstServer.h"
#include "SoakTraffic.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace orv::bench {

struct SoakPlan {
    std::chrono::seconds Duration{20};
    std::uint64_t LinesPerSecond = 50000;
};

class SoakServer {
public:
    explicit SoakServer(SoakPlan plan);
    ~SoakServer();
    SoakServer(const SoakServer&) = delete;
    SoakServer& operator=(const SoakServer&) = delete;

    std::uint16_t Port() const { return server_.Port(); }
    void Start();
    // Waits for the serving thread; true when the run went to its end.
    bool Join();

    // Read from any thread while the run goes on.
    std::uint64_t LinesSent() const { return sent_.load(); }
    std::uint64_t PingsSent() const { return pings_.load(); }
    std::uint64_t PongsReceived() const { return pongs_.load(); }
    bool FinalPongSeen() const { return finalPong_.load(); }
    const std::string& Error() const { return error_; }
    std::chrono::duration<double> SendingTime() const { return sendingTime_; }

private:
    void Serve();
    bool Pace(int fd);
    void Drain(int fd);

    SoakPlan plan_;
    BurstServer server_;
    SoakTraffic traffic_;
    std::thread thread_;
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> pings_{0};
    std::atomic<std::uint64_t> pongs_{0};
    std::atomic<bool> finalPong_{false};
    std::atomic<bool> stop_{false};
    std::string error_;
    std::chrono::duration<double> sendingTime_{};
};

} // namespace orv::bench
