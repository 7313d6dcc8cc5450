#include "control/component/ORVChatObject.h"

#include "control/component/ORVChatControl.h"
#include "control/component/ORVChatTables.h"
#include "control/component/QtRuntime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace orv {

// What the control's forwarders call: the host's sink, held by one
// reference for as long as any forwarder can still reach it.  Owner is
// cleared when the instance goes or connects another sink; from then on
// nothing more reaches this sink.
struct TSinkLink {
    TSinkLink(IORVChatEvents* events, TORVChatObject* owner) : Events(events), Owner(owner) {}
    ~TSinkLink() { Events->lpVtbl->Release(Events); }
    TSinkLink(const TSinkLink&) = delete;
    TSinkLink& operator=(const TSinkLink&) = delete;

    // Both the sink and the instance are held while the host's callback
    // runs: it may detach itself or release the control.  A callback the
    // host left null is skipped.
    template <class Fn, class... A>
    void Fire(Fn IORVChatEventsVtbl::*method, A... args)
    {
        TORVChatObject* owner = Owner;
        const Fn callback = Events->lpVtbl->*method;
        if (!owner || !callback)
            return;
        owner->AddRef();
        Events->lpVtbl->AddRef(Events);
        callback(Events, args...);
        Events->lpVtbl->Release(Events);
        owner->Release();
    }

    IORVChatEvents* Events;
    TORVChatObject* Owner;
};

namespace {

std::shared_ptr<TORVChatEvents> EventsFor(const std::shared_ptr<TSinkLink>& link)
{
    auto events = std::make_shared<TORVChatEvents>();
    events->OnActivate = [link] { link->Fire(&IORVChatEventsVtbl::OnActivate); };
    events->OnClick = [link] { link->Fire(&IORVChatEventsVtbl::OnClick); };
    events->OnCreate = [link] { link->Fire(&IORVChatEventsVtbl::OnCreate); };
    events->OnDblClick = [link] { link->Fire(&IORVChatEventsVtbl::OnDblClick); };
    events->OnDestroy = [link] { link->Fire(&IORVChatEventsVtbl::OnDestroy); };
    events->OnDeactivate = [link] { link->Fire(&IORVChatEventsVtbl::OnDeactivate); };
    events->OnKeyPress = [link](std::int16_t& key) { link->Fire(&IORVChatEventsVtbl::OnKeyPress, &key); };
    events->OnPaint = [link] { link->Fire(&IORVChatEventsVtbl::OnPaint); };
    return events;
}

} // namespace

TORVChatObject* TORVChatObject::Create()
{
    EnsureQtApplication();
    return new TORVChatObject();
}

TORVChatObject::TORVChatObject()
    : FChatIface{{&ORVChatVtbl}, this}, FControlIface{{&ORVChatControlVtbl}, this}
{
    FControlWidget = new TORVChatControl();
    com::TModule::Lock();
}

TORVChatObject::~TORVChatObject()
{
    FDying = true;
    DestroyControl();
    if (FLink)
        FLink->Owner = nullptr;
    FLink.reset();
    com::TModule::Unlock();
}

// Destroying the widgets under a running event would pull them from under
// the code that delivers it: then the control is hidden and silenced now
// and destroyed once the event has returned.
void TORVChatObject::DestroyControl()
{
    TORVChatControl* control = FControlWidget;
    if (!control)
        return;
    if (control->Firing()) {
        control->AttachEventSink(nullptr);
        control->hide();
        control->deleteLater();
    } else {
        delete control;
    }
}

TORVChatObject& TORVChatObject::From(IORVChat* chat)
{
    return *static_cast<TChatIface*>(chat)->Owner;
}

TORVChatObject& TORVChatObject::From(IOrvControl* control)
{
    return *static_cast<TControlIface*>(control)->Owner;
}

std::uint32_t TORVChatObject::AddRef()
{
    return FRefs.fetch_add(1) + 1;
}

// The last reference may go on any thread; the widgets are destroyed on
// their own, once it runs its events again.
std::uint32_t TORVChatObject::Release()
{
    const std::uint32_t left = FRefs.fetch_sub(1) - 1;
    if (left == 0 && !FDying)
        Destroy();
    return left;
}

void TORVChatObject::Destroy()
{
    if (FApartment.IsCurrent())
        delete this;
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
}

com::HResult TORVChatObject::QueryInterface(const OrvGuid* iid, void** object)
{
    if (!object)
        return com::Fail(ORV_E_POINTER, "QueryInterface: null result pointer");
    *object = nullptr;
    if (!iid)
        return com::Fail(ORV_E_POINTER, "QueryInterface: null interface id");
    if (*iid == IID_IOrvUnknown || *iid == IID_IOrvDispatch || *iid == IID_IORVChat)
        *object = &FChatIface;
    else if (*iid == IID_IOrvControl)
        *object = &FControlIface;
    else
        return com::Fail(ORV_E_NOINTERFACE, "QueryInterface: the control offers no " + com::GuidToString(*iid));
    AddRef();
    return ORV_S_OK;
}

TORVChatControl& TORVChatObject::Usable(std::string_view member) const
{
    FApartment.Check(member);
    if (FDying)
        throw com::EComError(ORV_E_UNEXPECTED, std::string(member) + ": the control is being destroyed");
    if (!FControlWidget)
        throw com::EComError(ORV_E_UNEXPECTED, std::string(member) + ": the control's window has been destroyed");
    return *FControlWidget;
}

// A sink that does not offer the event interface leaves the control with
// none, as no sink would.
void TORVChatObject::Advise(TORVChatControl& control, IOrvUnknown* sink)
{
    std::shared_ptr<TSinkLink> link;
    if (sink) {
        if (!sink->lpVtbl || !sink->lpVtbl->QueryInterface)
            throw com::EComError(ORV_E_POINTER, "Advise: the sink has no function table");
        void* events = nullptr;
        const com::HResult hr = sink->lpVtbl->QueryInterface(sink, &DIID_IORVChatEvents, &events);
        if (ORV_SUCCEEDED(hr) && events)
            link = std::make_shared<TSinkLink>(static_cast<IORVChatEvents*>(events), this);
    }
    control.AttachEventSink(link ? EventsFor(link) : nullptr);
    if (FLink)
        FLink->Owner = nullptr;
    FLink = link;
    if (sink && !link)
        throw com::EComError(ORV_CONNECT_E_CANNOTCONNECT, "Advise: the sink offers no IORVChatEvents");
}

// A loop of its own rather than a plain pass over what is pending, so
// that widgets released during an event are really destroyed.
void TORVChatObject::DoEvents(std::uint32_t milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace orv
