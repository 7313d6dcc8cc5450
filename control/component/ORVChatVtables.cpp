// The IORVChat and IOrvControl tables of the control's instances.  Each
// entry is one small function: find the instance, run the member through
// TORVChatObject::Call (thread, liveness, a reference, failures to result
// codes), convert the values at the edge.
#include "control/ORVChatImpl.h"
#include "control/component/FontObject.h"
#include "control/component/ORVChatControl.h"
#include "control/component/ORVChatObject.h"
#include "control/component/ORVChatTables.h"

namespace orv {

namespace {

using com::HResult;
using C = TORVChatControl;

// Every IORVChat property and method slot below passes through here. The member's name is taken
// from the type library by dispid before anything else, so even the null-pointer failure text
// names the member being called.
template <class F>
HResult Member(IORVChat* self, std::int32_t dispid, F&& body)
{
    const std::string_view name = tlb::FindMember(dispid)->Name;
    // A null self cannot be mapped to its object, so it is refused with ORV_E_POINTER before
    // TORVChatObject::From is reached.
    if (!self)
        return com::Fail(ORV_E_POINTER, std::string(name) + ": null interface pointer");
    return TORVChatObject::From(self).Call(name, std::forward<F>(body));
}

// The dispid and the getter are template arguments, so each table slot is its own function made
// from one pattern. Get is a pointer to a TORVChatControl member function, called on the instance
// that Call hands to the body.
template <std::int32_t Id, auto Get>
HResult GetBool(IORVChat* self, OrvBool* value)
{
    return Member(self, Id, [&](C& c) { com::OutParam(value, "value") = com::ToOrvBool((c.*Get)()); });
}

template <std::int32_t Id, auto Put>
HResult PutBool(IORVChat* self, OrvBool value)
{
    return Member(self, Id, [&](C& c) { (c.*Put)(com::FromOrvBool(value)); });
}

template <std::int32_t Id, auto Get>
HResult GetInt(IORVChat* self, std::int32_t* value)
{
    // The getter's result is cast to the 32-bit integer the interface gives, whatever type the
    // control returns it as.
    return Member(self, Id, [&](C& c) { com::OutParam(value, "value") = static_cast<std::int32_t>((c.*Get)()); });
}

template <std::int32_t Id, auto Put>
HResult PutInt(IORVChat* self, std::int32_t value)
{
    return Member(self, Id, [&](C& c) { (c.*Put)(value); });
}

template <std::int32_t Id, auto Get>
HResult GetString(IORVChat* self, char** value)
{
    // The out-pointer is cleared before Member runs. A failure with a null self, or a throw inside
    // the body, then leaves the caller holding null rather than whatever was there.
    if (value)
        *value = nullptr;
    return Member(self, Id, [&](C& c) {
        // The reference is bound first, so a null out-pointer is dealt with before any string is
        // made.
        char*& out = com::OutParam(value, "value");
        out = com::StringOut((c.*Get)());
    });
}

template <std::int32_t Id, auto Put>
HResult PutString(IORVChat* self, const char* value)
{
    // The member's name is passed to com::StringIn, so a failed conversion of the incoming text
    // names the property.
    return Member(self, Id, [&](C& c) { (c.*Put)(com::StringIn(value, tlb::FindMember(Id)->Name)); });
}

HResult GetColor(IORVChat* self, OrvOleColor* value)
{
    return Member(self, DISPID_ORVCHAT_COLOR, [&](C& c) { com::OutParam(value, "value") = c.Color(); });
}

HResult PutColor(IORVChat* self, OrvOleColor value)
{
    return Member(self, DISPID_ORVCHAT_COLOR, [&](C& c) { c.SetColor(value); });
}

HResult GetFont(IORVChat* self, IOrvFont** value)
{
    // Cleared up front for the same reason as in GetString.
    if (value)
        *value = nullptr;
    return Member(self, DISPID_ORVCHAT_FONT, [&](C& c) {
        IOrvFont*& out = com::OutParam(value, "value");
        // A new font object is made from c.Chat() on every get. Two gets therefore return two
        // distinct objects.
        out = TFontObject::Create(c.Chat());
    });
}

// Both puts copy the attributes: the form keeps a font of its own.
HResult PutFont(IORVChat* self, IOrvFont* value)
{
    return Member(self, DISPID_ORVCHAT_FONT, [&](C& c) { c.SetFormFont(TFontObject::Read(value, c.FormFont())); });
}

// Used for the argument-less, result-less methods such as AboutBox and Focus. The lambda captures
// nothing because Method is a template argument.
template <std::int32_t Id, void (C::*Method)()>
HResult Call(IORVChat* self)
{
    return Member(self, Id, [](C& c) { (c.*Method)(); });
}

// The three IUnknown entries do not go through Member or Call. They answer a null self themselves,
// with ORV_E_POINTER or a count of 0, and otherwise forward to the TORVChatObject.
HResult QueryInterface(IORVChat* self, const OrvGuid* iid, void** object)
{
    return self ? TORVChatObject::From(self).QueryInterface(iid, object) : ORV_E_POINTER;
}

uint32_t AddRef(IORVChat* self)
{
    return self ? TORVChatObject::From(self).AddRef() : 0;
}

uint32_t Release(IORVChat* self)
{
    return self ? TORVChatObject::From(self).Release() : 0;
}

// --- IOrvControl ----------------------------------------------------------------

template <class F>
HResult Site(IOrvControl* self, std::string_view member, F&& body)
{
    // Mirrors Member for IOrvControl. These members have no dispid, so the name used in failure
    // text is passed in literally.
    if (!self)
        return com::Fail(ORV_E_POINTER, std::string(member) + ": null interface pointer");
    return TORVChatObject::From(self).Call(member, std::forward<F>(body));
}

HResult ControlQueryInterface(IOrvControl* self, const OrvGuid* iid, void** object)
{
    return self ? TORVChatObject::From(self).QueryInterface(iid, object) : ORV_E_POINTER;
}

uint32_t ControlAddRef(IOrvControl* self)
{
    return self ? TORVChatObject::From(self).AddRef() : 0;
}

uint32_t ControlRelease(IOrvControl* self)
{
    return self ? TORVChatObject::From(self).Release() : 0;
}

HResult Advise(IOrvControl* self, IOrvUnknown* sink)
{
    // The sink is handed to the TORVChatObject, reached again through From, rather than to the
    // control c.
    return Site(self, "Advise", [&](C& c) { TORVChatObject::From(self).Advise(c, sink); });
}

HResult SetParentWindow(IOrvControl* self, uint64_t window)
{
    return Site(self, "SetParentWindow", [&](C& c) { c.SetParentWindow(window); });
}

HResult SetObjectRect(IOrvControl* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The rectangle is passed on without checks. QRect(10, 20, 300, 200), for example, spans left
    // 10, top 20, right 309 and bottom 219, since Qt's right and bottom are inclusive.
    return Site(self, "SetObjectRect", [&](C& c) { c.SetObjectRect(QRect(x, y, width, height)); });
}

HResult GetWindow(IOrvControl* self, uint64_t* window)
{
    // The widget's native id is handed out widened to the 64-bit window value the interface uses.
    return Site(self, "GetWindow", [&](C& c) { com::OutParam(window, "window") = c.winId(); });
}

HResult DoEvents(IOrvControl* self, uint32_t milliseconds)
{
    // The control is not used, but the call still runs through Site, so a null self and thrown
    // errors are reported as for the other members.
    return Site(self, "DoEvents", [&](C&) { TORVChatObject::DoEvents(milliseconds); });
}

// Only reads the calling thread's own text, so any thread may ask, and
// asking leaves the text as it was.
HResult GetErrorInfo(IOrvControl* self, char** description)
{
    // This entry bypasses Site, so it handles its own failures. Any exception while copying the
    // text is reported as ORV_E_OUTOFMEMORY, with the out-pointer set to null.
    if (!self || !description)
        return ORV_E_POINTER;
    try {
        *description = com::StringOut(com::ErrorInfo());
        return ORV_S_OK;
    } catch (...) {
        *description = nullptr;
        return ORV_E_OUTOFMEMORY;
    }
}

} // namespace

// The initialization is positional: each entry fills the next slot of IORVChatVtbl, so the order
// must follow that struct. Two swapped entries with equal signatures would still compile. PutFont
// fills two consecutive slots. Active, AlignDisabled and VisibleDockClientCount have a get and no
// put.
const IORVChatVtbl ORVChatVtbl = {
    QueryInterface,
    AddRef,
    Release,
    ORVChatGetIDsOfNames,
    ORVChatInvoke,
    GetBool<DISPID_ORVCHAT_VISIBLE, &C::Visible>,
    PutBool<DISPID_ORVCHAT_VISIBLE, &C::SetVisible>,
    GetBool<DISPID_ORVCHAT_AUTOSCROLL, &C::AutoScroll>,
    PutBool<DISPID_ORVCHAT_AUTOSCROLL, &C::SetAutoScroll>,
    GetBool<DISPID_ORVCHAT_AUTOSIZE, &C::AutoSize>,
    PutBool<DISPID_ORVCHAT_AUTOSIZE, &C::SetAutoSize>,
    GetInt<DISPID_ORVCHAT_AXBORDERSTYLE, &C::AxBorderStyle>,
    PutInt<DISPID_ORVCHAT_AXBORDERSTYLE, &C::SetAxBorderStyle>,
    GetString<DISPID_ORVCHAT_CAPTION, &C::Caption>,
    PutString<DISPID_ORVCHAT_CAPTION, &C::SetCaption>,
    GetColor,
    PutColor,
    GetFont,
    PutFont,
    PutFont,
    GetBool<DISPID_ORVCHAT_KEYPREVIEW, &C::KeyPreview>,
    PutBool<DISPID_ORVCHAT_KEYPREVIEW, &C::SetKeyPreview>,
    GetInt<DISPID_ORVCHAT_PIXELSPERINCH, &C::PixelsPerInch>,
    PutInt<DISPID_ORVCHAT_PIXELSPERINCH, &C::SetPixelsPerInch>,
    GetInt<DISPID_ORVCHAT_PRINTSCALE, &C::PrintScale>,
    PutInt<DISPID_ORVCHAT_PRINTSCALE, &C::SetPrintScale>,
    GetBool<DISPID_ORVCHAT_SCALED, &C::Scaled>,
    PutBool<DISPID_ORVCHAT_SCALED, &C::SetScaled>,
    GetBool<DISPID_ORVCHAT_ACTIVE, &C::Active>,
    GetBool<DISPID_ORVCHAT_DROPTARGET, &C::DropTarget>,
    PutBool<DISPID_ORVCHAT_DROPTARGET, &C::SetDropTarget>,
    GetString<DISPID_ORVCHAT_HELPFILE, &C::HelpFile>,
    PutString<DISPID_ORVCHAT_HELPFILE, &C::SetHelpFile>,
    GetBool<DISPID_ORVCHAT_SCREENSNAP, &C::ScreenSnap>,
    PutBool<DISPID_ORVCHAT_SCREENSNAP, &C::SetScreenSnap>,
    GetInt<DISPID_ORVCHAT_SNAPBUFFER, &C::SnapBuffer>,
    PutInt<DISPID_ORVCHAT_SNAPBUFFER, &C::SetSnapBuffer>,
    GetBool<DISPID_ORVCHAT_DOUBLEBUFFERED, &C::DoubleBuffered>,
    PutBool<DISPID_ORVCHAT_DOUBLEBUFFERED, &C::SetDoubleBuffered>,
    GetBool<DISPID_ORVCHAT_ALIGNDISABLED, &C::AlignDisabled>,
    GetInt<DISPID_ORVCHAT_VISIBLEDOCKCLIENTCOUNT, &C::VisibleDockClientCount>,
    GetBool<DISPID_ORVCHAT_ENABLED, &C::Enabled>,
    PutBool<DISPID_ORVCHAT_ENABLED, &C::SetEnabled>,
    Call<DISPID_ORVCHAT_ABOUTBOX, &C::AboutBox>,
    Call<DISPID_ORVCHAT_FOCUS, &C::Focus>,
    GetString<DISPID_ORVCHAT_SERVER, &C::Server>,
    PutString<DISPID_ORVCHAT_SERVER, &C::SetServer>,
    GetString<DISPID_ORVCHAT_PORT, &C::Port>,
    PutString<DISPID_ORVCHAT_PORT, &C::SetPort>,
    GetString<DISPID_ORVCHAT_NICKNAME, &C::Nickname>,
    PutString<DISPID_ORVCHAT_NICKNAME, &C::SetNickname>,
    GetString<DISPID_ORVCHAT_DEFAULTCHANNEL, &C::DefaultChannel>,
    PutString<DISPID_ORVCHAT_DEFAULTCHANNEL, &C::SetDefaultChannel>,
};

// Positional like the table above, so the order must follow IOrvControlVtbl.
const IOrvControlVtbl ORVChatControlVtbl = {
    ControlQueryInterface, ControlAddRef, ControlRelease, Advise,
    SetParentWindow,       SetObjectRect, GetWindow,      DoEvents,
    GetErrorInfo,
};

} // namespace orv
