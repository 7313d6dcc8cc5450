/*
 * Copies the settings of one option group into another of the same class, through each group's
 * Assign override. Each Assign first checks that the source is of its own class and otherwise
 * hands the call to the persistent base. A matching source has its fields copied one at a time, so
 * the two objects share nothing afterwards.
 */
#include "irc/AmbrelOptions.h"

#include "irc/AmbrelCommon.h"

namespace orv {

namespace {

// The source of an Assign as the group's own class; another class refuses
// as the persistent base does.
template <class Group>
const Group* SameGroup(const TPersistent& source)
{
    // A null result means the source is of some other class, even a base or sibling group, and
    // sends the caller to the base.
    return dynamic_cast<const Group*>(&source);
}

} // namespace

void TIrcOptions::Assign(const TPersistent& source)
{
    const auto* other = SameGroup<TIrcOptions>(source);
    if (!other)
        return TPersistent::Assign(source);
    // Fields are listed by hand: a field added to the class stays uncopied until it gets its own
    // line here.
    ServerHost = other->ServerHost;
    ServerPort = other->ServerPort;
    MyNick = other->MyNick;
    UserName = other->UserName;
    UserIdent = other->UserIdent;
    DefaultQuitMessage = other->DefaultQuitMessage;
    IgnoreColors = other->IgnoreColors;
    NotifyList = other->NotifyList;
}

void TCtcpOptions::Assign(const TPersistent& source)
{
    const auto* other = SameGroup<TCtcpOptions>(source);
    if (!other)
        return TPersistent::Assign(source);
    VersionReply = other->VersionReply;
    TimeReply = other->TimeReply;
    FingerReply = other->FingerReply;
    PingReply = other->PingReply;
    ClientInfoReply = other->ClientInfoReply;
    ReplyOnPing = other->ReplyOnPing;
    AnswerCtcps = other->AnswerCtcps;
}

void TSocksOptions::Assign(const TPersistent& source)
{
    const auto* other = SameGroup<TSocksOptions>(source);
    if (!other)
        return TPersistent::Assign(source);
    SocksLevel = other->SocksLevel;
    SocksPort = other->SocksPort;
    SocksServer = other->SocksServer;
    SocksPassword = other->SocksPassword;
    SocksUserCode = other->SocksUserCode;
    SocksAuthentication = other->SocksAuthentication;
}

TAuthOptions::TAuthOptions(TAmbrel* owner) : FOwner(owner) {}

TAuthOptions::~TAuthOptions() = default;

void TAuthOptions::Assign(const TPersistent& source)
{
    const auto* other = SameGroup<TAuthOptions>(source);
    if (!other)
        return TPersistent::Assign(source);
    // FOwner is deliberately left alone, so each group keeps the owner it was constructed with.
    System = other->System;
    Ident = other->Ident;
    Enabled = other->Enabled;
    UseAuth = other->UseAuth;
    ListenAddr = other->ListenAddr;
    ListenPort = other->ListenPort;
}

} // namespace orv
