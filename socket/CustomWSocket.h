#pragma once
// The base of the socket class chain: one IPv4 socket (TCP stream, UDP
// datagram or raw) in non-blocking mode whose platform notifications become
// events.  Nothing blocks: Connect only starts a connection, Send queues
// bytes and pushes what the network accepts, and everything else happens when
// a notification arrives through the owning thread's event loop.
//
// Handlers may call any operation of the socket, start its next session
// from OnSessionClosed (after a peer close that event comes while the ended
// session still holds its handle, so the handler closes it first), or
// destroy it: PostRelease leaves the destruction to the loop, and a plain
// delete from inside an event is safe too, because every frame that raised
// an event asks the socket's liveness token before it touches the socket
// again.
#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Notifier.h"
#include "platform/SocketApi.h"
#include "socket/WSockBuf.h"
#include "socket/WSocketTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/time.h>

namespace orv {

class TCustomWSocket : public TComponent {
public:
    explicit TCustomWSocket(TComponent* owner = nullptr);
    ~TCustomWSocket() override;

    // --- Properties ------------------------------------------------------
    const std::string& Addr() const { return FAddr; }
    void SetAddr(const std::string& value);
    const std::string& Port() const { return FPort; }
    virtual void SetPort(const std::string& value);
    const std::string& Proto() const { return FProto; }
    virtual void SetProto(const std::string& value);
    const std::string& LocalAddr() const { return FLocalAddr; }
    void SetLocalAddr(const std::string& value);
    const std::string& LocalPort() const { return FLocalPort; }
    void SetLocalPort(const std::string& value);

    virtual std::string PeerAddr();
    virtual std::string PeerPort();
    const std::string& DnsResult() const { return FDnsResult; }
    const std::vector<std::string>& DnsResultList() const { return FDnsResultList; }

    TSocketState State() const { return FState; }
    TSocketHandle Handle() const { return FHandle; }
    int ReadCount() const { return FReadCount; }
    virtual int RcvdCount();
    int LastError() const { return FLastError; }

    bool MultiThreaded() const { return FMultiThreaded; }
    void SetMultiThreaded(bool value) { FMultiThreaded = value; }
    bool MultiCast() const { return FMultiCast; }
    void SetMultiCast(bool value) { FMultiCast = value; }
    const std::string& MultiCastAddrStr() const { return FMultiCastAddrStr; }
    void SetMultiCastAddrStr(const std::string& value) { FMultiCastAddrStr = value; }
    int MultiCastIpTTL() const { return FMultiCastIpTTL; }
    void SetMultiCastIpTTL(int value) { FMultiCastIpTTL = value; }
    bool ReuseAddr() const { return FReuseAddr; }
    void SetReuseAddr(bool value) { FReuseAddr = value; }
    TWSocketOptions ComponentOptions() const { return FComponentOptions; }
    void SetComponentOptions(TWSocketOptions value) { FComponentOptions = value; }
    int FlushTimeout() const { return FFlushTimeout; }
    void SetFlushTimeout(int value) { FFlushTimeout = value; }
    TSocketSendFlags SendFlags();
    void SetSendFlags(TSocketSendFlags value);
    TSocketLingerOnOff LingerOnOff() const { return FLingerOnOff; }
    void SetLingerOnOff(TSocketLingerOnOff value) { FLingerOnOff = value; }
    int LingerTimeout() const { return FLingerTimeout; }
    void SetLingerTimeout(int value) { FLingerTimeout = value; }
    int BlockSize() const { return FBlockSize; }
    bool IsSendQueueEmpty() const { return SendQueueEmpty; }
    // Bytes queued and not yet accepted by the network.
    std::size_t BufferedSendBytes() const;
    bool QuitSeen() const { return FQuitSeen; }

    // --- Events ----------------------------------------------------------
    TSessionEvent OnSessionAvailable;
    TSessionEvent OnSessionConnected;
    TSessionEvent OnSessionClosed;
    TChangeStateEvent OnChangeState;
    TSessionEvent OnDataAvailable;
    TSessionEvent OnDataSent;
    TSendDataEvent OnSendData;
    TSessionEvent OnDnsLookupDone;
    TNotifyEvent OnError;
    TBgExceptionEvent OnBgException;

    // --- Operations ------------------------------------------------------
    virtual void Connect();
    virtual void Close();
    virtual void PostClose();
    virtual void PostRelease();
    virtual void Abort();
    virtual void Flush();
    virtual void AwaitClose();
    virtual void Listen();
    virtual TSocketHandle Accept();
    virtual int Receive(void* buffer, int size);
    virtual std::string ReceiveText();
    virtual int ReceiveFrom(void* buffer, int size, sockaddr_in* from, socklen_t* fromLen);
    virtual int Send(const void* data, int len);
    virtual int SendTo(const sockaddr_in& dest, int destLen, const void* data, int len);
    virtual int SendText(const std::string& str);
    virtual void DnsLookup(const std::string& hostName);
    virtual void ReverseDnsLookup(const std::string& hostAddr);
    virtual void AbortDnsLookup();
    virtual int GetPeerName(sockaddr_in* name, socklen_t* nameLen);
    virtual int GetSockName(sockaddr_in* name, socklen_t* nameLen);
    virtual std::string GetSockPort();
    virtual std::string GetSockAddr();
    virtual void Dup(TSocketHandle newHandle);
    virtual void Shutdown(int how);
    virtual void Pause();
    virtual void Resume();
    virtual void PumpMessages();

    // Helpers on a (seconds, microseconds) pair.
    static bool TimeValIsSet(const timeval& tv);
    static void TimeValClear(timeval& tv);
    static bool TimeValCompare(const timeval& a, const timeval& b, bool wantEqual);

    // Number of live socket objects.
    static int LiveSocketCount();

    // The socket's endpoint on its thread's event loop.
    const platform::Notifier* Notifier() const { return FNotifier.get(); }

protected:
    // What a frame that raises an event remembers of the socket, so that it
    // can tell afterwards whether the handler destroyed the socket (nothing
    // of it may be touched then) or ended the session the frame was working
    // on (another one may have started meanwhile).  Every frame that goes on
    // after raising an event asks its token first.
    class SessionToken {
    public:
        // False once the socket is being destroyed.
        bool Alive() const { return *alive_; }
        // Alive, and no other handle was opened since the token was taken.
        bool SameSession() const { return Alive() && socket_->HandleGeneration == generation_; }
        // The same session, with its handle still open.
        bool Current() const
        {
            return SameSession() && socket_->FHandle != INVALID_SOCKET && socket_->FHandle == handle_;
        }

    private:
        friend class TCustomWSocket;
        explicit SessionToken(const TCustomWSocket& socket)
            : alive_(socket.FAlive), socket_(&socket), handle_(socket.FHandle), generation_(socket.HandleGeneration)
        {
        }
        std::shared_ptr<const bool> alive_;
        const TCustomWSocket* socket_;
        TSocketHandle handle_;
        std::uint64_t generation_;
    };
    SessionToken CurrentSession() const { return SessionToken(*this); }

    // Sleeps until the thread's loop has something to do (a notification, a
    // handle's news, a due timer) or the limit passes, then does it as
    // PumpMessages does.  What the waits of this chain use instead of
    // polling the loop.
    void WaitForMessages(std::chrono::milliseconds limit);

    // --- Hooks of the class chain ---------------------------------------
    virtual void HandleNotification(const platform::Message& msg);
    virtual void AllocateNotifier();
    virtual void ReleaseNotifier();
    virtual void ResetToDefaults();
    virtual void DisconnectSocket(bool shutdown, std::uint16_t error);
    // False when the bind failed and was reported.
    virtual bool BindLocal();
    virtual int SendChunk(const void* data, int len);
    virtual void RaiseErrorFmt(const char* format, ...);
    virtual void RaiseError(const std::string& msg);
    virtual void HandleEscapedException(const std::exception& e);
    virtual bool FireDataAvailable(std::uint16_t error);
    virtual void FireSessionAvailable(std::uint16_t error);
    virtual void FireSessionConnected(std::uint16_t error);
    virtual void FireSessionClosed(std::uint16_t error);
    virtual void FireDataSent(std::uint16_t error);
    virtual void FireChangeState(TSocketState oldState, TSocketState newState);
    virtual void FireDnsLookupDone(std::uint16_t error);
    virtual void FireError();
    virtual int RawReceive(void* buffer, int size, int flags);
    virtual int RawReceiveFrom(void* buffer, int size, int flags, sockaddr_in* from, socklen_t* fromLen);

    // --- Non-virtual helpers ---------------------------------------------
    void TryToSend();
    void AppendToSendBuffer(const void* data, int len);
    bool NothingQueued() const;
    bool SendDirectThenQueue(const char* data, int len);
    void HandleSendFailure(int error);
    std::unique_ptr<TBuffer> NewBlock() const;
    static void RecycleBlock(std::unique_ptr<TBuffer> block);
    void DiscardSendBuffer();
    void ReceiveLoop(std::uint16_t error, TWSocketOptions options);
    // False when the option could not be applied and that was reported.
    bool ApplyLinger();
    void SetState(TSocketState newState);
    void ReportSocketError(const std::string& label);
    void FireSendData(int bytesSent);
    // The fixed refusals of Connect ("Socket already in use", no port,
    // address or protocol); false when one was reported.
    bool ConnectPreChecks();
    void ResolveAddressRecord();
    // Reports a resolver's failure with the platform error the resolver left
    // behind in LastError, so that OnError reads the number the message names.
    void ReportResolveFailure(const std::string& prefix, const Exception& e);
    // Bookkeeping of every receive: ReadCount, or LastError on failure.
    // Inline: the line layer counts every line it hands out.
    void CountReceived(int result)
    {
        if (result < 0) {
            CountFailedReceive();
            return;
        }
        // A long session may pass the range of the counter; it wraps
        // instead of overflowing.
        FReadCount = static_cast<int>(static_cast<unsigned>(FReadCount) + static_cast<unsigned>(result));
    }
    void CountFailedReceive();

    // --- State ---------------------------------------------------------------
    std::string FDnsResult;
    std::vector<std::string> FDnsResultList;
    TSocketHandle AcceptedHandle = INVALID_SOCKET;
    std::deque<std::unique_ptr<TBuffer>> SendBlocks;
    int FBlockSize = 1460;
    int SendFlagValue = 0;
    int FLastError = 0;
    std::unique_ptr<platform::Notifier> FNotifier;
    platform::ws::LookupHandle LookupRequest = 0;
    TSocketHandle FHandle = INVALID_SOCKET;
    std::string FAddr;
    bool HasAddr = false;
    bool AddrReady = false;
    int AddrFamily = AF_INET;
    int ProtoNumber = IPPROTO_TCP;
    bool HasProto = true;
    bool ProtoReady = false;
    std::string FProto = "tcp";
    std::string FPort;
    bool HasPort = false;
    bool PortReady = false;
    std::uint16_t PortNumber = 0;
    std::string FLocalPort = "0";
    bool LocalPortReady = false;
    std::uint16_t LocalPortNumber = 0;
    std::string FLocalAddr = "0.0.0.0";
    int SocketType = SOCK_STREAM;
    TSocketLingerOnOff FLingerOnOff = wsLingerOn;
    int FLingerTimeout = 0;
    bool SendQueueEmpty = true;
    int FReadCount = 0;
    bool Suspended = false;
    bool ClosedReported = false;
    int FFlushTimeout = 60;
    bool FMultiThreaded = false;
    bool FMultiCast = false;
    std::string FMultiCastAddrStr;
    int FMultiCastIpTTL = 1;
    bool FReuseAddr = false;
    TWSocketOptions FComponentOptions = 0;
    TSocketState FState = wsClosed;
    bool FQuitSeen = false;
    unsigned SelectMask = 0;
    // Remote address for Connect; local bind address for Listen.
    sockaddr_in Sin{};
    // The error of the close notification whose remaining bytes are being
    // drained, 0 otherwise.  The notification has taken the error from the
    // handle, so a read that meets the end of the stream cannot tell a reset
    // from an orderly close by itself.
    std::uint16_t ClosingError = 0;

private:
    void AdoptHandle(TSocketHandle handle);
    bool OpenHandle(const char* label);
    // Closes the handle, if there is one, without raising any event: for
    // handles no session owns and for connections already known to be lost.
    void DropStrayHandle();

    void HandleSocketEvent(unsigned event, std::uint16_t error);
    void ReuseListeningPort();
    void StartLookupAfresh();
    bool PeerName(sockaddr_in& peer, const char* label);
    void HandleLookupDone(const platform::Message& msg);
    void HandleReverseLookupDone(const platform::Message& msg);
    // Offers the pending bytes of the first blocks (at most 64) to one send
    // call; sets offered to their count and returns the call's result.
    int SendGathered(int& offered);
    void ConsumeSent(int count);
    bool ConnectResolve();
    bool ConnectSetUpDatagram();
    bool ConnectSetUpStream();
    bool ListenResolve();
    bool JoinMulticastGroup();
    bool SetOption(int level, int option, int value, const char* label);
    void ResetQuietly();
    void KeepAcceptedBytes();

    static std::atomic<int> LiveSockets;
    // Shared with the session tokens; cleared when destruction starts.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    // Counts the handles this object opened or adopted: the number alone
    // does not tell sessions apart, because a handler may close the socket
    // and open a new one that gets the same number from the kernel.
    std::uint64_t HandleGeneration = 0;
    bool InTryToSend = false;
    // The sending direction of the current handle was shut down here.
    bool SendShutDown = false;
};

} // namespace orv
