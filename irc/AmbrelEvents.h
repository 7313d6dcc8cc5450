#pragma once
// Every event and veto of the engine with its name, in declared order, for
// hosts that treat them all alike: a program that prints each event, a test
// that records them, a benchmark that counts them.  Also the one way such
// hosts write received bytes on a line of their own.
#include "irc/ambrel.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace orv {

// Calls visit(name, event) for each event member of the engine.
template <class Visit>
void ForEachEvent(TAmbrel& engine, Visit&& visit)
{
    visit("OnDccFileGet", engine.OnDccFileGet);
    visit("OnDccFileGetResume", engine.OnDccFileGetResume);
    visit("OnDccChat", engine.OnDccChat);
    visit("BeforeQuote", engine.BeforeQuote);
    visit("BeforeConnect", engine.BeforeConnect);
    visit("BeforeDisconnect", engine.BeforeDisconnect);
    visit("BeforeQuit", engine.BeforeQuit);
    visit("BeforeJoin", engine.BeforeJoin);
    visit("BeforeTopic", engine.BeforeTopic);
    visit("BeforePart", engine.BeforePart);
    visit("BeforePrivateMessage", engine.BeforePrivateMessage);
    visit("BeforeNickChange", engine.BeforeNickChange);
    visit("BeforeNotice", engine.BeforeNotice);
    visit("BeforeMode", engine.BeforeMode);
    visit("AfterNickChanged", engine.AfterNickChanged);
    visit("SocketDisconnect", engine.SocketDisconnect);
    visit("AfterKicked", engine.AfterKicked);
    visit("AfterParted", engine.AfterParted);
    visit("SocketConnect", engine.SocketConnect);
    visit("AfterJoined", engine.AfterJoined);
    visit("AfterServerPing", engine.AfterServerPing);
    visit("AfterPrivateMessage", engine.AfterPrivateMessage);
    visit("OnMessageAction", engine.OnMessageAction);
    visit("OnUserInvite", engine.OnUserInvite);
    visit("SocketError", engine.SocketError);
    visit("OnUserTopic", engine.OnUserTopic);
    visit("OnIRCMode", engine.OnIRCMode);
    visit("OnMessageChannel", engine.OnMessageChannel);
    visit("OnIRCList", engine.OnIRCList);
    visit("OnIRCNoSuchNickChannel", engine.OnIRCNoSuchNickChannel);
    visit("OnIRCNotify", engine.OnIRCNotify);
    visit("OnMessageNotice", engine.OnMessageNotice);
    visit("OnIRCWhois", engine.OnIRCWhois);
    visit("OnIRCWho", engine.OnIRCWho);
    visit("OnIRCNickInUse", engine.OnIRCNickInUse);
    visit("OnIRCNames", engine.OnIRCNames);
    visit("OnIRCMotd", engine.OnIRCMotd);
    visit("OnMessagePrivate", engine.OnMessagePrivate);
    visit("OnUserKick", engine.OnUserKick);
    visit("OnUserQuit", engine.OnUserQuit);
    visit("OnUserPart", engine.OnUserPart);
    visit("OnUserJoin", engine.OnUserJoin);
    visit("OnUserCtcp", engine.OnUserCtcp);
    visit("OnUserNickChange", engine.OnUserNickChange);
    visit("OnServerQuote", engine.OnServerQuote);
    visit("OnServerError", engine.OnServerError);
    visit("AfterStarted", engine.AfterStarted);
    visit("SocketBgException", engine.SocketBgException);
    visit("OnIRCCannotJoin", engine.OnIRCCannotJoin);
    visit("SocketAuth", engine.SocketAuth);
}

// The bytes with those below 0x20 and 0x7F written as \xHH, so that a line
// break, a colour code or a CTCP marker stays visible and a printed event
// stays one line.
inline std::string VisibleBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace orv
