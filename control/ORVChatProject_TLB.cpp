/*
 * Describes IORVChat's members and IORVChatEvents' methods as constant tables, for calls by member
 * id, with lookups by id or by name regardless of letter case. Compile-time checks tie the tables
 * to the C vtables. A row added without its vtable slots, or slots added without a row, stops the
 * build.
 */
#include "control/ORVChatProject_TLB.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orv::tlb {

namespace {

using enum TValueType;

// Name, type, method, get, put, put by reference, hidden.
constexpr std::array<TMemberInfo, 26> Members{{
    {DISPID_ORVCHAT_VISIBLE, "Visible", Bool, false, true, true, false, true},
    {DISPID_ORVCHAT_AUTOSCROLL, "AutoScroll", Bool, false, true, true, false, false},
    {DISPID_ORVCHAT_AUTOSIZE, "AutoSize", Bool, false, true, true, false, false},
    {DISPID_ORVCHAT_AXBORDERSTYLE, "AxBorderStyle", BorderStyle, false, true, true, false, false},
    {DISPID_ORVCHAT_CAPTION, "Caption", String, false, true, true, false, false},
    {DISPID_ORVCHAT_COLOR, "Color", Color, false, true, true, false, false},
    {DISPID_ORVCHAT_FONT, "Font", Font, false, true, true, true, false},
    {DISPID_ORVCHAT_KEYPREVIEW, "KeyPreview", Bool, false, true, true, false, false},
    {DISPID_ORVCHAT_PIXELSPERINCH, "PixelsPerInch", Int32, false, true, true, false, false},
    {DISPID_ORVCHAT_PRINTSCALE, "PrintScale", PrintScale, false, true, true, false, false},
    {DISPID_ORVCHAT_SCALED, "Scaled", Bool, false, true, true, false, false},
    {DISPID_ORVCHAT_ACTIVE, "Active", Bool, false, true, false, false, true},
    {DISPID_ORVCHAT_DROPTARGET, "DropTarget", Bool, false, true, true, false, true},
    {DISPID_ORVCHAT_HELPFILE, "HelpFile", String, false, true, true, false, true},
    {DISPID_ORVCHAT_SCREENSNAP, "ScreenSnap", Bool, false, true, true, false, true},
    {DISPID_ORVCHAT_SNAPBUFFER, "SnapBuffer", Int32, false, true, true, false, true},
    {DISPID_ORVCHAT_DOUBLEBUFFERED, "DoubleBuffered", Bool, false, true, true, false, true},
    {DISPID_ORVCHAT_ALIGNDISABLED, "AlignDisabled", Bool, false, true, false, false, true},
    {DISPID_ORVCHAT_VISIBLEDOCKCLIENTCOUNT, "VisibleDockClientCount", Int32, false, true, false, false, true},
    {DISPID_ORVCHAT_ENABLED, "Enabled", Bool, false, true, true, false, true},
    {DISPID_ORVCHAT_ABOUTBOX, "AboutBox", None, true, false, false, false, false},
    {DISPID_ORVCHAT_FOCUS, "focus", None, true, false, false, false, false},
    {DISPID_ORVCHAT_SERVER, "server", String, false, true, true, false, false},
    {DISPID_ORVCHAT_PORT, "port", String, false, true, true, false, false},
    {DISPID_ORVCHAT_NICKNAME, "nickname", String, false, true, true, false, false},
    {DISPID_ORVCHAT_DEFAULTCHANNEL, "defaultchannel", String, false, true, true, false, false},
}};

// Rows run in DISPID order, 201 to 208, and match the order of the event vtable's slots that
// follow its three base ones.
constexpr std::array<TEventInfo, 8> Events{{
    {DISPID_ORVCHATEVENTS_ONACTIVATE, "OnActivate"},
    {DISPID_ORVCHATEVENTS_ONCLICK, "OnClick"},
    {DISPID_ORVCHATEVENTS_ONCREATE, "OnCreate"},
    {DISPID_ORVCHATEVENTS_ONDBLCLICK, "OnDblClick"},
    {DISPID_ORVCHATEVENTS_ONDESTROY, "OnDestroy"},
    {DISPID_ORVCHATEVENTS_ONDEACTIVATE, "OnDeactivate"},
    {DISPID_ORVCHATEVENTS_ONKEYPRESS, "OnKeyPress"},
    {DISPID_ORVCHATEVENTS_ONPAINT, "OnPaint"},
}};

bool SameName(std::string_view a, std::string_view b)
{
    // ranges::equal also compares the lengths. The cast to unsigned char keeps bytes above 127
    // from reaching tolower as negative values.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

constexpr int TotalSlots()
{
    // A method takes one slot, and a property takes one per access. For example, Font has get, put
    // and putref, so 3, while Active has only get, so 1. The 26 rows sum to 48.
    int slots = 0;
    for (const TMemberInfo& m : Members)
        slots += m.Method ? 1 : int(m.Get) + int(m.Put) + int(m.PutRef);
    return slots;
}

static_assert(TotalSlots() == ORVCHAT_MEMBER_SLOTS);
// Five IOrvDispatch slots come before the members, so the vtable holds 53 pointers. The event
// vtable has three base slots plus eight events.
static_assert(sizeof(IORVChatVtbl) == (5 + ORVCHAT_MEMBER_SLOTS) * sizeof(void*));
static_assert(sizeof(IORVChatEventsVtbl) == (3 + 8) * sizeof(void*));

} // namespace

std::span<const TMemberInfo> ORVChatMembers()
{
    // The span views the static table, so it stays valid for the life of the program.
    return Members;
}

std::span<const TEventInfo> ORVChatEventMethods()
{
    return Events;
}

const TMemberInfo* FindMember(int32_t dispid)
{
    // Every id in the table is distinct, so the first match is the only match.
    const auto it = std::ranges::find(Members, dispid, &TMemberInfo::Dispid);
    return it == Members.end() ? nullptr : &*it;
}

const TMemberInfo* FindMember(std::string_view name)
{
    // No two names differ only in case, so "SERVER" finds just the row named server.
    const auto it = std::ranges::find_if(Members, [&](const TMemberInfo& m) { return SameName(m.Name, name); });
    return it == Members.end() ? nullptr : &*it;
}

int SlotCount(const TMemberInfo& member)
{
    return member.Method ? 1 : int(member.Get) + int(member.Put) + int(member.PutRef);
}

} // namespace orv::tlb
