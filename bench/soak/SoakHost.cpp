#include "SoakHost.h"

#include "SoakTraffic.h"

namespace orv::bench {

SoakHost::SoakHost(TAmbrel& engine)
{
    CountAll(engine);
    engine.OnServerQuote = [this](TObject*, const std::string&) {
        ++events_;
        ++lines_;
    };
    engine.OnMessageChannel = [this](TObject*, const std::string&, const std::string& content, const std::string&,
                                     const std::string&, const std::string&) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessagePrivate = [this](TObject*, const std::string&, const std::string&, const std::string&,
                                     const std::string& content) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessageNotice = [this](TObject*, const std::string&, const std::string& content) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessageAction = [this](TObject*, const std::string&, const std::string& content, const std::string&) {
        ++events_;
        CheckSequence(content);
    };
    engine.SocketError = [this](TObject*, std::uint16_t) {
        ++events_;
        ++socketErrors_;
    };
    engine.SocketDisconnect = [this](TObject*) {
        ++events_;
        disconnected_ = true;
    };
}

void SoakHost::CountAll(TAmbrel& engine)
{
    Count(engine.OnDccFileGet);
    Count(engine.OnDccFileGetResume);
    Count(engine.OnDccChat);
    Count(engine.BeforeQuote);
    Count(engine.BeforeConnect);
    Count(engine.BeforeDisconnect);
    Count(engine.BeforeQuit);
    Count(engine.BeforeJoin);
    Count(engine.BeforeTopic);
    Count(engine.BeforePart);
    Count(engine.BeforePrivateMessage);
    Count(engine.BeforeNickChange);
    Count(engine.BeforeNotice);
    Count(engine.BeforeMode);
    Count(engine.AfterNickChanged);
    Count(engine.AfterKicked);
    Count(engine.AfterParted);
    Count(engine.SocketConnect);
    Count(engine.AfterJoined);
    Count(engine.AfterServerPing);
    Count(engine.AfterPrivateMessage);
    Count(engine.OnUserInvite);
    Count(engine.OnUserTopic);
    Count(engine.OnIRCMode);
    Count(engine.OnIRCList);
    Count(engine.OnIRCNoSuchNickChannel);
    Count(engine.OnIRCNotify);
    Count(engine.OnIRCWhois);
    Count(engine.OnIRCWho);
    Count(engine.OnIRCNickInUse);
    Count(engine.OnIRCNames);
    Count(engine.OnIRCMotd);
    Count(engine.OnUserKick);
    Count(engine.OnUserQuit);
    Count(engine.OnUserPart);
    Count(engine.OnUserJoin);
    Count(engine.OnUserCtcp);
    Count(engine.OnUserNickChange);
    Count(engine.OnServerError);
    Count(engine.AfterStarted);
    Count(engine.SocketBgException);
    Count(engine.OnIRCCannotJoin);
    Count(engine.SocketAuth);
}

// A message line's number is the count of lines sent before it, and the
// line itself was counted by OnServerQuote just before this event.
void SoakHost::CheckSequence(const std::string& text)
{
    const long long sequence = SoakTraffic::SequenceOf(text);
    if (sequence < 0)
        return;
    ++checked_;
    if (static_cast<std::uint64_t>(sequence) + 1 == lines_)
        return;
    if (sequenceErrors_++ == 0)
        firstError_ = "message #" + std::to_string(sequence) + " arrived as line " + std::to_string(lines_);
}

} // namespace orv::bench
