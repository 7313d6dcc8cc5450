#pragma once
// The engine's four option groups.  Each is a persistent part of the engine
// whose members the host sets one by one or copies whole from another group
// of its kind with Assign (member by member; the ident group's owner and
// listener are not options and stay as they are).
#include "platform/Object.h"
#include "socket/CustomSocksWSocket.h"

#include <memory>
#include <string>
#include <vector>

namespace orv {

class TAmbrel;
class TAmbrelSocket;

class TIrcOptions : public TPersistent {
public:
    std::string ServerHost;
    std::string ServerPort;
    std::string MyNick;
    std::string UserName;
    std::string UserIdent;
    std::string DefaultQuitMessage;
    bool IgnoreColors = false;
    std::vector<std::string> NotifyList;

    void Assign(const TPersistent& source) override;

    const std::string& GetServerHost() const { return ServerHost; }
    const std::string& GetServerPort() const { return ServerPort; }
    const std::string& GetUserNick() const { return MyNick; }
    const std::string& GetUserName() const { return UserName; }
    const std::string& GetUserIdent() const { return UserIdent; }
    void SetServerHost(const std::string& value) { ServerHost = value; }
    void SetServerPort(const std::string& value) { ServerPort = value; }
    void SetUserNick(const std::string& value) { MyNick = value; }
    void SetUserName(const std::string& value) { UserName = value; }
    void SetUserIdent(const std::string& value) { UserIdent = value; }
};

class TCtcpOptions : public TPersistent {
public:
    std::string VersionReply;
    std::string TimeReply;
    std::string FingerReply;
    std::string PingReply;
    std::string ClientInfoReply;
    bool ReplyOnPing = false;
    bool AnswerCtcps = false;

    void Assign(const TPersistent& source) override;

    const std::string& GetVersionInfo() const { return VersionReply; }
    const std::string& GetTimeReply() const { return TimeReply; }
    const std::string& GetFingerReply() const { return FingerReply; }
    const std::string& GetPingReply() const { return PingReply; }
};

class TSocksOptions : public TPersistent {
public:
    std::string SocksLevel;
    std::string SocksPort;
    std::string SocksServer;
    std::string SocksPassword;
    std::string SocksUserCode;
    TSocksAuthentication SocksAuthentication = socksNoAuthentication;

    void Assign(const TPersistent& source) override;
};

// The ident responder's settings and, once started, its listening socket.
// Every caller gets one fixed line and is hung up on; the callers are
// handled one by one on the owner's thread, and one that does not read
// never holds up the next.
class TAuthOptions : public TPersistent {
public:
    explicit TAuthOptions(TAmbrel* owner);
    ~TAuthOptions() override;

    std::string System;
    std::string Ident;
    bool Enabled = false;
    bool UseAuth = false;
    // Where the responder listens.  Ident callers always come to port 113;
    // another port serves tests and hosts that redirect 113 to an
    // unprivileged port.
    std::string ListenAddr = "0.0.0.0";
    std::string ListenPort = "113";

    void Assign(const TPersistent& source) override;

    TAmbrel* Owner() const { return FOwner; }
    TAmbrelSocket* Listener() const { return FListener.get(); }

    // Starts listening; a port that cannot be had leaves the responder off
    // without any report.
    void Start();
    // Stops listening and hangs up on callers still being answered.
    void Stop();
    // The one line every caller receives.
    std::string ReplyLine() const;
    // Callers whose reply the network has not taken whole yet.
    std::size_t CallsInProgress() const { return FWriting.size(); }

private:
    void CallerArrived();
    std::unique_ptr<TAmbrelSocket> AcceptCaller();
    void KeepWriting(std::unique_ptr<TAmbrelSocket> caller);
    void WritingEnded(TCustomWSocket* caller);
    std::unique_ptr<TAmbrelSocket> TakeWriting(TCustomWSocket* caller);
    void Dispose(std::unique_ptr<TAmbrelSocket> socket);
    bool Running(const TCustomWSocket* socket) const;
    void ForgetFinished();

    TAmbrel* FOwner;
    std::unique_ptr<TAmbrelSocket> FListener;
    std::vector<std::unique_ptr<TAmbrelSocket>> FWriting;
    // Callers done with inside their own notification, freed once it is over.
    std::vector<std::unique_ptr<TAmbrelSocket>> FFinished;
    // The sockets whose notifications are running, innermost last.  Held
    // apart from the group so that a handler that destroys the engine leaves
    // it behind for the notifications to unwind with.
    std::shared_ptr<std::vector<TCustomWSocket*>> FRunning = std::make_shared<std::vector<TCustomWSocket*>>();
};

} // namespace orv
