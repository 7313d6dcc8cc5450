#pragma once
// The page registry: the one place where chat pages are made and found by
// name, and the way pages reach the chat control's ignore list.
#include <string>

class QTabWidget;
class QWidget;

namespace orv {

class IIgnoreList;
class TAmbrel;
class TChannel;

class TChannelControl {
public:
    // chatControl owns the pages; ignoreList and engine may be null (no
    // nick is then ignored, and pages send nothing).
    TChannelControl(QTabWidget* pageControl, QWidget* chatControl, IIgnoreList* ignoreList, TAmbrel* engine);

    // The first page in tab order that is exactly a TChannel and whose name
    // equals `name` byte for byte; null when none.
    TChannel* FindChannel(const std::string& name) const;
    // A new page, appended as the last tab but not selected.  Does not look
    // for an existing page of that name.
    TChannel* NewChannel(const std::string& name);
    // Renames the nick on every channel page, in tab order.
    void NickChanged(const std::string& oldNick, const std::string& newNick);

    bool IsIgnored(const std::string& nick) const;
    void AddIgnore(const std::string& nick);
    void RemoveIgnore(const std::string& nick);

    // Makes a page the one shown.
    void BringToFront(TChannel* page);

    TAmbrel* Engine() const { return FEngine; }
    QTabWidget* PageControl() const { return FPageControl; }
    QWidget* ChatControl() const { return FChatControl; }

private:
    TAmbrel* FEngine;
    QWidget* FChatControl;
    QTabWidget* FPageControl;
    IIgnoreList* FIgnoreList;
};

} // namespace orv
