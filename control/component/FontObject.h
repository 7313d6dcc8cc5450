#pragma once
// The font object a control hands out for its Font property: bound to the
// form's font, so that reading it reads the form's font as it is now and
// writing it changes the form at once.  Once the form is gone every call
// fails with E_UNEXPECTED.
#include "platform/ComBase.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

namespace orv {

class TFontObject {
public:
    // A new font object for the widget's font, holding one reference.
    static IOrvFont* Create(QWidget& owner);

    // The attributes of any font object (a host's own as well) laid over
    // base; throws with the failing read's code.
    static QFont Read(IOrvFont* font, QFont base);

    static TFontObject& From(IOrvFont* font);
    std::uint32_t AddRef();
    std::uint32_t Release();
    com::HResult QueryInterface(const OrvGuid* iid, void** object);

    // Runs body(font) and writes the font back when write is set.
    template <class F>
    com::HResult Call(std::string_view member, bool write, F&& body)
    {
        return com::Guard([&] {
            QWidget& owner = Usable(member);
            QFont font = owner.font();
            body(font);
            if (write)
                owner.setFont(font);
        });
    }

private:
    struct TIface : IOrvFont {
        TFontObject* Owner;
    };

    explicit TFontObject(QWidget& owner);
    ~TFontObject();
    QWidget& Usable(std::string_view member) const;

    TIface FIface;
    std::atomic<std::uint32_t> FRefs{1};
    com::TApartment FApartment;
    QPointer<QWidget> FOwner;
};

} // namespace orv
