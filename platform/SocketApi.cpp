/*
 * Wraps the system socket calls in the conventions of the platform the code mirrors. Each entry
 * point is looked up by name in a library loaded at run time and kept in the shared SocketEntries
 * table. Failures set a per-thread last error translated from errno. Calls that start, finish or
 * consume a readiness condition tell the calling thread's SelectWatcher, so that it reclassifies
 * or re-arms the watch. UnloadSocketApi closes the library and empties every slot, so the next
 * call binds again. Database look-ups retry with a growing scratch buffer, and address text is
 * parsed and printed by hand.
 */
#include "platform/SocketApi.h"

#include "platform/EventLoopImpl.h"
#include "platform/Exceptions.h"
#include "platform/HostLookup.h"
#include "platform/SelectWatcher.h"
#include "platform/SocketLibrary.h"
#include "platform/WinsockErrors.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace orv::platform {

// ---------------------------------------------------------------------------
// The entry table and its run-time binding.

namespace {

// The handle of the loaded library and the name it was loaded from, both guarded by mutex.
struct Library {
    std::mutex mutex;
    void* handle = nullptr;
    std::string name = "libc.so.6";
};

// Never destroyed: sockets closed by static destructors may still call in.
Library& library()
{
    static Library* instance = new Library;
    return *instance;
}

// Slots are read and written through atomic references because sockets of
// several threads may bind the same slot at once.
template <class Fn>
Fn loadSlot(Fn& slot)
{
    return std::atomic_ref<Fn>(slot).load(std::memory_order_acquire);
}

template <class Fn>
void storeSlot(Fn& slot, Fn value)
{
    std::atomic_ref<Fn>(slot).store(value, std::memory_order_release);
}

// The slot's function, bound on its first call.  A slot a test filled in is
// used as it is.
template <class Fn>
Fn entry(Fn SocketEntries::*slot, const char* name)
{
    // Two threads may both find the slot empty and both bind it; both store the same symbol from
    // the same library handle. BindSocketEntry throws rather than return null for a non-empty
    // name, so the result can be called.
    Fn& cell = socketEntries().*slot;
    Fn fn = loadSlot(cell);
    if (!fn) {
        fn = reinterpret_cast<Fn>(BindSocketEntry(name));
        storeSlot(cell, fn);
    }
    return fn;
}

// Stores null into every slot given, with release order, so that the next entry() binds it afresh.
template <class... Fn>
void emptySlots(Fn&... slots)
{
    (storeSlot(slots, static_cast<Fn>(nullptr)), ...);
}

std::string errorSuffix(int err)
{
    return " Error #" + std::to_string(err);
}

} // namespace

// A function-local static whose slots start null: each is bound on its first call unless a test
// filled it in.
SocketEntries& socketEntries()
{
    static SocketEntries table;
    return table;
}

// Loads the library on first need under the mutex. A null or empty name only forces that load and
// returns null. errno is cleared first so that a failed dlopen that leaves it at 0 still yields
// ENOENT in the message.
void* BindSocketEntry(const char* name)
{
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.handle) {
        errno = 0;
        lib.handle = ::dlopen(lib.name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle)
            throw ESocketException("Unable to load " + lib.name + errorSuffix(errno ? errno : ENOENT));
    }
    if (!name || !*name)
        return nullptr;
    ::dlerror();
    void* fn = ::dlsym(lib.handle, name);
    if (!fn)
        throw ESocketException(std::string("Procedure ") + name + " not found in " + lib.name +
                               errorSuffix(ENOENT));
    return fn;
}

void UnloadSocketApi()
{
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.handle) {
        ::dlclose(lib.handle);
        lib.handle = nullptr;
    }
    // The slots are emptied after the library is closed, so each later call binds against a newly
    // loaded library.
    SocketEntries& t = socketEntries();
    emptySlots(t.socket, t.close, t.shutdown, t.connect, t.bind, t.listen, t.accept, t.send, t.sendmsg, t.sendto,
               t.recv, t.recvfrom, t.ioctl, t.fcntl, t.setsockopt, t.getsockopt, t.getsockname, t.getpeername,
               t.gethostname, t.getaddrinfo, t.freeaddrinfo, t.getnameinfo, t.getservbyname_r,
               t.getprotobyname_r);
}

bool socketApiLoaded()
{
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    return lib.handle != nullptr;
}

std::string socketLibraryName()
{
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    return lib.name;
}

// The new name is used only by the next load; a library that is already loaded stays until
// UnloadSocketApi.
void setSocketLibraryName(std::string name)
{
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    lib.name = std::move(name);
}

// Binds all three resolver entries now, so a missing one throws here rather than inside the
// look-up.
ResolverCalls resolverCallsFromTable()
{
    return ResolverCalls{entry(&SocketEntries::getaddrinfo, "getaddrinfo"),
                         entry(&SocketEntries::freeaddrinfo, "freeaddrinfo"),
                         entry(&SocketEntries::getnameinfo, "getnameinfo")};
}

// ---------------------------------------------------------------------------
// The thread's last error.

namespace {

// Per thread, as on the mirrored platform; a successful call never clears it.
thread_local int threadLastError = 0;

// Records errno of a failed call (result -1) as the last error.
template <class R>
R mapped(R result, int err)
{
    if (result < 0)
        threadLastError = winsockErrorFromErrno(err);
    return result;
}

// For argument errors found before any system call is made: sets the error and returns -1 without
// touching the socket.
int refuse(int wsaError)
{
    threadLastError = wsaError;
    return -1;
}

bool wouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// A thread without a loop has no watcher, so nothing is re-armed; another thread's watcher is
// never touched.
void rearm(int handle, unsigned event)
{
    if (SelectWatcher* watcher = SelectWatcher::ofThisThread())
        watcher->rearm(handle, event);
}

// A handle number the kernel just handed out cannot belong to an old watch.
void adoptFreshHandle(int handle)
{
    // Drops any watch left under this number: a stale watch would keep its old generation and
    // mode, and notifications queued for the old socket would still count as current.
    if (SelectWatcher* watcher = SelectWatcher::ofThisThread())
        watcher->forget(handle);
    // Sockets must not leak into the programs a process starts.
    const int flags = ::fcntl(handle, F_GETFD);
    if (flags >= 0)
        ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
}

const sockaddr* asSockaddr(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

} // namespace

int lastError()
{
    return threadLastError;
}

void setLastError(int error)
{
    threadLastError = error;
}

// ---------------------------------------------------------------------------
// Socket calls.

namespace ws {

int socket(int family, int type, int protocol)
{
    const int handle = entry(&SocketEntries::socket, "socket")(family, type, protocol);
    // errno is saved at once because adoptFreshHandle's fcntl calls may overwrite it.
    const int err = errno;
    if (handle >= 0)
        adoptFreshHandle(handle);
    return mapped(handle, err);
}

int closesocket(int handle)
{
    // The watch is removed while the descriptor is still open, so that the epoll deletion can
    // still name it.
    if (SelectWatcher* watcher = SelectWatcher::ofThisThread())
        watcher->forget(handle);
    const int rc = entry(&SocketEntries::close, "close")(handle);
    // Linux releases the descriptor even when close is interrupted; a retry
    // could close a handle that another thread just opened.
    if (rc < 0 && errno == EINTR)
        return 0;
    return mapped(rc, errno);
}

int shutdown(int handle, int how)
{
    const int rc = entry(&SocketEntries::shutdown, "shutdown")(handle, how);
    return mapped(rc, errno);
}

int connect(int handle, const sockaddr_in& address)
{
    const int rc = entry(&SocketEntries::connect, "connect")(handle, asSockaddr(address), sizeof address);
    const int err = errno;
    // An immediate success is announced like a completed attempt: connect,
    // then write, from the loop.
    if (rc == 0 || err == EINPROGRESS || err == EAGAIN) {
        if (SelectWatcher* watcher = SelectWatcher::ofThisThread())
            watcher->connectStarted(handle);
    }
    return mapped(rc, err);
}

int bind(int handle, const sockaddr_in& address)
{
    const int rc = entry(&SocketEntries::bind, "bind")(handle, asSockaddr(address), sizeof address);
    return mapped(rc, errno);
}

int listen(int handle, int backlog)
{
    const int rc = entry(&SocketEntries::listen, "listen")(handle, backlog);
    const int err = errno;
    // Only a successful listen turns the watch into a listener that watches for incoming
    // connections.
    if (rc == 0) {
        if (SelectWatcher* watcher = SelectWatcher::ofThisThread())
            watcher->listenStarted(handle);
    }
    return mapped(rc, err);
}

int accept(int handle, sockaddr_in* peer)
{
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int accepted = entry(&SocketEntries::accept, "accept")(handle, reinterpret_cast<sockaddr*>(&from), &len);
    const int err = errno;
    // Re-armed whatever the outcome, so that a further pending connection is reported again.
    rearm(handle, fdAccept);
    if (accepted < 0)
        return mapped(accepted, err);
    adoptFreshHandle(accepted);
    if (peer)
        *peer = from;
    return accepted;
}

int send(int handle, const void* data, int len, int flags)
{
    // A negative length is refused before it is cast to size_t, where it would become a huge
    // count.
    if (len < 0)
        return refuse(wsaEINVAL);
    // MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE instead of raising SIGPIPE.
    const auto rc = entry(&SocketEntries::send, "send")(handle, data, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    const int err = errno;
    // A would-block or short send means the buffer filled, so the next writability is reported
    // again: with len 1000 and rc 400 write is re-armed; a full send leaves it disarmed.
    if ((rc < 0 && wouldBlock(err)) || (rc >= 0 && rc < len))
        rearm(handle, fdWrite);
    return static_cast<int>(mapped(rc, err));
}

int sendv(int handle, const iovec* chunks, int count, int flags)
{
    // Zero chunks with a null array is accepted and sends nothing.
    if (count < 0 || (count > 0 && !chunks))
        return refuse(wsaEINVAL);
    // The result must fit the int we return, so a gathered send of more
    // than INT_MAX bytes offers only its first INT_MAX bytes.
    std::vector<iovec> trimmed;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        // total never exceeds INT_MAX, so the subtraction cannot wrap. Example: three chunks of
        // 2^30 bytes; the second exceeds INT_MAX - 2^30 = 2^30 - 1, so the first chunk is kept
        // whole and the second is cut to 2^30 - 1, offering exactly INT_MAX bytes.
        if (chunks[i].iov_len > INT_MAX - total) {
            trimmed.assign(chunks, chunks + i);
            // When the chunks before i already sum to INT_MAX, no partial chunk is added.
            if (INT_MAX > total)
                trimmed.push_back(iovec{chunks[i].iov_base, INT_MAX - total});
            break;
        }
        total += chunks[i].iov_len;
    }
    msghdr message{};
    // An empty trimmed means nothing was cut and the caller's array is passed directly; msghdr's
    // field is non-const, but sendmsg only reads it.
    message.msg_iov = trimmed.empty() ? const_cast<iovec*>(chunks) : trimmed.data();
    message.msg_iovlen = trimmed.empty() ? static_cast<std::size_t>(count) : trimmed.size();
    const auto rc = entry(&SocketEntries::sendmsg, "sendmsg")(handle, &message, flags | MSG_NOSIGNAL);
    const int err = errno;
    // A short send is measured against what was offered: total when untrimmed, INT_MAX when
    // trimmed.
    if ((rc < 0 && wouldBlock(err)) || (rc >= 0 && static_cast<std::size_t>(rc) < (trimmed.empty() ? total : std::size_t{INT_MAX})))
        rearm(handle, fdWrite);
    return static_cast<int>(mapped(rc, err));
}

int sendto(int handle, const void* data, int len, int flags, const sockaddr_in& to)
{
    if (len < 0)
        return refuse(wsaEINVAL);
    const auto rc = entry(&SocketEntries::sendto, "sendto")(handle, data, static_cast<size_t>(len),
                                                             flags | MSG_NOSIGNAL, asSockaddr(to), sizeof to);
    const int err = errno;
    // Only a would-block re-arms writing here.
    if (rc < 0 && wouldBlock(err))
        rearm(handle, fdWrite);
    return static_cast<int>(mapped(rc, err));
}

int recv(int handle, void* buffer, int len, int flags)
{
    if (len < 0)
        return refuse(wsaEINVAL);
    const auto rc = entry(&SocketEntries::recv, "recv")(handle, buffer, static_cast<size_t>(len), flags);
    const int err = errno;
    // Any receive, including an end of stream or a failure, consumes or checks the condition, so
    // read is re-armed unconditionally.
    rearm(handle, fdRead);
    // A hard error returned by recv takes the kernel's pending socket error, so the watcher keeps
    // it; otherwise the close notification would find 0 and report an orderly close.
    if (rc < 0 && !wouldBlock(err) && err != EINTR) {
        if (SelectWatcher* watcher = SelectWatcher::ofThisThread())
            watcher->connectionLost(handle, err);
    }
    return static_cast<int>(mapped(rc, err));
}

int recvfrom(int handle, void* buffer, int len, int flags, sockaddr_in* from, socklen_t* fromLen)
{
    // A from without a length to fill is a bad pointer; a negative length is an invalid argument.
    if (len < 0 || (from && !fromLen))
        return refuse(len < 0 ? wsaEINVAL : wsaEFAULT);
    sockaddr_in source{};
    // The source is received locally and copied out only on success, so the caller's address stays
    // untouched on failure.
    socklen_t sourceLen = sizeof source;
    const auto rc = entry(&SocketEntries::recvfrom, "recvfrom")(
        handle, buffer, static_cast<size_t>(len), flags, reinterpret_cast<sockaddr*>(&source), &sourceLen);
    const int err = errno;
    rearm(handle, fdRead);
    if (rc >= 0 && from) {
        *from = source;
        *fromLen = sourceLen;
    }
    return static_cast<int>(mapped(rc, err));
}

int readableCount(int handle, unsigned long& count)
{
    int available = 0;
    const int rc = entry(&SocketEntries::ioctl, "ioctl")(handle, FIONREAD, &available);
    if (rc < 0)
        return mapped(rc, errno);
    // count is written only when the ioctl succeeded.
    count = static_cast<unsigned long>(available);
    return 0;
}

int setsockopt(int handle, int level, int option, const void* value, int len)
{
    // Refused before the cast to socklen_t, which is unsigned and would turn -1 into a huge
    // length.
    if (len < 0)
        return refuse(wsaEFAULT);
    const int rc = entry(&SocketEntries::setsockopt, "setsockopt")(handle, level, option, value,
                                                                    static_cast<socklen_t>(len));
    return mapped(rc, errno);
}

int getsockopt(int handle, int level, int option, void* value, socklen_t* len)
{
    const int rc = entry(&SocketEntries::getsockopt, "getsockopt")(handle, level, option, value, len);
    return mapped(rc, errno);
}

int getsockname(int handle, sockaddr_in* address)
{
    if (!address)
        return refuse(wsaEFAULT);
    socklen_t len = sizeof *address;
    const int rc = entry(&SocketEntries::getsockname, "getsockname")(handle, reinterpret_cast<sockaddr*>(address), &len);
    return mapped(rc, errno);
}

int getpeername(int handle, sockaddr_in* address)
{
    if (!address)
        return refuse(wsaEFAULT);
    socklen_t len = sizeof *address;
    const int rc = entry(&SocketEntries::getpeername, "getpeername")(handle, reinterpret_cast<sockaddr*>(address), &len);
    return mapped(rc, errno);
}

int gethostname(char* name, int len)
{
    // A null buffer or a size of zero or less is a bad buffer.
    if (!name || len <= 0)
        return refuse(wsaEFAULT);
    const int rc = entry(&SocketEntries::gethostname, "gethostname")(name, static_cast<size_t>(len));
    // A buffer too small for the name is a bad buffer on the platform we
    // mirror, not a name that is too long.
    if (rc < 0 && errno == ENAMETOOLONG)
        return refuse(wsaEFAULT);
    return mapped(rc, errno);
}

std::optional<HostEntry> gethostbyname(const std::string& name)
{
    // The last error is set only on failure; a success leaves the previous one.
    LookupResult result = lookupHostByName(name, resolverCallsFromTable());
    if (!result.entry)
        threadLastError = result.error;
    return std::move(result.entry);
}

namespace {

// The reentrant database calls want a scratch area; a long entry asks for a
// bigger one, up to a limit no sane entry reaches.
constexpr std::size_t databaseBufferLimit = 1 << 20;

template <class Record, class Call>
std::optional<Record> databaseLookup(Call call)
{
    // Starts at 1024 bytes and doubles on each ERANGE: 1024, 2048, up to 1 MiB after ten
    // doublings; an ERANGE at that size falls through and is reported as an error.
    std::vector<char> scratch(1024);
    for (;;) {
        Record record{};
        Record* found = nullptr;
        const int rc = call(&record, scratch.data(), scratch.size(), &found);
        if (rc == ERANGE && scratch.size() < databaseBufferLimit) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 && rc != ENOENT) {
            threadLastError = winsockErrorFromErrno(rc);
            return std::nullopt;
        }
        // A result of 0 or ENOENT without a record means the name is unknown, reported as no data.
        if (!found) {
            threadLastError = wsaNO_DATA;
            return std::nullopt;
        }
        return record;
    }
}

} // namespace

std::optional<std::uint16_t> getservbyname(const std::string& service, const std::string& protocol)
{
    const auto fn = entry(&SocketEntries::getservbyname_r, "getservbyname_r");
    // An empty protocol passes null, so an entry for any protocol matches.
    const char* proto = protocol.empty() ? nullptr : protocol.c_str();
    const auto record = databaseLookup<servent>([&](servent* r, char* buf, std::size_t size, servent** found) {
        return fn(service.c_str(), proto, r, buf, size, found);
    });
    if (!record)
        return std::nullopt;
    // s_port is returned as the database gives it, in network byte order.
    return static_cast<std::uint16_t>(record->s_port);
}

std::optional<int> getprotobyname(const std::string& name)
{
    const auto fn = entry(&SocketEntries::getprotobyname_r, "getprotobyname_r");
    const auto record = databaseLookup<protoent>([&](protoent* r, char* buf, std::size_t size, protoent** found) {
        return fn(name.c_str(), r, buf, size, found);
    });
    if (!record)
        return std::nullopt;
    return record->p_proto;
}

std::uint32_t inet_addr(const std::string& text)
{
    std::uint32_t groups[4] = {};
    std::size_t group = 0;
    bool digitSeen = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            groups[group] = groups[group] * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after every digit, so a group cannot overflow: "256" fails on its third
            // digit. Leading zeros are read as decimal, so "010" is 10.
            if (groups[group] > 255)
                return INADDR_NONE;
            digitSeen = true;
        } else if (c == '.' && digitSeen && group < 3) {
            ++group;
            digitSeen = false;
        } else {
            return INADDR_NONE;
        }
    }
    if (group != 3 || !digitSeen)
        return INADDR_NONE;
    const std::uint32_t hostOrder = (groups[0] << 24) | (groups[1] << 16) | (groups[2] << 8) | groups[3];
    return htonl(hostOrder);
}

std::string inet_ntoa(std::uint32_t address)
{
    // Converts to host order and prints the bytes from the most significant down.
    const std::uint32_t h = ntohl(address);
    return std::to_string(h >> 24) + '.' + std::to_string((h >> 16) & 0xFF) + '.' + std::to_string((h >> 8) & 0xFF) +
           '.' + std::to_string(h & 0xFF);
}

int asyncSelect(int handle, const Notifier& notifier, unsigned msgId, unsigned mask)
{
    // Watches belong to the loop of the notifier's thread, and only that
    // thread may touch them.
    if (threadLoopIfAny() != &notifier.loop())
        return refuse(wsaEINVAL);
    // A mask of 0 cancels the watch; a failing errno, such as EBADF for a negative handle, becomes
    // the last error.
    const int err = notifier.loop().selectWatcher().request(handle, notifier.id(), msgId, mask);
    return err ? refuse(winsockErrorFromErrno(err)) : 0;
}

} // namespace ws
} // namespace orv::platform
