#pragma once
// The box that shows notify results (who of a list of nicks is online).
// It is modal and runs its own loop, so chat traffic keeps flowing while it
// is open.  Only one box is ever open: a result that arrives meanwhile is
// added to the open box instead of stacking a further box, and with it a
// further nested loop, per line a server sends.
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <string>

class QWidget;

namespace orv {

class TNotifyBox {
public:
    // The most results one box shows; older ones make way for newer.
    static constexpr std::size_t MaxResults = 50;

    explicit TNotifyBox(QWidget* parent);
    ~TNotifyBox();
    TNotifyBox(const TNotifyBox&) = delete;
    TNotifyBox& operator=(const TNotifyBox&) = delete;

    // Opens the box and returns when the user has closed it; with a box
    // already open, adds the result to it and returns at once.
    void Show(const std::string& result);

    // The open box, or null.
    QMessageBox* OpenBox() const { return FBox; }
    // What the open box says, one result a line.
    QString Text() const;

private:
    void Add(const std::string& result);

    QWidget* FParent;
    QPointer<QMessageBox> FBox;
    std::deque<QString> FResults;
    // Outlives the object on the stack of a running Show, so that Show can
    // tell whether the control went away while its box was open.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace orv
