/*
 * A page that lists the server's channels in a three-column table (name, topic, users). Rows are
 * kept as raw bytes and converted for the screen only inside data(). The constructor adds the page
 * as the "Channel" tab and sends LIST, and the first time the page is shown it sends LIST once
 * more. Each burst of AddChannel calls leads to a single column resize, and a double click joins
 * the selected channel.
 */
#include "views/channellist.h"

#include "irc/ambrel.h"
#include "views/Palette.h"
#include "views/TextCodec.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <vector>

namespace orv {

// The rows of the table, kept as the bytes the server sent.
class TChannelListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    struct Row {
        std::string Name;
        std::string Topic;
        int Users;
    };

    void Append(Row row)
    {
        const int at = int(FRows.size());
        // The row index is the old size: with 3 rows the new row is 3. Calling begin and end
        // around the push keeps attached views in step.
        beginInsertRows(QModelIndex(), at, at);
        FRows.push_back(std::move(row));
        endInsertRows();
    }

    // There is no bounds check, so callers must pass a row from 0 to rowCount()-1; ChannelAt
    // checks this first.
    const Row& At(int row) const { return FRows[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The model is a flat table, so only the root has rows.
        return parent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display text is given; every other role falls back to the view's defaults.
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const Row& row = At(index.row());
        switch (index.column()) {
        case 0:
            return ToDisplay(row.Name);
        case 1:
            return ToDisplay(row.Topic);
        default:
            // Column 2 lands here; columnCount keeps higher columns from being asked for.
            return QString::number(row.Users);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const captions[] = {"Channelname", "Topic", "Users"};
        // Any section outside 0 to 2 gets no caption.
        return section >= 0 && section < 3 ? QString::fromLatin1(captions[section]) : QVariant();
    }

private:
    std::vector<Row> FRows;
};

namespace {

constexpr int FirstColumnMinWidth = 200;

} // namespace

TChannelList::TChannelList(QWidget* chatControl, QTabWidget* pageControl, TAmbrel* engine)
    : QWidget(chatControl), FEngine(engine)
{
    FModel = new TChannelListModel(this);
    FList = new QTreeView(this);
    FList->setModel(FModel);
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setItemsExpandable(false);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->header()->setStretchLastSection(false);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(this->font().pointSize());
    FList->setFont(font);
    QPalette palette = FList->palette();
    palette.setColor(QPalette::Base, ToQColor(clBlack));
    palette.setColor(QPalette::Text, ToQColor(clWhite));
    FList->setPalette(palette);
    // The clicked index is ignored; OnDblClick acts on the current selection.
    connect(FList, &QAbstractItemView::doubleClicked, this, [this] { OnDblClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FList);
    // The first resize runs on an empty model, so column 0 starts at the 200-pixel minimum.
    ResizeColumns();

    pageControl->addTab(this, QStringLiteral("Channel"));
    RequestList();
}

void TChannelList::RequestList()
{
    if (FEngine)
        FEngine->Quote("LIST");
}

void TChannelList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    OnShowMe();
}

void TChannelList::OnShowMe()
{
    // FListed is set only after the first request, so later shows send nothing.
    if (FListed)
        return;
    RequestList();
    FListed = true;
}

void TChannelList::OnDblClick()
{
    const QModelIndexList rows = FList->selectionModel()->selectedRows();
    if (rows.isEmpty() || !FEngine)
        return;
    // The channel is joined with an empty second argument.
    FEngine->Join(FModel->At(rows.first().row()).Name, "");
}

void TChannelList::AddChannel(const std::string& name, const std::string& topic, int users)
{
    FModel->Append({name, topic, users});
    // A listing arrives as a burst of rows: size the columns once after it.
    if (!FResizePending) {
        FResizePending = true;
        // A zero-delay shot runs once control returns to the event loop, after the burst's rows
        // are in. ResizeColumns clears the flag so the next burst schedules again, and the timer
        // is bound to this page.
        QTimer::singleShot(0, this, [this] { ResizeColumns(); });
    }
}

void TChannelList::ResizeColumns()
{
    FResizePending = false;
    for (int column = 0; column < 3; ++column)
        FList->resizeColumnToContents(column);
    // For example, a content width of 120 is raised to 200, while 250 is kept.
    if (FList->columnWidth(0) < FirstColumnMinWidth)
        FList->setColumnWidth(0, FirstColumnMinWidth);
}

int TChannelList::RowCount() const
{
    return FModel->rowCount();
}

std::string TChannelList::ChannelAt(int row) const
{
    // A row out of range gives an empty string instead of reading past the rows.
    return row >= 0 && row < RowCount() ? FModel->At(row).Name : std::string();
}

} // namespace orv
