#include "EventPrinter.h"

#include <cstdio>

namespace orv::console {

std::string Escaped(std::string_view text)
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

EventPrinter::EventPrinter(TAmbrel& e, std::ostream& out) : FOut(out)
{
#define ORV_PRINT(event) Bind(e.event, #event)
    ORV_PRINT(OnDccFileGet); ORV_PRINT(OnDccFileGetResume); ORV_PRINT(OnDccChat);
    ORV_PRINT(BeforeQuote); ORV_PRINT(BeforeConnect); ORV_PRINT(BeforeDisconnect); ORV_PRINT(BeforeQuit);
    ORV_PRINT(BeforeJoin); ORV_PRINT(BeforeTopic); ORV_PRINT(BeforePart); ORV_PRINT(BeforePrivateMessage);
    ORV_PRINT(BeforeNickChange); ORV_PRINT(BeforeNotice); ORV_PRINT(BeforeMode);
    ORV_PRINT(AfterNickChanged); ORV_PRINT(SocketDisconnect); ORV_PRINT(AfterKicked); ORV_PRINT(AfterParted);
    ORV_PRINT(SocketConnect); ORV_PRINT(AfterJoined); ORV_PRINT(AfterServerPing); ORV_PRINT(AfterPrivateMessage);
    ORV_PRINT(OnMessageAction); ORV_PRINT(OnUserInvite); ORV_PRINT(SocketError); ORV_PRINT(OnUserTopic);
    ORV_PRINT(OnIRCMode); ORV_PRINT(OnMessageChannel); ORV_PRINT(OnIRCList); ORV_PRINT(OnIRCNoSuchNickChannel);
    ORV_PRINT(OnIRCNotify); ORV_PRINT(OnMessageNotice); ORV_PRINT(OnIRCWhois); ORV_PRINT(OnIRCWho);
    ORV_PRINT(OnIRCNickInUse); ORV_PRINT(OnIRCNames); ORV_PRINT(OnIRCMotd); ORV_PRINT(OnMessagePrivate);
    ORV_PRINT(OnUserKick); ORV_PRINT(OnUserQuit); ORV_PRINT(OnUserPart); ORV_PRINT(OnUserJoin);
    ORV_PRINT(OnUserCtcp); ORV_PRINT(OnUserNickChange); ORV_PRINT(OnServerQuote); ORV_PRINT(OnServerError);
    ORV_PRINT(AfterStarted); ORV_PRINT(SocketBgException); ORV_PRINT(OnIRCCannotJoin); ORV_PRINT(SocketAuth);
#undef ORV_PRINT
}

// Each event is flushed at once: a reader on a pipe sees it as it happens.
void EventPrinter::Print(const char* name, std::initializer_list<std::string> params)
{
    std::string line = name;
    for (const std::string& p : params)
        line.append("\t").append(p);
    line += '\n';
    FOut << line << std::flush;
    if (AfterEvent) {
        const auto running = AfterEvent;
        running(name);
    }
}

} // namespace orv::console
