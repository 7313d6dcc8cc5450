// A client on Debian's libircclient: every callback counts its event and
// the sizes of the origin and parameters it was given; the library answers
// the PING itself.  irc_run returns when the server closes the connection.
#include "ClientReport.h"

#include <libircclient.h>

#include <cstring>
#include <string>

namespace {

// Global, because the library calls plain functions.
orv::bench::Tally tally;

// A null origin or parameter is skipped; each other string adds its strlen.
void TouchFields(const char* origin, const char** params, unsigned int count)
{
    ++tally.Events;
    if (origin)
        tally.Field(std::strlen(origin));
    for (unsigned int i = 0; i < count; ++i)
        if (params[i])
            tally.Field(std::strlen(params[i]));
}

void OnEvent(irc_session_t*, const char*, const char* origin, const char** params, unsigned int count)
{
    TouchFields(origin, params, count);
}

// Marks the CPU start before counting, so the connect event's own fields fall inside the measured
// time.
void OnConnect(irc_session_t*, const char*, const char* origin, const char** params, unsigned int count)
{
    tally.MarkConnected();
    TouchFields(origin, params, count);
}

void OnNumeric(irc_session_t*, unsigned int, const char* origin, const char** params, unsigned int count)
{
    TouchFields(origin, params, count);
}

// The address is passed as a one-element parameter array. The DCC handle is not counted.
void OnDccChat(irc_session_t*, const char* nick, const char* address, irc_dcc_t)
{
    TouchFields(nick, &address, 1);
}

// The file size and DCC handle are left out; only the nick, address and file name add to the
// tally.
void OnDccSend(irc_session_t*, const char* nick, const char* address, const char* filename, unsigned long, irc_dcc_t)
{
    const char* fields[] = {address, filename};
    TouchFields(nick, fields, 2);
}

irc_callbacks_t CountingCallbacks()
{
    irc_callbacks_t callbacks;
    // Starts every callback pointer at zero before the chosen ones are set.
    std::memset(&callbacks, 0, sizeof callbacks);
    for (irc_event_callback_t* event : {&callbacks.event_connect, &callbacks.event_nick, &callbacks.event_quit,
                                        &callbacks.event_join, &callbacks.event_part, &callbacks.event_mode,
                                        &callbacks.event_umode, &callbacks.event_topic, &callbacks.event_kick,
                                        &callbacks.event_channel, &callbacks.event_privmsg, &callbacks.event_notice,
                                        &callbacks.event_channel_notice, &callbacks.event_invite,
                                        &callbacks.event_ctcp_req, &callbacks.event_ctcp_rep,
                                        &callbacks.event_ctcp_action, &callbacks.event_unknown})
        *event = OnEvent;
    // Must come after the loop, which also set event_connect, to OnEvent.
    callbacks.event_connect = OnConnect;
    callbacks.event_numeric = OnNumeric;
    callbacks.event_dcc_chat_req = OnDccChat;
    callbacks.event_dcc_send_req = OnDccSend;
    return callbacks;
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = orv::bench::ParseClientArguments(argc, argv);
    orv::bench::ArmWatchdog();
    irc_callbacks_t callbacks = CountingCallbacks();
    irc_session_t* session = irc_create_session(&callbacks);
    if (!session)
        return 1;
    // Connects with no server password, the given nick, user name "bot" and real name "Burst Bot".
    // A failure exits with 1 and prints no report, so the parent's map stays empty.
    if (irc_connect(session, "127.0.0.1", arguments.Port, nullptr, arguments.Nick.c_str(), "bot", "Burst Bot") != 0)
        return 1;
    // Blocks until the session ends.
    irc_run(session);
    irc_destroy_session(session);
    orv::bench::PrintReport(tally);
    return 0;
}
