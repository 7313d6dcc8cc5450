#pragma once
// A loopback IRC server that welcomes one client, confirms its joins of a
// few channels, then sends chat lines at a fixed rate from its own thread:
// channel messages spread over the channels and private messages from a
// handful of nicks.  Every message carries its number within its target, so
// the receiver can tell a lost or reordered line.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orv::bench {

struct BurstPlan {
    std::vector<std::string> Channels;
    std::vector<std::string> PrivateNicks;
    std::string Nick = "me";
    int LinesPerSecond = 10000;
    std::chrono::seconds Duration{10};
    // Every this many lines one is a private message.
    int PrivateEvery = 5;
};

class BurstServer {
public:
    explicit BurstServer(BurstPlan plan);
    ~BurstServer();
    BurstServer(const BurstServer&) = delete;
    BurstServer& operator=(const BurstServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    // The burst starts when asked, after the client has settled.
    void Start() { FStart = true; }
    bool Finished() const { return FFinished; }
    std::int64_t Sent() const { return FSent; }
    double SecondsTaken() const { return FSeconds; }
    // The last number sent to each target (channel or private nick).
    std::map<std::string, std::int64_t> LastNumbers() const;
    std::string Error() const;

private:
    void Serve();
    bool Welcome(int fd);
    bool Burst(int fd);
    std::string NextLine();

    BurstPlan FPlan;
    int FListen = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStart{false};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFinished{false};
    std::atomic<std::int64_t> FSent{0};
    double FSeconds = 0;
    std::map<std::string, std::int64_t> FLast;
    std::string FError;
    std::int64_t FIndex = 0;
    std::int64_t FChannelIndex = 0;
    std::thread FThread;
};

} // namespace orv::bench
