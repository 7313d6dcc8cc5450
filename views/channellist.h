#pragma once
// The "Channel" tab: the channels the server lists, joined by a double
// click.  Rows are only appended, in arrival order.
#include <QWidget>

#include <string>

class QTabWidget;
class QTreeView;

namespace orv {

class TAmbrel;
class TChannelListModel;

class TChannelList : public QWidget {
public:
    // Adds itself to the page control and asks for the list at once (which
    // reaches no server before a connection exists).
    TChannelList(QWidget* chatControl, QTabWidget* pageControl, TAmbrel* engine);

    // The first show asks for the list; later shows do not.
    void OnShowMe();
    // Joins the selected row's channel.
    void OnDblClick();
    void AddChannel(const std::string& name, const std::string& topic, int users);

    bool Listed() const { return FListed; }
    QTreeView* List() const { return FList; }
    int RowCount() const;
    std::string ChannelAt(int row) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RequestList();
    void ResizeColumns();

    QTreeView* FList = nullptr;
    bool FListed = false;
    TAmbrel* FEngine;
    TChannelListModel* FModel = nullptr;
    bool FResizePending = false;
};

} // namespace orv
