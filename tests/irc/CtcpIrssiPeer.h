#pragma once
// A real irssi on the test's IRC server, as the far end of CTCP requests
// and DCC offers.  It runs headless in a terminal of its own; a small script
// it loads carries out the command lines the test appends to a file and
// logs what irssi receives, one line of tab-separated fields per event:
//   REGISTERED                 the server welcomed irssi
//   JOIN  nick  channel        someone (irssi included) joined a channel
//   REPLY nick  text           a CTCP reply arrived (command and arguments)
//   DONE  command              irssi carried out a command line
#include "support/ChildProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

class IrssiPeer {
public:
    IrssiPeer(std::uint16_t serverPort, const std::string& nick);
    ~IrssiPeer();
    IrssiPeer(const IrssiPeer&) = delete;
    IrssiPeer& operator=(const IrssiPeer&) = delete;

    static bool Installed();
    bool Running() const;
    const std::string& Nick() const { return nick_; }
    // A folder irssi can read files from (to offer them, say).
    const TempDir& Dir() const { return dir_; }

    // Appends an irssi command line, without its slash; irssi carries it
    // out within a few milliseconds.
    void Command(const std::string& line) const;
    // Every log line so far, without its line end.
    std::vector<std::string> Log() const;
    bool Logged(const std::string& line) const;
    // The log and what irssi showed on its screen, for failure messages.
    std::string Report() const;

private:
    TempDir dir_;
    std::string nick_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace orv::test
