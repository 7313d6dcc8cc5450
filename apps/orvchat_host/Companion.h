#pragma once
// The other person in the demonstration: an IRC client of our own engine
// that joins the channel, waits for the guest (the host program's
// control) to arrive, and then, one step at a time, greets, talks, changes
// the topic, pushes a small quiz and sends the guest a private message.
// Each step is announced on standard output as "step NAME", and "end"
// follows the last, for whoever records the tour.
#include "irc/ambrel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::host {

class TCompanion {
public:
    struct TSettings {
        std::string Host = "127.0.0.1";
        std::string Port;
        std::string Nick = "guide";
        std::string Channel = "#orvchat";
        std::string Guest = "visitor";
        int StepMs = 1500;
    };

    explicit TCompanion(TSettings settings);
    ~TCompanion();

    void Start();
    bool Finished() const { return FStep >= FSteps.size(); }

private:
    struct TStep {
        const char* Name;
        std::function<void()> Action;
    };

    void BuildSteps();
    void Registered();
    void NamesArrived(const std::string& nicks, const std::string& channel);
    void Joined(const std::string& nick, const std::string& channel);
    bool IsGuest(std::string nick) const;
    void GuestArrived();
    void RunStep();
    void Ctcp(const std::string& text);
    void Say(const char* line) const;

    TSettings FSettings;
    std::unique_ptr<TAmbrel> FEngine;
    std::vector<TStep> FSteps;
    std::size_t FStep = 0;
    bool FGuestHere = false;
};

} // namespace orv::host
