/*
 * Exposes a widget's font as a reference-counted IOrvFont whose table entries are the free
 * functions here. Each property entry recovers its TFontObject from the interface pointer and runs
 * its body through Call, which checks the apartment and that the owner still lives, copies the
 * owner's font, applies the body and writes the copy back only for puts. Invoke maps a DISPID
 * through FontMembers to the same entries and turns their failure codes back into exceptions
 * inside Guard. Read goes the other way, reading any IOrvFont through its table onto a given font.
 */
#include "control/component/FontObject.h"

#include "control/component/VariantConvert.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>

namespace orv {

namespace {

using com::HResult;

// Font sizes a form can be given, in points.
constexpr double MinPoints = 1.0;
// PutSize rejects a size outside this range, while Read keeps base's size instead.
constexpr double MaxPoints = 1638.0;

template <class F>
HResult Member(IOrvFont* self, std::string_view member, bool write, F&& body)
{
    // Checked before From, which would dereference the pointer.
    if (!self)
        return com::Fail(ORV_E_POINTER, std::string(member) + ": null interface pointer");
    return TFontObject::From(self).Call(member, write, std::forward<F>(body));
}

// The accessor is a member-pointer template argument, so every flag pair shares this body and
// differs only in the QFont getter or setter.
template <bool (QFont::*Get)() const>
HResult GetFlag(IOrvFont* self, OrvBool* value, std::string_view member)
{
    return Member(self, member, false,
                  [&](QFont& f) { com::OutParam(value, member) = com::ToOrvBool((f.*Get)()); });
}

template <void (QFont::*Set)(bool)>
HResult PutFlag(IOrvFont* self, OrvBool value, std::string_view member)
{
    return Member(self, member, true, [&](QFont& f) { (f.*Set)(com::FromOrvBool(value)); });
}

HResult QueryInterface(IOrvFont* self, const OrvGuid* iid, void** object)
{
    // A null self yields ORV_E_POINTER here, and 0 from AddRef and Release, without going through
    // Fail.
    return self ? TFontObject::From(self).QueryInterface(iid, object) : ORV_E_POINTER;
}

uint32_t AddRef(IOrvFont* self)
{
    return self ? TFontObject::From(self).AddRef() : 0;
}

uint32_t Release(IOrvFont* self)
{
    return self ? TFontObject::From(self).Release() : 0;
}

HResult GetName(IOrvFont* self, char** value)
{
    // Cleared first so that any failure leaves null rather than what the caller had; Read releases
    // this string with std::free.
    if (value)
        *value = nullptr;
    return Member(self, "Name", false, [&](QFont& f) {
        char*& out = com::OutParam(value, "Name");
        out = com::StringOut(f.family().toStdString());
    });
}

HResult PutName(IOrvFont* self, const char* value)
{
    return Member(self, "Name", true, [&](QFont& f) {
        const std::string name = com::StringIn(value, "Name");
        // An empty name is an error here, while Read simply keeps base's family.
        if (name.empty())
            throw com::EComError(ORV_E_INVALIDARG, "Name: a font needs a name");
        f.setFamily(QString::fromStdString(name));
    });
}

HResult GetSize(IOrvFont* self, double* value)
{
    return Member(self, "Size", false, [&](QFont& f) {
        // Qt reports a point size of -1 for a font sized in pixels; that size is converted at 96
        // pixels per inch, so 16 pixels read as 12 points.
        const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / 96.0;
        com::OutParam(value, "Size") = points;
    });
}

HResult PutSize(IOrvFont* self, double value)
{
    return Member(self, "Size", true, [&](QFont& f) {
        // NaN, infinity, 0.5 or 2000 throw inside the body, so Call never writes the font back.
        if (!std::isfinite(value) || value < MinPoints || value > MaxPoints)
            throw com::EComError(ORV_E_INVALIDARG, "Size: " + std::to_string(value) + " points is no font size");
        f.setPointSizeF(value);
    });
}

HResult GetBold(IOrvFont* s, OrvBool* v) { return GetFlag<&QFont::bold>(s, v, "Bold"); }
HResult PutBold(IOrvFont* s, OrvBool v) { return PutFlag<&QFont::setBold>(s, v, "Bold"); }
HResult GetItalic(IOrvFont* s, OrvBool* v) { return GetFlag<&QFont::italic>(s, v, "Italic"); }
HResult PutItalic(IOrvFont* s, OrvBool v) { return PutFlag<&QFont::setItalic>(s, v, "Italic"); }
HResult GetUnderline(IOrvFont* s, OrvBool* v) { return GetFlag<&QFont::underline>(s, v, "Underline"); }
HResult PutUnderline(IOrvFont* s, OrvBool v) { return PutFlag<&QFont::setUnderline>(s, v, "Underline"); }
HResult GetStrikethrough(IOrvFont* s, OrvBool* v) { return GetFlag<&QFont::strikeOut>(s, v, "Strikethrough"); }
HResult PutStrikethrough(IOrvFont* s, OrvBool v) { return PutFlag<&QFont::setStrikeOut>(s, v, "Strikethrough"); }

struct TFontMember {
    std::int32_t Dispid;
    std::string_view Name;
};
// Shared by GetIDsOfNames and Invoke; a member added here without its own branch in InvokeGet and
// InvokePut would fall to their Strikethrough default.
constexpr TFontMember FontMembers[] = {
    {ORV_DISPID_FONT_NAME, "Name"},           {ORV_DISPID_FONT_SIZE, "Size"},
    {ORV_DISPID_FONT_BOLD, "Bold"},           {ORV_DISPID_FONT_ITALIC, "Italic"},
    {ORV_DISPID_FONT_UNDERLINE, "Underline"}, {ORV_DISPID_FONT_STRIKETHROUGH, "Strikethrough"},
};

HResult GetIDsOfNames(IOrvFont*, const char* name, int32_t* dispid)
{
    com::ClearErrorInfo();
    if (!name || !dispid)
        return com::Fail(ORV_E_POINTER, "GetIDsOfNames: null pointer");
    // Compared without regard to case: "bold" and "BOLD" both give ORV_DISPID_FONT_BOLD.
    for (const TFontMember& m : FontMembers)
        if (QString::fromUtf8(name).compare(QString::fromUtf8(m.Name.data(), qsizetype(m.Name.size())),
                                            Qt::CaseInsensitive) == 0) {
            *dispid = m.Dispid;
            return ORV_S_OK;
        }
    return com::Fail(ORV_DISP_E_UNKNOWNNAME, std::string("GetIDsOfNames: the font has no member ") + name);
}

// Turns a failed code back into an exception carrying the current error info, so Guard in Invoke
// can report it.
HResult Check(HResult hr)
{
    if (ORV_FAILED(hr))
        throw com::EComError(hr, com::ErrorInfo());
    return hr;
}

void InvokeGet(IOrvFont* self, std::int32_t dispid, OrvVariant* result)
{
    OrvBool flag = 0;
    switch (dispid) {
    case ORV_DISPID_FONT_NAME: {
        char* name = nullptr;
        Check(GetName(self, &name));
        com::SetStringResult(result, name);
        return;
    }
    case ORV_DISPID_FONT_SIZE: {
        double size = 0;
        Check(GetSize(self, &size));
        com::SetDoubleResult(result, size);
        return;
    }
    case ORV_DISPID_FONT_BOLD: Check(GetBold(self, &flag)); break;
    case ORV_DISPID_FONT_ITALIC: Check(GetItalic(self, &flag)); break;
    case ORV_DISPID_FONT_UNDERLINE: Check(GetUnderline(self, &flag)); break;
    // Strikethrough is the default because Invoke has already rejected any DISPID missing from
    // FontMembers.
    default: Check(GetStrikethrough(self, &flag)); break;
    }
    com::SetBoolResult(result, flag != 0);
}

void InvokePut(IOrvFont* self, std::int32_t dispid, std::string_view name, const OrvVariant& value)
{
    switch (dispid) {
    case ORV_DISPID_FONT_NAME: Check(PutName(self, com::VariantToString(value, name).c_str())); return;
    case ORV_DISPID_FONT_SIZE: Check(PutSize(self, com::VariantToDouble(value, name))); return;
    case ORV_DISPID_FONT_BOLD: Check(PutBold(self, com::ToOrvBool(com::VariantToBool(value, name)))); return;
    case ORV_DISPID_FONT_ITALIC: Check(PutItalic(self, com::ToOrvBool(com::VariantToBool(value, name)))); return;
    case ORV_DISPID_FONT_UNDERLINE:
        Check(PutUnderline(self, com::ToOrvBool(com::VariantToBool(value, name))));
        return;
    default: Check(PutStrikethrough(self, com::ToOrvBool(com::VariantToBool(value, name)))); return;
    }
}

HResult Invoke(IOrvFont* self, int32_t dispid, uint16_t flags, OrvVariant* args, uint32_t argCount,
               OrvVariant* result)
{
    // The result is initialised before any check, so a caller gets an empty variant even on
    // failure.
    if (result)
        OrvVariantInit(result);
    const TFontMember* member = nullptr;
    for (const TFontMember& m : FontMembers)
        if (m.Dispid == dispid)
            member = &m;
    return com::Guard([&] {
        if (!self)
            throw com::EComError(ORV_E_POINTER, "Invoke: null interface pointer");
        if (!member)
            throw com::EComError(ORV_DISP_E_MEMBERNOTFOUND, "Invoke: the font has no DISPID " + std::to_string(dispid));
        // Either put flag makes a put, which takes exactly one argument; a get takes none, so a
        // get called with one argument fails with ORV_DISP_E_BADPARAMCOUNT.
        const bool put = flags & (ORV_DISPATCH_PROPERTYPUT | ORV_DISPATCH_PROPERTYPUTREF);
        if (argCount != (put ? 1u : 0u))
            throw com::EComError(ORV_DISP_E_BADPARAMCOUNT, std::string(member->Name) + ": wrong number of arguments");
        if (put && !args)
            throw com::EComError(ORV_E_POINTER, std::string(member->Name) + ": null argument array");
        if (put)
            InvokePut(self, dispid, member->Name, args[0]);
        else
            InvokeGet(self, dispid, result);
    });
}

// Entries fill IOrvFontVtbl's members by position, so their order must follow that struct's
// declaration.
const IOrvFontVtbl FontVtbl = {
    QueryInterface, AddRef,    Release,   GetIDsOfNames, Invoke,       GetName,      PutName,
    GetSize,        PutSize,   GetBold,   PutBold,       GetItalic,    PutItalic,    GetUnderline,
    PutUnderline,   GetStrikethrough, PutStrikethrough,
};

// Reads one attribute through a font's table, failing with its code.
template <class T, class Fn>
T ReadVia(IOrvFont* font, Fn IOrvFontVtbl::*get)
{
    T value{};
    const auto function = font->lpVtbl->*get;
    // A host's table may hold a null entry; it is reported as ORV_E_POINTER rather than called.
    if (!function)
        throw com::EComError(ORV_E_POINTER, "Font: the font object lacks a member");
    Check(function(font, &value));
    return value;
}

} // namespace

// FIface carries the table and the back pointer From uses; each live object holds a module lock,
// released in the destructor.
TFontObject::TFontObject(QWidget& owner) : FIface{{&FontVtbl}, this}, FOwner(&owner)
{
    com::TModule::Lock();
}

TFontObject::~TFontObject()
{
    com::TModule::Unlock();
}

IOrvFont* TFontObject::Create(QWidget& owner)
{
    return &(new TFontObject(owner))->FIface;
}

TFontObject& TFontObject::From(IOrvFont* font)
{
    // The pointer must be one this class handed out, since the cast assumes it lies inside a
    // TIface.
    return *static_cast<TIface*>(font)->Owner;
}

std::uint32_t TFontObject::AddRef()
{
    // Returns the new count: the first AddRef after Create gives 2.
    return FRefs.fetch_add(1) + 1;
}

std::uint32_t TFontObject::Release()
{
    const std::uint32_t left = FRefs.fetch_sub(1) - 1;
    // Dropping to zero deletes the object; the returned 0 is then all the caller may use.
    if (left == 0)
        delete this;
    return left;
}

HResult TFontObject::QueryInterface(const OrvGuid* iid, void** object)
{
    if (!object || !iid)
        return com::Fail(ORV_E_POINTER, "QueryInterface: null pointer");
    *object = nullptr;
    // All three interfaces are answered with the same FIface, and each success adds a reference
    // the caller must release.
    if (!(*iid == IID_IOrvUnknown || *iid == IID_IOrvDispatch || *iid == IID_IOrvFont))
        return com::Fail(ORV_E_NOINTERFACE, "QueryInterface: the font offers no " + com::GuidToString(*iid));
    *object = &FIface;
    AddRef();
    return ORV_S_OK;
}

QWidget& TFontObject::Usable(std::string_view member) const
{
    FApartment.Check(member);
    // FOwner is a QPointer, so it reads null once the widget is destroyed.
    if (!FOwner)
        throw com::EComError(ORV_E_UNEXPECTED, std::string(member) + ": the control this font belongs to is gone");
    return *FOwner;
}

QFont TFontObject::Read(IOrvFont* font, QFont base)
{
    if (!font || !font->lpVtbl)
        throw com::EComError(ORV_E_POINTER, "Font: null font object");
    // The unique_ptr frees the name with std::free even when a later read throws.
    const std::unique_ptr<char, decltype(&std::free)> name(ReadVia<char*>(font, &IOrvFontVtbl::get_Name), &std::free);
    const std::string family = com::StringIn(name.get(), "Font.Name");
    if (!family.empty())
        base.setFamily(QString::fromStdString(family));
    const double size = ReadVia<double>(font, &IOrvFontVtbl::get_Size);
    if (std::isfinite(size) && size >= MinPoints && size <= MaxPoints)
        base.setPointSizeF(size);
    // The flags are always taken from the font object, overriding base's.
    base.setBold(ReadVia<OrvBool>(font, &IOrvFontVtbl::get_Bold) != 0);
    base.setItalic(ReadVia<OrvBool>(font, &IOrvFontVtbl::get_Italic) != 0);
    base.setUnderline(ReadVia<OrvBool>(font, &IOrvFontVtbl::get_Underline) != 0);
    base.setStrikeOut(ReadVia<OrvBool>(font, &IOrvFontVtbl::get_Strikethrough) != 0);
    return base;
}

} // namespace orv
