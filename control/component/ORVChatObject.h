#pragma once
// One instance of the control class as a host that loads the library sees
// it: the IORVChat table (with its calls by member id) and the IOrvControl
// table over one TORVChatControl, with a reference count.
//
// Every call checks that it comes from the thread that created the
// control and that the control is still there, holds a reference while it
// runs (a host may release the control from inside an event the call
// causes), and turns any failure into a result code with its text.
#include "control/ORVChatProject_TLB.h"
#include "platform/ComBase.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace orv {

class TORVChatControl;
struct TSinkLink;

class TORVChatObject {
public:
    // A new instance holding one reference, its control created on the
    // calling thread (which must be the Qt application's; one is started
    // when the host has none).
    static TORVChatObject* Create();

    IORVChat* Chat() { return &FChatIface; }
    IOrvControl* Control() { return &FControlIface; }
    static TORVChatObject& From(IORVChat* chat);
    static TORVChatObject& From(IOrvControl* control);

    std::uint32_t AddRef();
    std::uint32_t Release();
    com::HResult QueryInterface(const OrvGuid* iid, void** object);

    // Runs body(control) as the member `member`.
    template <class F>
    com::HResult Call(std::string_view member, F&& body)
    {
        return com::Guard([&] {
            TReference hold(*this);
            body(Usable(member));
        });
    }

    // --- IOrvControl ---------------------------------------------------------
    void Advise(TORVChatControl& control, IOrvUnknown* sink);
    static void DoEvents(std::uint32_t milliseconds);

private:
    struct TChatIface : IORVChat {
        TORVChatObject* Owner;
    };
    struct TControlIface : IOrvControl {
        TORVChatObject* Owner;
    };
    class TReference {
    public:
        explicit TReference(TORVChatObject& object) : FObject(object) { FObject.AddRef(); }
        ~TReference() { FObject.Release(); }
        TReference(const TReference&) = delete;
        TReference& operator=(const TReference&) = delete;

    private:
        TORVChatObject& FObject;
    };

    TORVChatObject();
    ~TORVChatObject();
    TORVChatControl& Usable(std::string_view member) const;
    void Destroy();
    void DestroyControl();

    TChatIface FChatIface;
    TControlIface FControlIface;
    std::atomic<std::uint32_t> FRefs{1};
    com::TApartment FApartment;
    QPointer<TORVChatControl> FControlWidget;
    std::shared_ptr<TSinkLink> FLink;
    bool FDying = false;
};

} // namespace orv
