#pragma once
// The socket library as the socket layer sees it: a Windows-Sockets-like
// interface over POSIX.  Every function reports failure as on that platform
// (-1, or an empty result) and records a Windows Sockets error number as the
// thread's last socket error.
//
// The POSIX functions behind it are bound at run time: each slot of the entry
// table is looked up in the C library on its first call (BindSocketEntry) and
// the table is emptied when the last socket object goes away
// (UnloadSocketApi).  Tests overwrite slots to inject faults (a partial send,
// a failing close, a reset); an injected function reports its failure through
// errno like the real one.
#include "platform/Message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace orv::platform {

class Notifier;

// The entry table: one slot per C library function the socket layer calls.
struct SocketEntries {
    int (*socket)(int, int, int) = nullptr;
    int (*close)(int) = nullptr;
    int (*shutdown)(int, int) = nullptr;
    int (*connect)(int, const sockaddr*, socklen_t) = nullptr;
    int (*bind)(int, const sockaddr*, socklen_t) = nullptr;
    int (*listen)(int, int) = nullptr;
    int (*accept)(int, sockaddr*, socklen_t*) = nullptr;
    ssize_t (*send)(int, const void*, size_t, int) = nullptr;
    ssize_t (*sendmsg)(int, const msghdr*, int) = nullptr;
    ssize_t (*sendto)(int, const void*, size_t, int, const sockaddr*, socklen_t) = nullptr;
    ssize_t (*recv)(int, void*, size_t, int) = nullptr;
    ssize_t (*recvfrom)(int, void*, size_t, int, sockaddr*, socklen_t*) = nullptr;
    int (*ioctl)(int, unsigned long, ...) = nullptr;
    int (*fcntl)(int, int, ...) = nullptr;
    int (*setsockopt)(int, int, int, const void*, socklen_t) = nullptr;
    int (*getsockopt)(int, int, int, void*, socklen_t*) = nullptr;
    int (*getsockname)(int, sockaddr*, socklen_t*) = nullptr;
    int (*getpeername)(int, sockaddr*, socklen_t*) = nullptr;
    int (*gethostname)(char*, size_t) = nullptr;
    int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;
    void (*freeaddrinfo)(addrinfo*) = nullptr;
    int (*getnameinfo)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) = nullptr;
    int (*getservbyname_r)(const char*, const char*, servent*, char*, size_t, servent**) = nullptr;
    int (*getprotobyname_r)(const char*, protoent*, char*, size_t, protoent**) = nullptr;
};

// The process-wide table.  Slots fill themselves on first call.
SocketEntries& socketEntries();

// Loads the C library when needed and returns the entry point called name
// (nullptr for an empty name, which only forces loading).  Throws
// ESocketException "Unable to load <library> Error #<n>" or
// "Procedure <name> not found in <library> Error #<n>".
void* BindSocketEntry(const char* name);

// Releases the library and empties every slot of the table.
void UnloadSocketApi();
bool socketApiLoaded();

// The thread's last socket error (a Windows Sockets number).
int lastError();
void setLastError(int error);

// Host entry as the look-ups return it: official name, aliases and IPv4
// addresses in network byte order, in the resolver's order.
struct HostEntry {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<std::uint32_t> addresses;
};

// Asynchronous select event bits.
enum SelectEvent : unsigned {
    fdRead = 1,
    fdWrite = 2,
    fdOob = 4,
    fdAccept = 8,
    fdConnect = 16,
    fdClose = 32,
};

namespace ws {

int socket(int family, int type, int protocol);
// Closes the handle and forgets every notification still queued for it.
int closesocket(int handle);
int shutdown(int handle, int how);
// Non-blocking once select was requested: "in progress" is -1 with 10035.
int connect(int handle, const sockaddr_in& address);
int bind(int handle, const sockaddr_in& address);
int listen(int handle, int backlog);
// Re-enables the accept notification.  peer may be null.
int accept(int handle, sockaddr_in* peer);
// send() and sendv() re-enable the write notification when refused with 10035.
int send(int handle, const void* data, int len, int flags);
int sendv(int handle, const iovec* chunks, int count, int flags);
int sendto(int handle, const void* data, int len, int flags, const sockaddr_in& to);
// recv() and recvfrom() re-enable the read notification.
int recv(int handle, void* buffer, int len, int flags);
int recvfrom(int handle, void* buffer, int len, int flags, sockaddr_in* from, socklen_t* fromLen);
// Bytes readable now (FIONREAD): 0 or -1.
int readableCount(int handle, unsigned long& count);
int setsockopt(int handle, int level, int option, const void* value, int len);
int getsockopt(int handle, int level, int option, void* value, socklen_t* len);
int getsockname(int handle, sockaddr_in* address);
int getpeername(int handle, sockaddr_in* address);
int gethostname(char* name, int len);

// Blocking look-ups.  Failures set the last error (11001..11004).
std::optional<HostEntry> gethostbyname(const std::string& name);
// Port in network byte order; protocol may be empty.
std::optional<std::uint16_t> getservbyname(const std::string& service, const std::string& protocol);
std::optional<int> getprotobyname(const std::string& name);

// Dotted text -> address in network byte order; INADDR_NONE (all ones) when
// the text is not an address, as on the platform this mirrors.
std::uint32_t inet_addr(const std::string& text);
std::string inet_ntoa(std::uint32_t address);

// Asynchronous select: from now on each event of mask that occurs on handle
// posts Message{msgId, handle, makeSelectReply(event, error)} to notifier,
// once, re-enabled as the platform this mirrors does it: read after recv,
// write after a send refused with 10035, accept after accept.  Connect and
// close are reported once.  An empty mask cancels.  The handle is switched to
// non-blocking mode.  Returns 0 or -1 with the last error set.
int asyncSelect(int handle, const Notifier& notifier, unsigned msgId, unsigned mask);

// Asynchronous look-ups run the blocking look-up on another thread and post
// Message{msgId, request, makeSelectReply(0, error), payload = HostEntry} to
// the notifier.  Request handles are unique and non-zero; 0 means the
// look-up could not start (last error set).
using LookupHandle = std::uintptr_t;
LookupHandle asyncGetHostByName(const Notifier& notifier, unsigned msgId, const std::string& name);
LookupHandle asyncGetHostByAddr(const Notifier& notifier, unsigned msgId, std::uint32_t address);
// Cancels a pending request: its completion is never delivered.  -1 with
// 10022 for an unknown or completed request.
int cancelAsyncRequest(LookupHandle request);

} // namespace ws
} // namespace orv::platform
