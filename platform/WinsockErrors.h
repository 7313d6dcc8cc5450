#pragma once
// Every error number the socket layer shows (in events, LastError and
// messages) is a Windows Sockets number.  These are the ones the layer names,
// and the mappings from POSIX errno values and resolver failures.

namespace orv::platform {

enum WinsockError : int {
    wsaNoError = 0,
    wsaEINTR = 10004,
    wsaEBADF = 10009,
    wsaEACCES = 10013,
    wsaEFAULT = 10014,
    wsaEINVAL = 10022,
    wsaEMFILE = 10024,
    wsaEWOULDBLOCK = 10035,
    wsaEINPROGRESS = 10036,
    wsaEALREADY = 10037,
    wsaENOTSOCK = 10038,
    wsaEDESTADDRREQ = 10039,
    wsaEMSGSIZE = 10040,
    wsaEPROTOTYPE = 10041,
    wsaENOPROTOOPT = 10042,
    wsaEPROTONOSUPPORT = 10043,
    wsaESOCKTNOSUPPORT = 10044,
    wsaEOPNOTSUPP = 10045,
    wsaEPFNOSUPPORT = 10046,
    wsaEAFNOSUPPORT = 10047,
    wsaEADDRINUSE = 10048,
    wsaEADDRNOTAVAIL = 10049,
    wsaENETDOWN = 10050,
    wsaENETUNREACH = 10051,
    wsaENETRESET = 10052,
    wsaECONNABORTED = 10053,
    wsaECONNRESET = 10054,
    wsaENOBUFS = 10055,
    wsaEISCONN = 10056,
    wsaENOTCONN = 10057,
    wsaESHUTDOWN = 10058,
    wsaETOOMANYREFS = 10059,
    wsaETIMEDOUT = 10060,
    wsaECONNREFUSED = 10061,
    wsaELOOP = 10062,
    wsaENAMETOOLONG = 10063,
    wsaEHOSTDOWN = 10064,
    wsaEHOSTUNREACH = 10065,
    wsaENOTEMPTY = 10066,
    wsaEPROCLIM = 10067,
    wsaEUSERS = 10068,
    wsaEDQUOT = 10069,
    wsaESTALE = 10070,
    wsaEREMOTE = 10071,
    wsaSYSNOTREADY = 10091,
    wsaVERNOTSUPPORTED = 10092,
    wsaNOTINITIALISED = 10093,
    wsaHOST_NOT_FOUND = 11001,
    wsaTRY_AGAIN = 11002,
    wsaNO_RECOVERY = 11003,
    wsaNO_DATA = 11004,
};

// errno value -> Windows Sockets number (EAGAIN and EINPROGRESS both give
// 10035, as a non-blocking connect in progress does there).  0 stays 0; an
// errno without an equivalent gives 10022.  A value that already is a Windows
// Sockets number passes unchanged: fault-injecting entry points use that to
// report errors POSIX has no name for.
int winsockErrorFromErrno(int err);

// getaddrinfo()/getnameinfo() failure (EAI_*) -> 11001..11004 or an errno
// mapping for EAI_SYSTEM.
int winsockErrorFromResolver(int eai, int err);

} // namespace orv::platform
