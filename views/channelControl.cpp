/*
 * Keeps the chat pages in the tab widget and finds them by scanning the tabs in order, comparing
 * names byte for byte. New pages are built, linked back to this registry, named and given the
 * engine before they are added as tabs. A nick change is passed to each channel page, and ignore
 * calls go to the optional ignore list.
 */
#include "views/channelControl.h"

#include "views/IgnoreList.h"
#include "views/TextCodec.h"
#include "views/channel.h"

#include <QTabWidget>

#include <typeinfo>

namespace orv {

namespace {

// Only plain channel pages count: the channel list and quiz pages share the
// page control but are never found by name.
TChannel* ChannelPage(QWidget* page)
{
    // typeid compares the exact dynamic type, so a class derived from TChannel is skipped as well;
    // a null widget gives null.
    return page && typeid(*page) == typeid(TChannel) ? static_cast<TChannel*>(page) : nullptr;
}

} // namespace

TChannelControl::TChannelControl(QTabWidget* pageControl, QWidget* chatControl, IIgnoreList* ignoreList,
                                 TAmbrel* engine)
    : FEngine(engine), FChatControl(chatControl), FPageControl(pageControl), FIgnoreList(ignoreList)
{
}

TChannel* TChannelControl::FindChannel(const std::string& name) const
{
    for (int i = 0; i < FPageControl->count(); ++i) {
        TChannel* page = ChannelPage(FPageControl->widget(i));
        // A non-channel tab gives null here and is passed over, so the search goes on to later
        // tabs.
        if (page && page->ChannelName() == name)
            return page;
    }
    return nullptr;
}

TChannel* TChannelControl::NewChannel(const std::string& name)
{
    auto* page = new TChannel(FChatControl);
    // Init builds the page's controls before the setters run, so the setters work on finished
    // controls.
    page->Init();
    page->SetRegistry(this);
    page->SetChannelName(name);
    page->SetEngine(FEngine);
    // The tab caption is read from the page's window title once the name has been set.
    FPageControl->addTab(page, page->windowTitle());
    return page;
}

void TChannelControl::NickChanged(const std::string& oldNick, const std::string& newNick)
{
    for (int i = 0; i < FPageControl->count(); ++i)
        if (TChannel* page = ChannelPage(FPageControl->widget(i)))
            page->RenameNick(oldNick, newNick);
}

bool TChannelControl::IsIgnored(const std::string& nick) const
{
    // With no ignore list, no nick counts as ignored, and AddIgnore and RemoveIgnore do nothing.
    return FIgnoreList && FIgnoreList->IsIgnored(nick);
}

void TChannelControl::AddIgnore(const std::string& nick)
{
    if (FIgnoreList)
        FIgnoreList->AddIgnore(nick);
}

void TChannelControl::RemoveIgnore(const std::string& nick)
{
    if (FIgnoreList)
        FIgnoreList->RemoveIgnore(nick);
}

void TChannelControl::BringToFront(TChannel* page)
{
    FPageControl->setCurrentWidget(page);
}

} // namespace orv
