#pragma once
// The IRC engine: the client end of one IRC connection.  It owns its option
// groups, its connection socket, the registry of the channels the user is on
// and, when asked, an ident responder; it turns every line the server sends
// into typed events and offers the operations that send commands.
//
// Every event takes its sender first and may be left unassigned.  Veto
// events answer true to cancel what they are asked about.  Handlers may call
// the engine's operations, Connect included, and may destroy the engine:
// after each event it raises, the engine finds out whether it is still there
// and still holds the socket the line came from before it goes on.
#include "irc/AmbrelChannels.h"
#include "irc/AmbrelCommon.h"
#include "irc/AmbrelOptions.h"
#include "platform/Component.h"
#include "socket/LentLine.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

class TAmbrel : public TComponent {
public:
    // A text argument of an event: it views bytes that stay valid until the
    // handler returns, mostly the received line itself, so that raising an
    // event copies nothing.  A handler that keeps a text copies it.
    using Text = std::string_view;

    explicit TAmbrel(TComponent* owner = nullptr);
    ~TAmbrel() override;

    // --- Option groups -------------------------------------------------------
    TIrcOptions& IrcOptions() { return FIrcOptions; }
    TCtcpOptions& CtcpOptions() { return FCtcpOptions; }
    TSocksOptions& SocksOptions() { return FSocksOptions; }
    TAuthOptions& AuthOptions() { return FAuthOptions; }
    const TIrcOptions& IrcOptions() const { return FIrcOptions; }
    const TCtcpOptions& CtcpOptions() const { return FCtcpOptions; }
    const TSocksOptions& SocksOptions() const { return FSocksOptions; }
    const TAuthOptions& AuthOptions() const { return FAuthOptions; }
    void SetIrcOptions(const TIrcOptions& value) { FIrcOptions.Assign(value); }
    void SetCtcpOptions(const TCtcpOptions& value) { FCtcpOptions.Assign(value); }
    void SetSocksOptions(const TSocksOptions& value) { FSocksOptions.Assign(value); }
    void SetAuthOptions(const TAuthOptions& value) { FAuthOptions.Assign(value); }

    // --- State ---------------------------------------------------------------
    const std::string& GetCurrentServer() const { return FCurrentServer; }
    bool IsConnected() const { return FIsConnected; }
    // The connection socket: null before the first Connect.
    TAmbrelSocket* Socket() const { return FSocket.get(); }
    // The channels the user is on: null before the first Connect.
    const TChannelRegistry* ChannelRegistry() const { return FChannelRegistry.get(); }
    // True while the session-phase handler reads the lines.
    bool InSession() const { return FInSession; }

    // --- Lifecycle -----------------------------------------------------------
    // Called once stored settings are applied: starts the ident responder
    // when UseAuth is set, then raises AfterStarted.
    void Loaded() override;
    // Drops any connection without QUIT and starts a new one to ServerHost
    // at ServerPort.  The outcome arrives through the events.
    void Connect();

    // --- Outbound commands ---------------------------------------------------
    void SendLine(const std::string& line);
    void Quote(const std::string& raw);
    void PrivateMessage(const std::string& destination, const std::string& content);
    void Action(const std::string& destination, const std::string& content);
    void Whois(const std::string& nickname, const std::string& extra = {});
    void Join(const std::string& channelName, const std::string& key = {});
    void Part(const std::string& channelName, const std::string& reason = {});
    void ChangeNick(const std::string& newNick);
    void CtcpReply(const std::string& nickname, const std::string& text);

    // --- Events, in their declared order --------------------------------------
    Event<TObject*, Text, Text, Text, Text, Text> OnDccFileGet;       // Nickname, Port, Address, Filename, Filesize
    Event<TObject*, Text, Text, Text, Text> OnDccFileGetResume;       // Nickname, Filename, Port, Position
    Event<TObject*, Text, Text, Text> OnDccChat;                      // Nickname, Port, Address
    Veto<TObject*, Text> BeforeQuote;                                 // raw
    Veto<TObject*, Text, Text> BeforeConnect;                         // Ircserver, Ircport
    Veto<TObject*> BeforeDisconnect;                                  // never asked
    Veto<TObject*, Text> BeforeQuit;                                  // Reason; never asked
    Veto<TObject*, Text> BeforeJoin;                                  // Channelname
    Veto<TObject*, Text, Text> BeforeTopic;                           // Channelname, Topic; never asked
    Veto<TObject*, Text> BeforePart;                                  // Channelname
    Veto<TObject*, Text, Text> BeforePrivateMessage;                  // Destination, Content
    Veto<TObject*, Text, Text> BeforeNickChange;                      // Oldnick, Newnick
    Veto<TObject*, Text, Text> BeforeNotice;                          // Destination, Content; never asked
    Veto<TObject*, Text, Text, Text> BeforeMode;                      // Nickname, Commands, parameters; never asked
    Event<TObject*, Text, Text> AfterNickChanged;                     // Oldnick, Newnick
    Event<TObject*> SocketDisconnect;
    Event<TObject*, Text, Text, Text> AfterKicked;                    // Nickname, ChannelName, Reason
    Event<TObject*, Text> AfterParted;                                // Channelname
    Event<TObject*> SocketConnect;
    Event<TObject*, Text> AfterJoined;                                // Channelname
    Event<TObject*> AfterServerPing;
    Event<TObject*, Text, Text, Text, Text> AfterPrivateMessage;      // Nickname, Ident, Mask, Content; never raised
    Event<TObject*, Text, Text, Text> OnMessageAction;                // NickName, Content, Destination
    Event<TObject*, Text, Text> OnUserInvite;                         // NickName, ChannelName
    Event<TObject*, std::uint16_t> SocketError;                       // Error
    Event<TObject*, Text, Text, Text> OnUserTopic;                    // ChannelName, Nickname, Topic
    Event<TObject*, Text, Text, Text, Text> OnIRCMode;                // Nickname, Destination, Mode, Parameter
    Event<TObject*, Text, Text, Text, Text, Text> OnMessageChannel;   // Channelname, Content, Nickname, Ident, Mask
    Event<TObject*, Text, Text, int, bool> OnIRCList;                 // ChannelName, Topic, Users, EndOfList
    Event<TObject*, Text> OnIRCNoSuchNickChannel;                     // Value
    Event<TObject*, Text> OnIRCNotify;                                // NotifyUsers
    Event<TObject*, Text, Text> OnMessageNotice;                      // NickName, Content
    Event<TObject*, Text, bool> OnIRCWhois;                           // Info, EndOfWhois
    Event<TObject*, Text, Text, Text, Text, Text, Text, Text, Text, bool> OnIRCWho; // ChannelName, Nickname, Username, Hostname, Name, Servername, status, other, EndOfWho
    Event<TObject*, Text> OnIRCNickInUse;                             // Nickname
    Event<TObject*, Text, Text, bool> OnIRCNames;                     // Commanicks, ChannelName, endofnames
    Event<TObject*, Text, bool> OnIRCMotd;                            // Line, EndOfMotd
    Event<TObject*, Text, Text, Text, Text> OnMessagePrivate;         // Nickname, Ident, Mask, Content
    Event<TObject*, Text, Text, Text, Text> OnUserKick;               // KickedUser, Kicker, ChannelName, Reason
    Event<TObject*, Text, Text, Text, Text> OnUserQuit;               // Nickname, User, Host, Reason
    Event<TObject*, Text, Text, Text, Text> OnUserPart;               // Nickname, Hostname, Channelname, Reason
    Event<TObject*, Text, Text, Text> OnUserJoin;                     // Nickname, Hostname, ChannelName
    Event<TObject*, Text, Text, Text> OnUserCtcp;                     // Nickname, Command, Destination
    Event<TObject*, Text, Text> OnUserNickChange;                     // Oldnick, Newnick
    Event<TObject*, Text> OnServerQuote;                              // Command
    Event<TObject*, Text> OnServerError;                              // ErrorString
    Event<TObject*> AfterStarted;
    Event<TObject*, const std::exception&, bool&> SocketBgException; // E, CanClose
    Event<TObject*, Text, Text, Text, Text> OnIRCCannotJoin;          // Servername, Channel, Nick, Reason
    Event<TObject*> SocketAuth;

private:
    friend class TAuthOptions;

    // The received line, which the events' texts view, and a string for the
    // one text a line's handling rewrites (the names of a NAMES reply); kept
    // by the engine between lines so that their capacity is reused: reading
    // a line and raising its events allocates nothing once the strings have
    // grown to the traffic's sizes.
    struct LineBuffers {
        std::string Line;
        std::string Scratch;
    };

    // What the engine shares with the stack frames that watch it: whether
    // the engine still exists and how many socket notifications it runs
    // inside.  Counted by hand, without atomic operations: the engine and
    // every frame that watches it run on one thread, and a line's handling
    // takes a reference or two.
    class LifeRef {
    public:
        LifeRef() : FBlock(new Block) {}
        LifeRef(const LifeRef& other) noexcept : FBlock(other.FBlock) { ++FBlock->Holders; }
        LifeRef& operator=(const LifeRef&) = delete;
        ~LifeRef()
        {
            if (--FBlock->Holders == 0)
                Free(FBlock);
        }
        bool Alive() const { return FBlock->Alive; }
        int& Depth() const { return FBlock->Depth; }

    protected:
        void Expire() { FBlock->Alive = false; }

    private:
        struct Block {
            int Holders = 1;
            int Depth = 0;
            bool Alive = true;
        };
        // Out of line: the last holder goes rarely, and the compiler need
        // not reason about a block that several holders share.
        static void Free(Block* block);
        Block* FBlock;
    };
    // The engine's own reference, which expires with it.
    class LifeOwner : public LifeRef {
    public:
        LifeOwner() = default;
        LifeOwner(const LifeOwner&) = delete;
        LifeOwner& operator=(const LifeOwner&) = delete;
        ~LifeOwner() { Expire(); }
    };

    // What a line handler needs to know after each event it raised: whether
    // the engine still exists and still reads from the socket the line came
    // from.  It lives on the handler's stack, so asking is safe even when a
    // handler destroyed the engine.  It also holds the line's buffers,
    // borrowed from the engine for the line's duration: a line handled by a
    // nested event loop inside a handler gets buffers of its own and so
    // cannot overwrite the arguments of the event that is running.
    class LineScope {
    public:
        LineScope(TAmbrel& engine, TCustomWSocket* socket) : FLife(engine.FLife), FEngine(&engine), FSocket(socket) {}
        // The buffers go back to the engine when it is still there and has
        // none spare; those of a nested line, or grown by a huge line, are
        // freed.
        ~LineScope()
        {
            constexpr std::size_t keptCapacity = 64 * 1024;
            if (FBuffers && FLife.Alive() && !FEngine->FSpareBuffers && FBuffers->Line.capacity() <= keptCapacity)
                FEngine->FSpareBuffers = std::move(FBuffers);
        }
        LineScope(const LineScope&) = delete;
        LineScope& operator=(const LineScope&) = delete;
        bool Valid() const { return FLife.Alive() && FEngine->FSocket.get() == FSocket; }
        TAmbrel& Engine() const { return *FEngine; }
        // The string the line is read into.
        std::string& Line() const { return Buffers().Line; }
        // The line lent by the socket, held until the scope ends or the
        // next line is lent into it.
        TLentLine& Lent() const { return FLent; }
        // `text` copied into the line's scratch string, to be rewritten
        // there.
        std::string& Scratch(std::string_view text) const
        {
            // Clearing and appending keeps the capacity and skips the
            // general replace that assign goes through.
            std::string& scratch = Buffers().Scratch;
            scratch.clear();
            scratch.append(text.data(), text.size());
            return scratch;
        }

    private:
        LineBuffers& Buffers() const
        {
            if (!FBuffers)
                AcquireBuffers();
            return *FBuffers;
        }
        void AcquireBuffers() const;

        LifeRef FLife;
        TAmbrel* FEngine;
        TCustomWSocket* FSocket;
        mutable std::unique_ptr<LineBuffers> FBuffers;
        mutable TLentLine FLent;
    };

    // Counts the notifications the engine runs inside for as long as one of
    // its socket handlers runs; holding the counter, not the engine, keeps
    // the count safe when a handler destroys the engine.
    class NotificationGuard {
    public:
        explicit NotificationGuard(const LifeRef& life) : FLife(life) { ++FLife.Depth(); }
        ~NotificationGuard() { --FLife.Depth(); }
        NotificationGuard(const NotificationGuard&) = delete;
        NotificationGuard& operator=(const NotificationGuard&) = delete;

    private:
        LifeRef FLife;
    };

    // The parts of a session-phase line; each is empty when absent.
    struct ParsedLine {
        std::string_view Prefix;
        std::string_view Command;
        std::string_view Param1;
        std::string_view Param2;
        std::string_view Trailing;
    };
    using CommandHandler = void (TAmbrel::*)(const LineScope&, std::string_view line, const ParsedLine&);
    // The handler of a command word, or null for a word the session phase
    // does not know.
    static CommandHandler FindCommand(std::string_view command);

    // --- Socket side (ambrel.cpp) -------------------------------------------
    void BindSocket(TAmbrelSocket& socket);
    void ConfigureSocket(TAmbrelSocket& socket);
    void ReleaseSocket(std::unique_ptr<TAmbrelSocket> socket);
    void SocketConnected(TCustomWSocket* sender, std::uint16_t error);
    void SocketClosed(TCustomWSocket* sender, std::uint16_t error);
    void SocketErrorReported(TCustomWSocket* sender);
    void SocketBgExceptionReported(TCustomWSocket* sender, const std::exception& e, bool& canClose);
    void SendRegistration();
    std::string RegistrationAddress() const;

    // --- Inbound (ambrelInbound.cpp) ----------------------------------------
    void RegistrationLineAvailable(TCustomWSocket* sender, std::uint16_t error);
    void SessionLineAvailable(TCustomWSocket* sender, std::uint16_t error);
    void HandleRegistrationLine(const LineScope& scope, const std::string& line);
    void HandleRegistrationNumeric(const LineScope& scope, const std::string& line, int numeric);
    void EndOfRegistration(const LineScope& scope, const std::string& line);
    bool HandleSessionInput(const LineScope& scope, bool held);
    void HandleSessionLine(const LineScope& scope, std::string_view line);
    static ParsedLine ParseLine(std::string_view line);
    void DispatchNumeric(const LineScope& scope, std::string_view line, const ParsedLine& parts);

    void CommandPing(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandJoin(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandQuit(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandPart(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandMode(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandNotice(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandInvite(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandKick(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandTopic(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandNick(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandPrivmsg(const LineScope&, std::string_view line, const ParsedLine&);
    void CommandError(const LineScope&, std::string_view line, const ParsedLine&);

    void HandleTopic(const LineScope& scope, std::string_view channel, std::string_view nick, std::string_view topic);
    void HandleWhoEntry(const LineScope& scope, std::string_view line, const ParsedLine& parts);
    void HandleListEntry(const LineScope& scope, const ParsedLine& parts);
    void HandleNamesEntry(const LineScope& scope, std::string_view line);
    void HandleEndOfNames(const LineScope& scope, std::string_view line);

    // --- CTCP and DCC (ambrelCtcp.cpp) ---------------------------------------
    void HandleCtcp(std::string_view nick, std::string_view target, std::string_view content);

    bool IsMyNick(std::string_view nick) const { return SameTextAscii(nick, FIrcOptions.MyNick); }
    // The registry, made on first use; every JOIN and QUIT asks for it.
    TChannelRegistry& Registry() { return FChannelRegistry ? *FChannelRegistry : CreateRegistry(); }
    [[gnu::noinline]] TChannelRegistry& CreateRegistry();

    TIrcOptions FIrcOptions;
    TCtcpOptions FCtcpOptions;
    TSocksOptions FSocksOptions;
    TAuthOptions FAuthOptions;
    std::string FCurrentServer;
    bool FIsConnected = false;
    bool FInSession = false;
    std::unique_ptr<TAmbrelSocket> FSocket;
    std::unique_ptr<TChannelRegistry> FChannelRegistry;
    // The line buffers no LineScope holds at the moment.
    std::unique_ptr<LineBuffers> FSpareBuffers;
    // Expires with the engine: LineScopes and other stack frames watch it.
    // Its depth counts the socket notifications the engine runs inside, held
    // by the running handlers, so that a socket is never destroyed under its
    // own notification.
    LifeOwner FLife;
};

} // namespace orv
