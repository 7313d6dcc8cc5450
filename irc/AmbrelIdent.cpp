// The ident responder: a listener that answers every caller with one fixed
// line and hangs up.
#include "irc/AmbrelOptions.h"

#include "irc/AmbrelCommon.h"
#include "irc/ambrel.h"

namespace orv {

std::string TAuthOptions::ReplyLine() const
{
    if (Enabled)
        return "6667, 113 : USERID : " + System + " : " + Ident + "\r\n";
    return "6667, 113 : ERROR : NO-USER\r\n";
}

void TAuthOptions::Start()
{
    Stop();
    FListener = std::make_unique<TAmbrelSocket>();
    FListener->OnSessionAvailable = [this](TCustomWSocket*, std::uint16_t) { CallerArrived(); };
    try {
        FListener->SetAddr(ListenAddr);
        FListener->SetPort(ListenPort);
        FListener->SetProto("tcp");
        FListener->Listen();
    } catch (const std::exception&) {
        FListener.reset();
    }
}

void TAuthOptions::Stop()
{
    FListener.reset();
}

void TAuthOptions::CallerArrived()
{
    TAmbrelSocket caller;
    caller.SetLineMode(true);
    caller.Dup(FListener->Accept());
    caller.SendText(ReplyLine());
    caller.Close();
    Fire(FOwner->SocketAuth, this);
}

} // namespace orv
