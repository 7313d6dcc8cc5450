/* The vocabulary that a component library and its hosts share across the
 * C boundary: result codes, 128-bit ids, the automation boolean, variants
 * for calls by member id, and the tables every object, class factory and
 * placed control starts with.
 *
 * It is plain C so that a host in any language with a C foreign-function
 * interface can use it.  An interface pointer points at a struct whose
 * first member is its table of functions; every function takes that
 * pointer as its first argument.
 *
 * Strings cross the boundary as NUL-terminated UTF-8.  Strings handed to a
 * library are borrowed for the call (a null pointer reads as an empty
 * string).  Strings handed out (out-parameters and string variants) are
 * allocated with malloc and belong to the caller, who frees them with free
 * (or OrvVariantClear).
 *
 * Everything here is our own layer; nothing is taken from any other
 * component system's headers. */
#ifndef ORV_PLATFORM_COMTYPES_H
#define ORV_PLATFORM_COMTYPES_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- Result codes ------------------------------------------------------
 * Zero or positive: success; negative (top bit set): failure.  After a
 * failure the calling thread's error text says what went wrong
 * (IOrvControl.GetErrorInfo). */
typedef int32_t OrvHResult;

#define ORV_SUCCEEDED(hr) ((OrvHResult)(hr) >= 0)
#define ORV_FAILED(hr) ((OrvHResult)(hr) < 0)

#define ORV_S_OK ((OrvHResult)0)
#define ORV_S_FALSE ((OrvHResult)1)
#define ORV_E_NOTIMPL ((OrvHResult)0x80004001u)
#define ORV_E_NOINTERFACE ((OrvHResult)0x80004002u)
#define ORV_E_POINTER ((OrvHResult)0x80004003u)
#define ORV_E_FAIL ((OrvHResult)0x80004005u)
#define ORV_E_UNEXPECTED ((OrvHResult)0x8000FFFFu)
#define ORV_E_OUTOFMEMORY ((OrvHResult)0x8007000Eu)
#define ORV_E_INVALIDARG ((OrvHResult)0x80070057u)
#define ORV_E_ACCESSDENIED ((OrvHResult)0x80070005u)
/* The object lives on another thread; nothing was touched. */
#define ORV_E_WRONG_THREAD ((OrvHResult)0x8001010Eu)
#define ORV_DISP_E_MEMBERNOTFOUND ((OrvHResult)0x80020003u)
#define ORV_DISP_E_TYPEMISMATCH ((OrvHResult)0x80020005u)
#define ORV_DISP_E_UNKNOWNNAME ((OrvHResult)0x80020006u)
#define ORV_DISP_E_BADPARAMCOUNT ((OrvHResult)0x8002000Eu)
#define ORV_CLASS_E_NOAGGREGATION ((OrvHResult)0x80040110u)
#define ORV_CLASS_E_CLASSNOTAVAILABLE ((OrvHResult)0x80040111u)
#define ORV_CONNECT_E_CANNOTCONNECT ((OrvHResult)0x80040202u)
#define ORV_SELFREG_E_CLASS ((OrvHResult)0x80040201u)

/* --- Ids and the automation boolean ------------------------------------ */
typedef struct OrvGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} OrvGuid;

static inline int OrvIsEqualGuid(const OrvGuid* a, const OrvGuid* b)
{
    return memcmp(a, b, sizeof(OrvGuid)) == 0;
}

/* -1 is true and 0 false; any non-zero value written counts as true. */
typedef int16_t OrvBool;
#define ORV_TRUE ((OrvBool)-1)
#define ORV_FALSE ((OrvBool)0)

/* --- Variants ---------------------------------------------------------- */
enum {
    ORV_VT_EMPTY = 0,
    ORV_VT_I2 = 2,
    ORV_VT_I4 = 3,
    ORV_VT_R8 = 5,
    ORV_VT_BSTR = 8,     /* UTF-8, see the string rule above */
    ORV_VT_DISPATCH = 9, /* an IOrvDispatch*, holding a reference */
    ORV_VT_BOOL = 11,
    ORV_VT_UNKNOWN = 13, /* an IOrvUnknown*, holding a reference */
    ORV_VT_UI4 = 19,
    ORV_VT_BYREF = 0x4000 /* or-ed with a type: the value is a pointer to it */
};

struct IOrvUnknown;

typedef struct OrvVariant {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int16_t iVal;
        int32_t lVal;
        uint32_t ulVal;
        double dblVal;
        OrvBool boolVal;
        char* bstrVal;
        struct IOrvUnknown* punkVal;
        int16_t* piVal;
        void* byref;
    } value;
} OrvVariant;

/* --- IOrvUnknown: lifetime and the other interfaces of an object -------- */
typedef struct IOrvUnknown IOrvUnknown;
typedef struct IOrvUnknownVtbl {
    /* On success *object holds a new reference; on failure it is null. */
    OrvHResult (*QueryInterface)(IOrvUnknown* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IOrvUnknown* self);
    uint32_t (*Release)(IOrvUnknown* self);
} IOrvUnknownVtbl;
struct IOrvUnknown {
    const IOrvUnknownVtbl* lpVtbl;
};

static inline void OrvVariantInit(OrvVariant* v)
{
    memset(v, 0, sizeof *v);
}

/* Frees a string and releases an object the variant holds. */
static inline void OrvVariantClear(OrvVariant* v)
{
    if (v->vt == ORV_VT_BSTR)
        free(v->value.bstrVal);
    else if ((v->vt == ORV_VT_DISPATCH || v->vt == ORV_VT_UNKNOWN) && v->value.punkVal)
        v->value.punkVal->lpVtbl->Release(v->value.punkVal);
    OrvVariantInit(v);
}

/* --- IOrvDispatch: members by id, for hosts that bind late ------------- */
enum {
    ORV_DISPATCH_METHOD = 1,
    ORV_DISPATCH_PROPERTYGET = 2,
    ORV_DISPATCH_PROPERTYPUT = 4,
    ORV_DISPATCH_PROPERTYPUTREF = 8
};

typedef struct IOrvDispatch IOrvDispatch;
typedef struct IOrvDispatchVtbl {
    OrvHResult (*QueryInterface)(IOrvDispatch* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IOrvDispatch* self);
    uint32_t (*Release)(IOrvDispatch* self);
    /* The id of a member by name, compared without regard to letter case. */
    OrvHResult (*GetIDsOfNames)(IOrvDispatch* self, const char* name, int32_t* dispid);
    /* Calls a member: args in their natural order (a put takes its value
     * as args[0]); result may be null when the caller wants none. */
    OrvHResult (*Invoke)(IOrvDispatch* self, int32_t dispid, uint16_t flags, OrvVariant* args, uint32_t argCount,
                         OrvVariant* result);
} IOrvDispatchVtbl;
struct IOrvDispatch {
    const IOrvDispatchVtbl* lpVtbl;
};

/* --- IOrvClassFactory: makes the instances of one class ---------------- */
typedef struct IOrvClassFactory IOrvClassFactory;
typedef struct IOrvClassFactoryVtbl {
    OrvHResult (*QueryInterface)(IOrvClassFactory* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IOrvClassFactory* self);
    uint32_t (*Release)(IOrvClassFactory* self);
    /* outer must be null: aggregation is not offered. */
    OrvHResult (*CreateInstance)(IOrvClassFactory* self, IOrvUnknown* outer, const OrvGuid* iid, void** object);
    /* Keeps the library loaded while locked. */
    OrvHResult (*LockServer)(IOrvClassFactory* self, OrvBool lock);
} IOrvClassFactoryVtbl;
struct IOrvClassFactory {
    const IOrvClassFactoryVtbl* lpVtbl;
};

/* --- IOrvFont: a font object, bound to the font of whoever handed it out  */
typedef struct IOrvFont IOrvFont;
typedef struct IOrvFontVtbl {
    OrvHResult (*QueryInterface)(IOrvFont* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IOrvFont* self);
    uint32_t (*Release)(IOrvFont* self);
    OrvHResult (*GetIDsOfNames)(IOrvFont* self, const char* name, int32_t* dispid);
    OrvHResult (*Invoke)(IOrvFont* self, int32_t dispid, uint16_t flags, OrvVariant* args, uint32_t argCount,
                         OrvVariant* result);
    OrvHResult (*get_Name)(IOrvFont* self, char** value);
    OrvHResult (*put_Name)(IOrvFont* self, const char* value);
    /* In points. */
    OrvHResult (*get_Size)(IOrvFont* self, double* value);
    OrvHResult (*put_Size)(IOrvFont* self, double value);
    OrvHResult (*get_Bold)(IOrvFont* self, OrvBool* value);
    OrvHResult (*put_Bold)(IOrvFont* self, OrvBool value);
    OrvHResult (*get_Italic)(IOrvFont* self, OrvBool* value);
    OrvHResult (*put_Italic)(IOrvFont* self, OrvBool value);
    OrvHResult (*get_Underline)(IOrvFont* self, OrvBool* value);
    OrvHResult (*put_Underline)(IOrvFont* self, OrvBool value);
    OrvHResult (*get_Strikethrough)(IOrvFont* self, OrvBool* value);
    OrvHResult (*put_Strikethrough)(IOrvFont* self, OrvBool value);
} IOrvFontVtbl;
struct IOrvFont {
    const IOrvFontVtbl* lpVtbl;
};

enum {
    ORV_DISPID_FONT_NAME = 1,
    ORV_DISPID_FONT_SIZE = 2,
    ORV_DISPID_FONT_BOLD = 3,
    ORV_DISPID_FONT_ITALIC = 4,
    ORV_DISPID_FONT_UNDERLINE = 5,
    ORV_DISPID_FONT_STRIKETHROUGH = 6
};

/* --- IOrvControl: the host's side of a placed control -------------------
 * What a control framework does between a host and a control: connecting
 * the event sink, placing the control in a window, running the thread's
 * events, and telling what the last failed call met. */
typedef struct IOrvControl IOrvControl;
typedef struct IOrvControlVtbl {
    OrvHResult (*QueryInterface)(IOrvControl* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IOrvControl* self);
    uint32_t (*Release)(IOrvControl* self);
    /* Connects the object that receives the control's events (it is asked
     * for the control's event interface), or disconnects with null.  Fails
     * with ORV_CONNECT_E_CANNOTCONNECT, leaving no sink, when the object
     * does not offer the event interface. */
    OrvHResult (*Advise)(IOrvControl* self, IOrvUnknown* sink);
    /* Places the control inside a native window (an X11 window id, or a
     * window of the host's own toolkit in this process); 0 makes it a
     * window of its own again. */
    OrvHResult (*SetParentWindow)(IOrvControl* self, uint64_t window);
    /* Position and size inside the parent window, in pixels. */
    OrvHResult (*SetObjectRect)(IOrvControl* self, int32_t x, int32_t y, int32_t width, int32_t height);
    /* The control's own native window id. */
    OrvHResult (*GetWindow)(IOrvControl* self, uint64_t* window);
    /* Runs the thread's window-system events, timers and socket
     * notifications for the given time (0: only what is pending). */
    OrvHResult (*DoEvents)(IOrvControl* self, uint32_t milliseconds);
    /* What the calling thread's last failed call met; empty after a call
     * that succeeded.  Callable from any thread. */
    OrvHResult (*GetErrorInfo)(IOrvControl* self, char** description);
} IOrvControlVtbl;
struct IOrvControl {
    const IOrvControlVtbl* lpVtbl;
};

/* --- The entry points a component library exports by name -------------- */
typedef struct OrvDllVersionInfo {
    uint32_t Size; /* set by the caller to sizeof(OrvDllVersionInfo) */
    uint32_t Major;
    uint32_t Minor;
    uint32_t Build;
    uint32_t Revision;
    uint32_t Flags; /* ORV_DLLVER_SELFREGISTER when the library registers itself */
} OrvDllVersionInfo;
#define ORV_DLLVER_SELFREGISTER 1u

typedef OrvHResult (*OrvDllGetClassObjectFn)(const OrvGuid* clsid, const OrvGuid* iid, void** object);
typedef OrvHResult (*OrvDllCanUnloadNowFn)(void);
typedef OrvHResult (*OrvDllRegisterServerFn)(void);
typedef OrvHResult (*OrvDllUnregisterServerFn)(void);
typedef OrvHResult (*OrvDllGetVersionFn)(OrvDllVersionInfo* info);

/* Ids of the generic interfaces. */
static const OrvGuid IID_IOrvUnknown = {0x7B56C417, 0x1714, 0x4842, {0xA7, 0x48, 0xD9, 0x68, 0x9B, 0x30, 0xC0, 0x12}};
static const OrvGuid IID_IOrvClassFactory = {0x3C300B07, 0x970F, 0x452B, {0xB4, 0x4F, 0x22, 0xCD, 0xD3, 0x1D, 0xB8, 0x4E}};
static const OrvGuid IID_IOrvDispatch = {0x256640DE, 0x1020, 0x4866, {0x91, 0x86, 0x55, 0x06, 0x09, 0x2A, 0x53, 0xC2}};
static const OrvGuid IID_IOrvControl = {0x426CF720, 0xD2A9, 0x4CE2, {0x87, 0xF6, 0x5F, 0x82, 0x28, 0x2E, 0x81, 0xF2}};
static const OrvGuid IID_IOrvFont = {0xA62DF059, 0xFB54, 0x43D8, {0x8B, 0x92, 0xDA, 0x59, 0x4F, 0xAC, 0x33, 0x80}};

#ifdef __cplusplus
}
#endif

#endif
