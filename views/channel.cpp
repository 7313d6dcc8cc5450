/*
 * One chat page: a close strip on top, the message pane and nick list side by side in a splitter,
 * and the input line below. Init builds all of them and has to run before any other method. Engine
 * events arrive as calls that update the nick list and print lines through AddLine or AddMessage.
 * Pointer moves over the pane set a shared hot range (FHotStart, FHotEnd, FSavedColor,
 * FSavedStyle, FHotWord), which the text menu and double clicks then act on. Page-level work
 * (tabs, the ignore list, finding or creating pages) goes through FRegistry, and requests go
 * through FEngine; the code checks each for null before use.
 */
#include "views/channel.h"

#include "irc/ambrel.h"
#include "views/ClickLabel.h"
#include "views/LineFormat.h"
#include "views/MessagePane.h"
#include "views/TextCodec.h"
#include "views/WebLinks.h"
#include "views/channelControl.h"
#include "views/nicklist.h"
#include "views/tmyedit.h"
#include "views/user.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace orv {

namespace {

constexpr int PanelHeight = 20;
constexpr int NickListWidth = 120;
constexpr int NickListMinWidth = 100;
constexpr int NickListMaxWidth = 250;
// Two presses on the pane less than this many milliseconds apart count as a double click in
// PanePressed.
constexpr std::int64_t DoubleClickMs = 250;

std::int64_t MonotonicMs()
{
    using namespace std::chrono;
    // The clock's origin is arbitrary; only differences between two readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetColors(QWidget* widget, TColor back, TColor text)
{
    // Base and Text serve edit and list widgets, Window and WindowText serve labels and plain
    // panels, so one call colours either kind.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, ToQColor(back));
    palette.setColor(QPalette::Window, ToQColor(back));
    palette.setColor(QPalette::Text, ToQColor(text));
    palette.setColor(QPalette::WindowText, ToQColor(text));
    widget->setPalette(palette);
}

// A palette that a widget keeps as it is instead of taking its parent's
// colours role by role.
QPalette OwnPalette(QPalette palette)
{
    // Setting every role in every group, even to its own value, marks each role as set in this
    // palette, so none of them is filled in from the parent.
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::ColorRole(role), palette.color(group, QPalette::ColorRole(role)));
    return palette;
}

QWidget* FixedHeightPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setFixedHeight(PanelHeight);
    auto* layout = new QHBoxLayout(panel);
    // No margins or spacing, so a child sized to PanelHeight fills the strip exactly. Callers add
    // children through panel->layout().
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return panel;
}

} // namespace

TMyMenuItem::TMyMenuItem(const QString& caption, std::string target, QObject* parent)
    : QAction(caption, parent), Target(std::move(target))
{
}

// PanePressed takes the time of every press from ClickClock, which starts as the monotonic
// millisecond clock.
TChannel::TChannel(QWidget* owner) : QWidget(owner), ClickClock(MonotonicMs) {}

TChannel::~TChannel() = default;

void TChannel::Init()
{
    setFocusPolicy(Qt::NoFocus);
    // A new page counts as active, so the lines it prints while being set up do not mark its tab
    // unread.
    FActive = true;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    BuildTopPanel();
    BuildBottomPanel();
    BuildNickListMenu();
    BuildNickList();
    FTextMenu = new QMenu(this);
    BuildPane();

    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setChildrenCollapsible(false);
    FSplitter->addWidget(FPane);
    FSplitter->addWidget(FNickListView);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    // The splitter gives extra width only to the pane (stretch 1); the nick list starts at
    // NickListWidth within its own bounds.
    FSplitter->setSizes({1000, NickListWidth});

    layout->addWidget(FTopPanel);
    layout->addWidget(FSplitter, 1);
    layout->addWidget(FBottomPanel);
    // Whatever gives the page the focus gives it to the input line.
    setFocusProxy(FInput);
    // Completion from this page's nick list, entered lines to its handler.
    FInput->Attach(*this);
}

void TChannel::BuildTopPanel()
{
    FTopPanel = FixedHeightPanel(this);
    auto* closePanel = new TClickLabel(QStringLiteral("close tab"), FTopPanel);
    closePanel->setFixedSize(60, 16);
    closePanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    closePanel->setCursor(Qt::PointingHandCursor);
    SetColors(closePanel, clBlack, clBlack);
    closePanel->setAutoFillBackground(false);
    // The caption and the "x" inside it both close the page.
    closePanel->OnClick = [this] { ClosePage(); };

    auto* closeLabel = new TClickLabel(QStringLiteral("x"), closePanel);
    // The "x" sits right of the caption; a font wider than the one the strip
    // was drawn for pushes it (and the panel) further right instead of
    // letting it cover the caption.
    const int closeLeft = std::max(50, closePanel->fontMetrics().horizontalAdvance(closePanel->text()) + 3);
    // The strip is the caption's left part plus ten pixels for the "x". Example: a caption 47
    // pixels wide gives closeLeft = max(50, 50) = 50 and a strip 60 wide.
    closePanel->setFixedSize(closeLeft + 10, 16);
    closeLabel->setGeometry(closeLeft, 2, 9, 16);
    closeLabel->setMinimumWidth(9);
    QFont bold = closeLabel->font();
    bold.setBold(true);
    closeLabel->setFont(bold);
    SetColors(closeLabel, clBlack, clRed);
    closeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    closeLabel->setCursor(Qt::PointingHandCursor);
    closeLabel->OnClick = [this] { ClosePage(); };

    // The expanding spacer pushes the close strip to the right edge.
    FTopPanel->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));
    FTopPanel->layout()->addWidget(closePanel);
    FClosePanel = closePanel;
    FCloseLabel = closeLabel;
}

void TChannel::BuildBottomPanel()
{
    FBottomPanel = FixedHeightPanel(this);
    FInput = new TCEdit(FBottomPanel);
    FInput->setFixedHeight(PanelHeight);
    FInput->setFrame(false);
    // The input takes focus from a click or from FocusInput, not from the Tab key.
    FInput->setFocusPolicy(Qt::ClickFocus);
    SetColors(FInput, clInputBack, clInputText);
    FBottomPanel->layout()->addWidget(FInput);
}

void TChannel::BuildNickListMenu()
{
    FNickListMenu = new QMenu(this);
    connect(FNickListMenu->addAction(QStringLiteral("Private message")), &QAction::triggered, this,
            [this] { PrivatePageAction(); });
    connect(FNickListMenu->addAction(QStringLiteral("Whois")), &QAction::triggered, this, [this] { WhoisSelected(); });
    FIgnoreItem = FNickListMenu->addAction(QStringLiteral("Ignore"));
    FIgnoreItem->setCheckable(true);
    connect(FIgnoreItem, &QAction::triggered, this, [this] { ApplyIgnoreItem(); });
    // The check mark is set from the ignore list each time the menu opens. With nothing selected
    // it keeps whatever it showed last.
    connect(FNickListMenu, &QMenu::aboutToShow, this, [this] {
        if (const views::TUser* user = SelectedUser())
            FIgnoreItem->setChecked(Registry() && Registry()->IsIgnored(user->Nick));
    });
}

void TChannel::BuildNickList()
{
    FNickList = new TNickList(this);
    // Answers false while the page has no registry.
    FNickList->IsIgnored = [this](const std::string& nick) { return FRegistry && FRegistry->IsIgnored(nick); };
    FNickListView = new QListView(this);
    FNickListView->setModel(FNickList);
    FNickListView->setUniformItemSizes(true);
    FNickListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FNickListView->setSelectionMode(QAbstractItemView::SingleSelection);
    FNickListView->setFocusPolicy(Qt::NoFocus);
    FNickListView->setMinimumWidth(NickListMinWidth);
    FNickListView->setMaximumWidth(NickListMaxWidth);
    // A right click emits customContextMenuRequested with a viewport position, which
    // ShowNickListMenu maps to the screen.
    FNickListView->setContextMenuPolicy(Qt::CustomContextMenu);
    SetColors(FNickListView, clInputBack, clInputText);
    connect(FNickListView, &QWidget::customContextMenuRequested, this, &TChannel::ShowNickListMenu);
    connect(FNickListView, &QAbstractItemView::doubleClicked, this, [this] { NickListDoubleClick(); });
}

void TChannel::BuildPane()
{
    FPane = new TMessagePane(this);
    FPane->setFocusPolicy(Qt::NoFocus);
    FPane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FPane->setLineWidth(2);
    SetColors(FPane, clBlack, clWhite);
    // The pane's black would otherwise reach its scroll bar too and leave
    // only an empty frame there.
    FPane->verticalScrollBar()->setPalette(OwnPalette(QApplication::palette(FPane->verticalScrollBar())));
    FPane->OnPress = [this] { PanePressed(); };
    FPane->OnMove = [this](const QPoint& pos) { TrackHotWord(pos); };
    FPane->OnRelease = [this] { PaneReleased(); };
    FPane->OnMenu = [this](const QPoint& pos) { ShowTextMenu(pos); };
}

// --- Identity ---------------------------------------------------------------

void TChannel::SetChannelName(const std::string& name)
{
    FChannelName = name;
    QString caption = ToDisplay(name);
    // A tab caption reads "&" as a mnemonic mark.
    caption.replace(u'&', QStringLiteral("&&"));
    setWindowTitle(caption);
    if (FRegistry && FRegistry->PageControl()) {
        QTabWidget* pages = FRegistry->PageControl();
        // A page not yet in the page control gets index -1 and keeps only its window title.
        const int index = pages->indexOf(this);
        if (index >= 0)
            pages->setTabText(index, caption);
    }
}

void TChannel::SetStatusPage(bool value)
{
    FIsStatus = value;
    // Passing false only records the flag; the close strip and nick list stay as they are.
    if (!value)
        return;
    FClosePanel->hide();
    // Hiding the list also hides the splitter handle in front of it.
    FNickListView->hide();
}

void TChannel::SetActive(bool value)
{
    // Only becoming active clears the unread mark; MarkUnread sets it again only while the page is
    // inactive.
    if (value)
        FUnread = false;
    FActive = value;
}

void TChannel::FocusInput()
{
    FInput->setFocus(Qt::OtherFocusReason);
    FInput->update();
}

void TChannel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The input gets the focus every time the page is shown, for example when its tab is selected.
    FocusInput();
}

// --- Nick list --------------------------------------------------------------

void TChannel::AddNick(const std::string& nick, int kind)
{
    FNickList->Add(nick, kind);
}

void TChannel::RemoveNick(const std::string& nick)
{
    FNickList->Remove(nick);
}

views::TUser* TChannel::FindNick(const std::string& nick) const
{
    return FNickList->Find(nick);
}

void TChannel::SetOp(const std::string& nick)
{
    FNickList->Change(nick, [](views::TUser& user) { user.IsOp = true; });
}

void TChannel::ClearOp(const std::string& nick)
{
    FNickList->Change(nick, [](views::TUser& user) { user.IsOp = false; });
}

void TChannel::SetVoice(const std::string& nick)
{
    FNickList->Change(nick, [](views::TUser& user) { user.HasVoice = true; });
}

void TChannel::ClearVoice(const std::string& nick)
{
    FNickList->Change(nick, [](views::TUser& user) { user.HasVoice = false; });
}

void TChannel::UserJoined(const std::string& nick)
{
    AddNick(nick, TNickList::nkPlain);
    AddLine(TLineFormat::Joined(nick, FChannelName), TextColor, true);
}

void TChannel::UserParted(const std::string& nick)
{
    RemoveNick(nick);
    AddLine(TLineFormat::Parted(nick, FChannelName), TextColor, true);
}

void TChannel::UserQuit(const std::string& nick, const std::string& reason)
{
    // A quit is printed only on a page whose list holds the nick.
    if (!FindNick(nick))
        return;
    RemoveNick(nick);
    AddLine(TLineFormat::Quit(nick, reason), TextColor, true);
}

void TChannel::RenameNick(const std::string& oldNick, const std::string& newNick)
{
    const auto renamed = FNickList->Change(oldNick, [&newNick](views::TUser& user) { user.Nick = newNick; });
    // Change reports each entry it renamed, and one line is printed per entry; no line is printed
    // when oldNick is not listed.
    for (std::size_t i = 0; i < renamed.size(); ++i)
        AddLine(TLineFormat::NickChange(oldNick, newNick), TextColor, true);
}

// --- Output -----------------------------------------------------------------

std::string TChannel::TimeStamp(bool withTime)
{
    return TLineFormat::TimeStamp(withTime);
}

void TChannel::AddLine(const std::string& text, TColor color, bool withTime)
{
    // One line is removed per append while the pane holds more than MaxLines. Example: with 401
    // lines, one is removed and one appended, so the pane stays at 401.
    if (FPane->LineCount() > MaxLines)
        FPane->RemoveFirstLine();
    // The stamp and text are decoded together as one run. Style 0 clears any bold, italic,
    // underline or strike-out left at the end of the pane.
    FPane->AppendLine({{ToDisplay(TimeStamp(withTime) + text), color, 0}});
    FPane->CaretToEnd();
    MarkUnread();
}

void TChannel::AddMessage(const std::string& nick, const std::string& text, TColor nickColor, TColor textColor,
                          bool withTime)
{
    if (FPane->LineCount() > MaxLines)
        FPane->RemoveFirstLine();
    // With no style given, both runs keep the style found at the end of the pane and only take
    // their colours.
    FPane->AppendLine({{ToDisplay(TimeStamp(withTime) + TLineFormat::MessagePrefix(nick)), nickColor},
                       {ToDisplay(text), textColor}});
    FPane->CaretToEnd();
    MarkUnread();
}

void TChannel::ShowTopic(const std::string& topic, const std::string& nick)
{
    // An empty nick names no changer: the topic is printed as it stands, without a time. A change
    // by someone is printed in green with a time.
    if (nick.empty())
        AddLine(TLineFormat::TopicIs(topic), TextColor, false);
    else
        AddLine(TLineFormat::TopicChanged(topic, nick), clGreen, true);
}

// Only the change of the flag changes how the tab is drawn; repainting the
// tabs for every line of a busy background page would cost a paint per pass.
void TChannel::MarkUnread()
{
    if (FActive || FUnread)
        return;
    FUnread = true;
    if (FRegistry && FRegistry->PageControl())
        FRegistry->PageControl()->tabBar()->update();
}

// --- Hot word ---------------------------------------------------------------

void TChannel::TrackHotWord(const QPoint& viewportPos)
{
    // CharacterAt gives -1 off the text, and WordAround turns that into an empty range.
    const auto [start, end] = FPane->WordAround(FPane->CharacterAt(viewportPos));
    const QString word = start < end ? FPane->Range(start, end) : QString();
    // The old range is restored before anything new is formatted, so at most one range is changed
    // at a time.
    if (FHotStart > -1 && FHotStart != start)
        RestoreHotRange();
    if (word.isEmpty())
        return;
    // The start check keeps a move inside the same link word from saving its own blue as the
    // colour to go back to.
    if (TWebLinks::HasUrlMarker(word) && FHotStart != start) {
        FHotStart = start;
        FHotEnd = end;
        FHotWord = FromTyped(word);
        FSavedColor = clWhite;
        FSavedStyle = FPane->StyleAt(start);
        FPane->FormatRange(start, end, clBlue, fsUnderline);
    }
    // A word that is both a link and a nick ends with the nick's settings, since these come after
    // the link's.
    const std::vector<views::TUser*> nicks = NicksMatching(word);
    if (nicks.empty())
        return;
    // The range's own colour and style are what it goes back to; the
    // underline is ours.
    FHotStart = start;
    FHotEnd = end;
    // The last match in nick list order names the hot word.
    FHotWord = nicks.back()->Nick;
    FSavedColor = FPane->ColorAt(start);
    FSavedStyle = FPane->StyleAt(start) & ~fsUnderline;
    FPane->FormatRange(start, end, FSavedColor, fsUnderline);
}

void TChannel::RestoreHotRange()
{
    // Reads FHotStart and FHotEnd, so callers check FHotStart > -1 first.
    FPane->FormatRange(FHotStart, FHotEnd, FSavedColor, FSavedStyle);
    FHotStart = -1;
}

// Entries whose nick is the word, or the word without its "<" and ">", in
// any letter case.  A word on the screen maps back to the bytes of a nick
// either as UTF-8 or as Windows-1252, the two ways bytes are shown.
std::vector<views::TUser*> TChannel::NicksMatching(const QString& word) const
{
    std::vector<views::TUser*> found;
    const auto collect = [&](const QString& text) {
        // Windows1252Bytes gives an empty string for a word it cannot map, and that form is
        // skipped.
        for (const std::string& bytes : {FromTyped(text), Windows1252Bytes(text)}) {
            if (bytes.empty())
                continue;
            for (views::TUser* user : FNickList->FindNoCase(bytes))
                if (std::find(found.begin(), found.end(), user) == found.end())
                    found.push_back(user);
        }
    };
    collect(word);
    // Example: "<bob>" is tried as itself and as "bob". A word of two characters, such as "<>", is
    // not stripped to nothing.
    if (word.size() > 2 && word.startsWith(u'<') && word.endsWith(u'>'))
        collect(word.mid(1, word.size() - 2));
    // Each entry is collected once, and the matches are returned in nick list order.
    std::sort(found.begin(), found.end(),
              [this](const views::TUser* a, const views::TUser* b) { return FNickList->RowOf(a) < FNickList->RowOf(b); });
    return found;
}

QString TChannel::HotText() const
{
    return FHotStart > -1 ? FPane->Range(FHotStart, FHotEnd) : QString();
}

// --- Menus and actions ------------------------------------------------------

views::TUser* TChannel::SelectedUser() const
{
    // The list allows a single selection, so the first selected row is the only one.
    const QModelIndexList rows = FNickListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : FNickList->At(rows.first().row());
}

void TChannel::SelectUser(const views::TUser* user)
{
    const int row = FNickList->RowOf(user);
    // An entry that is null or not listed clears the selection.
    if (row < 0)
        FNickListView->selectionModel()->clearSelection();
    else
        FNickListView->selectionModel()->select(FNickList->index(row), QItemSelectionModel::ClearAndSelect);
}

void TChannel::PrivatePageAction(const TMyMenuItem* item)
{
    const views::TUser* user = SelectedUser();
    if (!item && !user)
        return;
    // A text menu item carries its nick. Otherwise the selected entry's caption is used, and
    // OpenPrivatePage strips its mark.
    OpenPrivatePage(item ? item->Target : user->Caption());
}

void TChannel::OpenPrivatePage(std::string name)
{
    // Only one leading "@" or "+" is removed: "@bob" becomes "bob".
    if (!name.empty() && (name.front() == '@' || name.front() == '+'))
        name.erase(0, 1);
    // An existing page is neither duplicated nor brought forward; ShowPageOf does that.
    if (FRegistry && !FRegistry->FindChannel(name))
        FRegistry->NewChannel(name);
}

void TChannel::WhoisSelected()
{
    const views::TUser* user = SelectedUser();
    if (!user)
        return;
    if (FEngine)
        FEngine->Whois(user->Nick, "");
    FocusInput();
}

void TChannel::ToggleIgnoreSelected()
{
    // Triggering the item flips its check and runs ApplyIgnoreItem, the same path as a click in
    // the menu.
    FIgnoreItem->trigger();
}

// The item is checkable, so it has flipped its check mark by the time it
// reports the click.
void TChannel::ApplyIgnoreItem()
{
    const views::TUser* user = SelectedUser();
    if (!user) {
        // With no entry selected the flip is undone, so the mark stays as it was.
        FIgnoreItem->setChecked(!FIgnoreItem->isChecked());
        return;
    }
    if (FRegistry) {
        if (FIgnoreItem->isChecked())
            FRegistry->AddIgnore(user->Nick);
        else
            FRegistry->RemoveIgnore(user->Nick);
    }
    // Redraws the list's colours once the ignore state has changed.
    FNickList->RefreshColors();
    FocusInput();
}

void TChannel::NickListDoubleClick()
{
    const views::TUser* user = SelectedUser();
    if (!user)
        return;
    // The nick is copied before the page is opened, so ShowPageOf does not read through the entry
    // afterwards.
    const std::string nick = user->Nick;
    PrivatePageAction();
    ShowPageOf(nick);
}

void TChannel::ShowPageOf(const std::string& nick)
{
    if (!FRegistry)
        return;
    if (TChannel* page = FRegistry->FindChannel(nick)) {
        FRegistry->BringToFront(page);
        page->FocusInput();
    }
}

void TChannel::RebuildTextMenu()
{
    FTextMenu->clear();
    // With no hot range the menu stays empty, and ShowTextMenu then does not show it.
    if (FHotStart <= -1)
        return;
    const QString text = HotText();
    if (TWebLinks::HasUrlMarker(text)) {
        const std::string target = FromTyped(text);
        // The items belong to the menu, so the clear() at the top of the next rebuild deletes them
        // together with their connections.
        auto* newBrowser = new TMyMenuItem(QStringLiteral("Open in new browser"), target, FTextMenu);
        auto* existing = new TMyMenuItem(QStringLiteral("Open in existing browser"), target, FTextMenu);
        connect(newBrowser, &QAction::triggered, this, [this, newBrowser] { OpenLink(newBrowser->Target, true); });
        connect(existing, &QAction::triggered, this, [this, existing] { OpenLink(existing->Target, false); });
        FTextMenu->addAction(newBrowser);
        FTextMenu->addAction(existing);
    }
    for (const views::TUser* user : NicksMatching(text)) {
        auto* item = new TMyMenuItem(QStringLiteral("Private Message"), user->Nick, FTextMenu);
        connect(item, &QAction::triggered, this, [this, item] { PrivatePageAction(item); });
        FTextMenu->addAction(item);
    }
}

void TChannel::ShowTextMenu(const QPoint& globalPos)
{
    RebuildTextMenu();
    if (!FTextMenu->isEmpty())
        FTextMenu->popup(globalPos);
}

void TChannel::ShowNickListMenu(const QPoint& pos)
{
    FNickListMenu->popup(FNickListView->viewport()->mapToGlobal(pos));
}

void TChannel::PanePressed()
{
    // Measured on a monotonic clock: a time of day would let midnight or a
    // clock change turn two presses a day apart into a double click.
    const std::int64_t now = ClickClock();
    const std::int64_t elapsed = now - FLastClickTime;
    // Example: presses at 1000 and 1200 ms are 200 apart, which counts as a double click. A third
    // press at 1300 counts again, since every press resets the reference time.
    if (FPressedBefore && elapsed >= 0 && elapsed < DoubleClickMs)
        DoubleClickAction();
    FPressedBefore = true;
    FLastClickTime = now;
}

void TChannel::DoubleClickAction()
{
    FTextMenu->clear();
    if (FHotStart <= -1)
        return;
    const QString text = HotText();
    // A word that is both a link and a nick opens the browser and also the private pages.
    if (TWebLinks::HasUrlMarker(text))
        OpenLink(FromTyped(text), true);
    for (const views::TUser* user : NicksMatching(text)) {
        const std::string nick = user->Nick;
        OpenPrivatePage(nick);
        ShowPageOf(nick);
    }
}

void TChannel::PaneReleased()
{
    // Clears any selection made by dragging and gives typing back to the input.
    FPane->CaretToEnd();
    FocusInput();
}

void TChannel::OpenLink(const std::string& word, bool newBrowser)
{
    const std::optional<QUrl> address = TWebLinks::WebAddress(word);
    // A word that is not an http, https or ftp address is reported in red and never handed to a
    // program.
    if (!address) {
        AddLine(TLineFormat::LinkRefused(word), clRed, false);
        return;
    }
    const bool opened = newBrowser ? TWebLinks::OpenInNewBrowser(*address) : TWebLinks::OpenInExistingBrowser(*address);
    // The failure line shows the address in its encoded form, as it was passed to the browser.
    if (!opened)
        AddLine(TLineFormat::LinkFailed(FromTyped(address->toString(QUrl::FullyEncoded))), clRed, false);
}

void TChannel::ClosePage()
{
    // The part request is sent first, even for a page that is not in the page control.
    if (FEngine)
        FEngine->Part(FChannelName, "Parts");
    QTabWidget* pages = FRegistry ? FRegistry->PageControl() : nullptr;
    const int index = pages ? pages->indexOf(this) : -1;
    if (index < 0)
        return;
    pages->removeTab(index);
    // Closed pages stay with the chat control, out of sight, until it goes.
    hide();
    if (FRegistry->ChatControl()) {
        // Parenting to the chat control keeps the closed page alive and owned.
        setParent(FRegistry->ChatControl());
        hide();
    }
    // The tab to the left becomes current. When the first tab closes, the page control's own
    // choice stands.
    if (index > 0)
        pages->setCurrentIndex(index - 1);
}

} // namespace orv
