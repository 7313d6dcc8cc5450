/* The chat control's interface for hosts: the type library ORVChatProject
 * with the dispatch interface IORVChat, the event interface
 * IORVChatEvents, the control class ORVChat, the three enumerations, and
 * the ids of all of them.
 *
 * Plain C, like platform/ComTypes.h, so that hosts in any language can use
 * the tables directly.  A C++ part at the end describes the members for
 * calls by member id. */
#ifndef ORV_CONTROL_ORVCHATPROJECT_TLB_H
#define ORV_CONTROL_ORVCHATPROJECT_TLB_H

#include "platform/ComTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- The library ------------------------------------------------------- */
#define ORVCHATPROJECT_NAME "ORVChatProject"
#define ORVCHATPROJECT_HELP "ORVChatProject Library"
#define ORVCHATPROJECT_MAJOR 1
#define ORVCHATPROJECT_MINOR 0
#define ORVCHATPROJECT_LCID 0x0409
/* The library file's own version. */
#define ORVCHAT_FILE_VERSION "1.0.2.30"
#define ORVCHAT_FILE_VERSION_MAJOR 1
#define ORVCHAT_FILE_VERSION_MINOR 0
#define ORVCHAT_FILE_VERSION_BUILD 2
#define ORVCHAT_FILE_VERSION_REVISION 30
/* Registration values of the control class. */
#define ORVCHAT_PROGID "ORVChatProject.ORVChat"
#define ORVCHAT_THREADING_MODEL "Apartment"
#define ORVCHAT_MISC_STATUS 0x32191

static const OrvGuid LIBID_ORVChatProject = {0x8C398718, 0xD6C5, 0x43FE, {0x98, 0x13, 0xE6, 0x33, 0x54, 0xD7, 0x85, 0xB4}};
static const OrvGuid IID_IORVChat = {0xCFEF6B26, 0x3E9E, 0x4328, {0x86, 0xAC, 0x22, 0xD3, 0x78, 0x2E, 0xE5, 0x82}};
static const OrvGuid DIID_IORVChatEvents = {0x62D689DB, 0x9FF5, 0x45FC, {0x94, 0xD0, 0xD6, 0x43, 0x9E, 0xD3, 0xE1, 0xF1}};
static const OrvGuid CLSID_ORVChat = {0xECAE1E38, 0x3E9E, 0x4F9E, {0xA4, 0x6F, 0x0E, 0x50, 0x26, 0x4F, 0x20, 0xE0}};

/* --- Enumerations ------------------------------------------------------ */
typedef enum TxActiveFormBorderStyle { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 } TxActiveFormBorderStyle;
typedef enum TxPrintScale { poNone = 0, poProportional = 1, poPrintToFit = 2 } TxPrintScale;
/* No member uses it; it is part of the library all the same. */
typedef enum TxMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 } TxMouseButton;

/* --- Member ids ---------------------------------------------------------- */
enum {
    DISPID_ORVCHAT_VISIBLE = 201,
    DISPID_ORVCHAT_AUTOSCROLL = 202,
    DISPID_ORVCHAT_AUTOSIZE = 203,
    DISPID_ORVCHAT_AXBORDERSTYLE = 204,
    DISPID_ORVCHAT_CAPTION = -518,
    DISPID_ORVCHAT_COLOR = -501,
    DISPID_ORVCHAT_FONT = -512,
    DISPID_ORVCHAT_KEYPREVIEW = 205,
    DISPID_ORVCHAT_PIXELSPERINCH = 206,
    DISPID_ORVCHAT_PRINTSCALE = 207,
    DISPID_ORVCHAT_SCALED = 208,
    DISPID_ORVCHAT_ACTIVE = 209,
    DISPID_ORVCHAT_DROPTARGET = 210,
    DISPID_ORVCHAT_HELPFILE = 211,
    DISPID_ORVCHAT_SCREENSNAP = 212,
    DISPID_ORVCHAT_SNAPBUFFER = 213,
    DISPID_ORVCHAT_DOUBLEBUFFERED = 214,
    DISPID_ORVCHAT_ALIGNDISABLED = 215,
    DISPID_ORVCHAT_VISIBLEDOCKCLIENTCOUNT = 216,
    DISPID_ORVCHAT_ENABLED = -514,
    DISPID_ORVCHAT_ABOUTBOX = -552,
    DISPID_ORVCHAT_FOCUS = 217,
    DISPID_ORVCHAT_SERVER = 218,
    DISPID_ORVCHAT_PORT = 219,
    DISPID_ORVCHAT_NICKNAME = 220,
    DISPID_ORVCHAT_DEFAULTCHANNEL = 221
};

enum {
    DISPID_ORVCHATEVENTS_ONACTIVATE = 201,
    DISPID_ORVCHATEVENTS_ONCLICK = 202,
    DISPID_ORVCHATEVENTS_ONCREATE = 203,
    DISPID_ORVCHATEVENTS_ONDBLCLICK = 204,
    DISPID_ORVCHATEVENTS_ONDESTROY = 205,
    DISPID_ORVCHATEVENTS_ONDEACTIVATE = 206,
    DISPID_ORVCHATEVENTS_ONKEYPRESS = 207,
    DISPID_ORVCHATEVENTS_ONPAINT = 208
};

/* OLE colours: 0x00BBGGRR, or 0x80000000 | n for system colour n. */
typedef uint32_t OrvOleColor;

/* --- IORVChat: "Dispatch interface for ORVChat Control" -------------------
 * Dual: the first five slots are IOrvDispatch's, then the 48 members in
 * slot order.  Every member returns a result code.  The four connection
 * values read back empty, always. */
typedef struct IORVChat IORVChat;
typedef struct IORVChatVtbl {
    OrvHResult (*QueryInterface)(IORVChat* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IORVChat* self);
    uint32_t (*Release)(IORVChat* self);
    OrvHResult (*GetIDsOfNames)(IORVChat* self, const char* name, int32_t* dispid);
    OrvHResult (*Invoke)(IORVChat* self, int32_t dispid, uint16_t flags, OrvVariant* args, uint32_t argCount,
                         OrvVariant* result);

    OrvHResult (*get_Visible)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_Visible)(IORVChat* self, OrvBool value);
    OrvHResult (*get_AutoScroll)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_AutoScroll)(IORVChat* self, OrvBool value);
    OrvHResult (*get_AutoSize)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_AutoSize)(IORVChat* self, OrvBool value);
    OrvHResult (*get_AxBorderStyle)(IORVChat* self, int32_t* value);
    OrvHResult (*put_AxBorderStyle)(IORVChat* self, int32_t value);
    OrvHResult (*get_Caption)(IORVChat* self, char** value);
    OrvHResult (*put_Caption)(IORVChat* self, const char* value);
    OrvHResult (*get_Color)(IORVChat* self, OrvOleColor* value);
    OrvHResult (*put_Color)(IORVChat* self, OrvOleColor value);
    OrvHResult (*get_Font)(IORVChat* self, IOrvFont** value);
    OrvHResult (*put_Font)(IORVChat* self, IOrvFont* value);
    OrvHResult (*putref_Font)(IORVChat* self, IOrvFont* value);
    OrvHResult (*get_KeyPreview)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_KeyPreview)(IORVChat* self, OrvBool value);
    OrvHResult (*get_PixelsPerInch)(IORVChat* self, int32_t* value);
    OrvHResult (*put_PixelsPerInch)(IORVChat* self, int32_t value);
    OrvHResult (*get_PrintScale)(IORVChat* self, int32_t* value);
    OrvHResult (*put_PrintScale)(IORVChat* self, int32_t value);
    OrvHResult (*get_Scaled)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_Scaled)(IORVChat* self, OrvBool value);
    OrvHResult (*get_Active)(IORVChat* self, OrvBool* value);
    OrvHResult (*get_DropTarget)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_DropTarget)(IORVChat* self, OrvBool value);
    OrvHResult (*get_HelpFile)(IORVChat* self, char** value);
    OrvHResult (*put_HelpFile)(IORVChat* self, const char* value);
    OrvHResult (*get_ScreenSnap)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_ScreenSnap)(IORVChat* self, OrvBool value);
    OrvHResult (*get_SnapBuffer)(IORVChat* self, int32_t* value);
    OrvHResult (*put_SnapBuffer)(IORVChat* self, int32_t value);
    OrvHResult (*get_DoubleBuffered)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_DoubleBuffered)(IORVChat* self, OrvBool value);
    OrvHResult (*get_AlignDisabled)(IORVChat* self, OrvBool* value);
    OrvHResult (*get_VisibleDockClientCount)(IORVChat* self, int32_t* value);
    OrvHResult (*get_Enabled)(IORVChat* self, OrvBool* value);
    OrvHResult (*put_Enabled)(IORVChat* self, OrvBool value);
    OrvHResult (*AboutBox)(IORVChat* self);
    OrvHResult (*focus)(IORVChat* self);
    OrvHResult (*get_server)(IORVChat* self, char** value);
    OrvHResult (*put_server)(IORVChat* self, const char* value);
    OrvHResult (*get_port)(IORVChat* self, char** value);
    OrvHResult (*put_port)(IORVChat* self, const char* value);
    OrvHResult (*get_nickname)(IORVChat* self, char** value);
    OrvHResult (*put_nickname)(IORVChat* self, const char* value);
    OrvHResult (*get_defaultchannel)(IORVChat* self, char** value);
    OrvHResult (*put_defaultchannel)(IORVChat* self, const char* value);
} IORVChatVtbl;
struct IORVChat {
    const IORVChatVtbl* lpVtbl;
};

#define ORVCHAT_MEMBER_SLOTS 48

/* --- IORVChatEvents: "Events interface for ORVChat Control" -----------------
 * Implemented by the host.  The control asks the object given to
 * IOrvControl.Advise for this interface and calls it on the control's
 * thread; a callback may detach the sink or release the control. */
typedef struct IORVChatEvents IORVChatEvents;
typedef struct IORVChatEventsVtbl {
    OrvHResult (*QueryInterface)(IORVChatEvents* self, const OrvGuid* iid, void** object);
    uint32_t (*AddRef)(IORVChatEvents* self);
    uint32_t (*Release)(IORVChatEvents* self);
    void (*OnActivate)(IORVChatEvents* self);
    void (*OnClick)(IORVChatEvents* self);
    void (*OnCreate)(IORVChatEvents* self);
    void (*OnDblClick)(IORVChatEvents* self);
    void (*OnDestroy)(IORVChatEvents* self);
    void (*OnDeactivate)(IORVChatEvents* self);
    /* The character as one UTF-16 unit; 0 drops it, another value
     * replaces it. */
    void (*OnKeyPress)(IORVChatEvents* self, int16_t* key);
    void (*OnPaint)(IORVChatEvents* self);
} IORVChatEventsVtbl;
struct IORVChatEvents {
    const IORVChatEventsVtbl* lpVtbl;
};

#ifdef __cplusplus
}

#include <span>
#include <string_view>

namespace orv::tlb {

// What a member takes and gives, for calls by member id.
enum class TValueType { None, Bool, Int32, String, Color, Font, BorderStyle, PrintScale };

struct TMemberInfo {
    int32_t Dispid;
    std::string_view Name;
    TValueType Type;
    bool Method;
    bool Get;
    bool Put;
    bool PutRef;
    bool Hidden;
};

struct TEventInfo {
    int32_t Dispid;
    std::string_view Name;
};

// IORVChat's members in slot order, one row per member (a property's get
// and put share a row).
std::span<const TMemberInfo> ORVChatMembers();
// IORVChatEvents' methods in DISPID order.
std::span<const TEventInfo> ORVChatEventMethods();
// The member by id, or by name without regard to letter case; null when
// there is none.
const TMemberInfo* FindMember(int32_t dispid);
const TMemberInfo* FindMember(std::string_view name);
// The slots a row takes in the table: a method one, a property one per
// access.
int SlotCount(const TMemberInfo& member);

} // namespace orv::tlb

#endif

#endif
