#pragma once
// One tab page of the chat: the status page, a channel or a private
// conversation.  It shows the conversation in its message pane, keeps the
// channel's nick list, takes typed lines through its input line, and offers
// links and nicks found in the text through its menus and double clicks.
//
// Pages are made and found only through the page registry (TChannelControl).
// Strings are bytes everywhere here; they convert only on their way to the
// screen.
#include "platform/Event.h"
#include "views/Palette.h"

#include <QAction>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QListView;
class QMenu;
class QSplitter;

namespace orv {

class TAmbrel;
class TCEdit;
class TChannelControl;
class TMessagePane;
class TNickList;
namespace views {
class TUser;
}

// A menu item that carries what it acts on: a web address or a nick.
class TMyMenuItem : public QAction {
public:
    TMyMenuItem(const QString& caption, std::string target, QObject* parent);
    std::string Target;
};

class TChannel : public QWidget {
public:
    explicit TChannel(QWidget* owner = nullptr);
    ~TChannel() override;

    // Builds the page's controls; called once, by the registry.
    void Init();

    // --- Identity --------------------------------------------------------------
    const std::string& ChannelName() const { return FChannelName; }
    // Also the tab caption.
    void SetChannelName(const std::string& name);
    TAmbrel* Engine() const { return FEngine; }
    void SetEngine(TAmbrel* engine) { FEngine = engine; }
    TChannelControl* Registry() const { return FRegistry; }
    void SetRegistry(TChannelControl* registry) { FRegistry = registry; }
    bool IsStatus() const { return FIsStatus; }
    // Entering status mode hides the close control and the nick list for
    // good; leaving it only clears the flag.
    void SetStatusPage(bool value);
    bool Active() const { return FActive; }
    void SetActive(bool value);
    // Text arrived while the page was not active.
    bool Unread() const { return FUnread; }
    void FocusInput();

    // --- Nick list -------------------------------------------------------------
    TNickList& NickList() const { return *FNickList; }
    // kind: 0 plain, 1 operator, 2 voiced.
    void AddNick(const std::string& nick, int kind);
    void RemoveNick(const std::string& nick);
    views::TUser* FindNick(const std::string& nick) const;
    void SetOp(const std::string& nick);
    void ClearOp(const std::string& nick);
    void SetVoice(const std::string& nick);
    void ClearVoice(const std::string& nick);
    void UserJoined(const std::string& nick);
    void UserParted(const std::string& nick);
    void UserQuit(const std::string& nick, const std::string& reason);
    void RenameNick(const std::string& oldNick, const std::string& newNick);

    // --- Output ------------------------------------------------------------------
    // "[hh:mm] " or nothing; also fixes the process-wide long time format.
    static std::string TimeStamp(bool withTime);
    void AddLine(const std::string& text, TColor color, bool withTime);
    void AddMessage(const std::string& nick, const std::string& text, TColor nickColor, TColor textColor,
                    bool withTime);
    void ShowTopic(const std::string& topic, const std::string& nick);

    // --- Hot word (the link or nick under the pointer) -------------------------
    int HotStart() const { return FHotStart; }
    int HotEnd() const { return FHotEnd; }
    const std::string& HotWord() const { return FHotWord; }
    // The hot-word rules for a pointer at a position of the pane's viewport.
    void TrackHotWord(const QPoint& viewportPos);

    // --- Actions behind the menus, clicks and the close control ---------------
    // From a TMyMenuItem the item's target, else the selected entry: opens
    // the private page when it does not exist yet, without selecting it.
    void PrivatePageAction(const TMyMenuItem* item = nullptr);
    void WhoisSelected();
    void ToggleIgnoreSelected();
    void NickListDoubleClick();
    // A press on the pane; two within 250 ms run the double-click action.
    void PanePressed();
    void DoubleClickAction();
    void RebuildTextMenu();
    void ClosePage();
    // Opens a web address from the chat text; a refused or failed address
    // prints a line on the page instead.
    void OpenLink(const std::string& word, bool newBrowser);

    // The selected nick-list entry, or null.
    views::TUser* SelectedUser() const;
    void SelectUser(const views::TUser* user);

    // --- Parts, for the chat control and the tests -------------------------------
    TCEdit* InputLine() const { return FInput; }
    TMessagePane* MessagePane() const { return FPane; }
    QListView* NickListView() const { return FNickListView; }
    QSplitter* Splitter() const { return FSplitter; }
    QWidget* ClosePanel() const { return FClosePanel; }
    QLabel* CloseLabel() const { return FCloseLabel; }
    QMenu* NickListMenu() const { return FNickListMenu; }
    QMenu* TextMenu() const { return FTextMenu; }
    QAction* IgnoreItem() const { return FIgnoreItem; }

    // The clock of the double-click rule, in milliseconds; replaceable so
    // that the rule can be checked without waiting.
    std::function<std::int64_t()> ClickClock;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildTopPanel();
    void BuildBottomPanel();
    void BuildNickListMenu();
    void BuildNickList();
    void BuildPane();
    void MarkUnread();
    void RestoreHotRange();
    void OpenPrivatePage(std::string name);
    void ApplyIgnoreItem();
    std::vector<views::TUser*> NicksMatching(const QString& word) const;
    QString HotText() const;
    void ShowPageOf(const std::string& nick);
    void ShowTextMenu(const QPoint& globalPos);
    void ShowNickListMenu(const QPoint& pos);
    void PaneReleased();

    TAmbrel* FEngine = nullptr;
    TNickList* FNickList = nullptr;
    QListView* FNickListView = nullptr;
    TCEdit* FInput = nullptr;
    TMessagePane* FPane = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FBottomPanel = nullptr;
    std::string FChannelName;
    bool FIsStatus = false;
    QMenu* FNickListMenu = nullptr;
    QMenu* FTextMenu = nullptr;
    bool FActive = true;
    QWidget* FTopPanel = nullptr;
    QLabel* FCloseLabel = nullptr;
    QWidget* FClosePanel = nullptr;
    QAction* FIgnoreItem = nullptr;
    int FHotStart = -1;
    int FHotEnd = -1;
    std::string FHotWord;
    TColor FSavedColor = clWhite;
    int FSavedStyle = 0;
    TChannelControl* FRegistry = nullptr;
    bool FUnread = false;
    bool FPressedBefore = false;
    std::int64_t FLastClickTime = 0;
};

} // namespace orv
