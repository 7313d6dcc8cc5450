#pragma once
// Every event and veto of the engine, handed one by one to a visitor: the
// benchmarks bind them all to counting handlers, so that the engine pays for
// raising each event as a host that listens to everything would make it.
#include "irc/ambrel.h"

namespace orv::bench {

template <class Visit>
void ForEachEngineEvent(TAmbrel& engine, Visit&& visit)
{
    visit(engine.OnDccFileGet);
    visit(engine.OnDccFileGetResume);
    visit(engine.OnDccChat);
    visit(engine.BeforeQuote);
    visit(engine.BeforeConnect);
    visit(engine.BeforeDisconnect);
    visit(engine.BeforeQuit);
    visit(engine.BeforeJoin);
    visit(engine.BeforeTopic);
    visit(engine.BeforePart);
    visit(engine.BeforePrivateMessage);
    visit(engine.BeforeNickChange);
    visit(engine.BeforeNotice);
    visit(engine.BeforeMode);
    visit(engine.AfterNickChanged);
    visit(engine.AfterKicked);
    visit(engine.AfterParted);
    visit(engine.SocketConnect);
    visit(engine.AfterJoined);
    visit(engine.AfterServerPing);
    visit(engine.AfterPrivateMessage);
    visit(engine.OnMessageAction);
    visit(engine.OnUserInvite);
    visit(engine.SocketError);
    visit(engine.OnUserTopic);
    visit(engine.OnIRCMode);
    visit(engine.OnMessageChannel);
    visit(engine.OnIRCList);
    visit(engine.OnIRCNoSuchNickChannel);
    visit(engine.OnIRCNotify);
    visit(engine.OnMessageNotice);
    visit(engine.OnIRCWhois);
    visit(engine.OnIRCWho);
    visit(engine.OnIRCNickInUse);
    visit(engine.OnIRCNames);
    visit(engine.OnIRCMotd);
    visit(engine.OnMessagePrivate);
    visit(engine.OnUserKick);
    visit(engine.OnUserQuit);
    visit(engine.OnUserPart);
    visit(engine.OnUserJoin);
    visit(engine.OnUserCtcp);
    visit(engine.OnUserNickChange);
    visit(engine.OnServerQuote);
    visit(engine.OnServerError);
    visit(engine.AfterStarted);
    visit(engine.SocketBgException);
    visit(engine.OnIRCCannotJoin);
    visit(engine.SocketAuth);
    visit(engine.SocketDisconnect);
}

} // namespace orv::bench
