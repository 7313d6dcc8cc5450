#pragma once
// A chat window's worth of pages filled the way a busy evening looks: the
// status page, a channel with operators, voiced users and an ignored nick,
// a private conversation, the channel list and a quiz.  Used by the gallery
// program and by the screenshot test.
#include "irc/ambrel.h"
#include "views/IgnoreList.h"
#include "views/channelControl.h"

#include <QImage>
#include <QTabWidget>
#include <QWidget>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orv {

class TChannel;
class TChannelList;
class TMessagePane;
class TQuizzPanel;

namespace gallery {

class TIgnoreSet : public IIgnoreList {
public:
    bool IsIgnored(const std::string& nick) const override;
    void AddIgnore(const std::string& nick) override;
    void RemoveIgnore(const std::string& nick) override;

private:
    std::set<std::string> FNicks; // lower-cased
};

class TGallery {
public:
    TGallery();

    // One picture of the whole window per page and hover state, named for
    // the file it goes to.
    std::vector<std::pair<std::string, QImage>> Shots();

    // Where a piece of the pane's text is drawn: the middle of its first
    // character, in viewport coordinates (the n-th occurrence, from 0).
    static QPoint PointOfText(const TMessagePane& pane, const QString& text, int occurrence = 0);

    // Draws unread tabs in red, as the chat control does.
    void PaintTabColors();
    QImage Grab(QWidget* page);

    QWidget Window;
    QTabWidget* Pages;
    TIgnoreSet IgnoreList;
    TAmbrel Engine;
    TChannelControl Registry;
    TChannel* Status = nullptr;
    TChannelList* ChannelList = nullptr;
    TChannel* Busy = nullptr;
    TChannel* Private = nullptr;
    TQuizzPanel* Quiz = nullptr;

private:
    void FillStatus();
    void FillChannelList();
    void FillBusyChannel();
    void FillPrivate();
    void FillQuiz();
};

} // namespace gallery
} // namespace orv
