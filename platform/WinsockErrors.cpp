#include "platform/WinsockErrors.h"

#include <cerrno>
#include <netdb.h>

namespace orv::platform {

namespace {

// POSIX errno values are small; a value in this range can only come from an
// injected entry point that wants to report a Windows Sockets error with no
// POSIX counterpart (10093, "not initialised", for one).
constexpr int firstWinsockNumber = 10000;
constexpr int lastWinsockNumber = 11999;

} // namespace

int winsockErrorFromErrno(int err)
{
    if (err >= firstWinsockNumber && err <= lastWinsockNumber)
        return err;
    switch (err) {
    case 0: return wsaNoError;
    case EINTR: return wsaEINTR;
    case EACCES:
    case EPERM: return wsaEACCES;
    case EFAULT: return wsaEFAULT;
    case EINVAL: return wsaEINVAL;
    case EMFILE:
    case ENFILE: return wsaEMFILE;
    // A non-blocking call that cannot finish at once, a connection attempt
    // included, is "would block" on the platform we mirror.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return wsaEWOULDBLOCK;
    case EALREADY: return wsaEALREADY;
    // A bad descriptor is what that platform calls an invalid socket handle.
    case EBADF:
    case ENOTSOCK: return wsaENOTSOCK;
    case EDESTADDRREQ: return wsaEDESTADDRREQ;
    case EMSGSIZE: return wsaEMSGSIZE;
    case EPROTOTYPE: return wsaEPROTOTYPE;
    case ENOPROTOOPT: return wsaENOPROTOOPT;
    case EPROTONOSUPPORT: return wsaEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return wsaESOCKTNOSUPPORT;
    case EOPNOTSUPP:
    case ENOSYS: return wsaEOPNOTSUPP;
    case EPFNOSUPPORT: return wsaEPFNOSUPPORT;
    case EAFNOSUPPORT: return wsaEAFNOSUPPORT;
    case EADDRINUSE: return wsaEADDRINUSE;
    case EADDRNOTAVAIL: return wsaEADDRNOTAVAIL;
    case ENETDOWN: return wsaENETDOWN;
    case ENETUNREACH: return wsaENETUNREACH;
    case ENETRESET: return wsaENETRESET;
    // A send on a connection the peer has reset or closed: reported as an
    // aborted connection, which the socket layer treats as the end of the
    // session rather than as an error to raise.
    case EPIPE:
    case ECONNABORTED: return wsaECONNABORTED;
    case ECONNRESET: return wsaECONNRESET;
    case ENOBUFS:
    case ENOMEM: return wsaENOBUFS;
    case EISCONN: return wsaEISCONN;
    case ENOTCONN: return wsaENOTCONN;
    case ESHUTDOWN: return wsaESHUTDOWN;
    case ETOOMANYREFS: return wsaETOOMANYREFS;
    case ETIMEDOUT: return wsaETIMEDOUT;
    case ECONNREFUSED: return wsaECONNREFUSED;
    case ELOOP: return wsaELOOP;
    case ENAMETOOLONG: return wsaENAMETOOLONG;
    case EHOSTDOWN: return wsaEHOSTDOWN;
    case EHOSTUNREACH: return wsaEHOSTUNREACH;
    case ENOTEMPTY: return wsaENOTEMPTY;
    case EUSERS: return wsaEUSERS;
    case EDQUOT: return wsaEDQUOT;
    case ESTALE: return wsaESTALE;
    case EREMOTE: return wsaEREMOTE;
    default: return wsaEINVAL;
    }
}

int winsockErrorFromResolver(int eai, int err)
{
    switch (eai) {
    case 0: return wsaNoError;
    case EAI_NONAME: return wsaHOST_NOT_FOUND;
    case EAI_AGAIN: return wsaTRY_AGAIN;
    case EAI_FAIL: return wsaNO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return wsaNO_DATA;
    case EAI_SERVICE: return wsaNO_DATA;
    case EAI_MEMORY: return wsaENOBUFS;
    case EAI_FAMILY: return wsaEAFNOSUPPORT;
    case EAI_SOCKTYPE: return wsaESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return wsaEINVAL;
    case EAI_OVERFLOW: return wsaEFAULT;
    case EAI_SYSTEM: return err != 0 ? winsockErrorFromErrno(err) : wsaNO_RECOVERY;
    default: return wsaNO_RECOVERY;
    }
}

} // namespace orv::platform
