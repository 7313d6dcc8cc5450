/*
 * Gathers notify results into one modal box. Show adds each result to a queue capped at
 * MaxResults, then either refreshes the text of the box already open or runs a new box until it is
 * closed. The destructor sets FAlive to false and closes any open box.
 */
#include "control/NotifyBox.h"

#include "views/TextCodec.h"

#include <QMessageBox>
#include <QStringList>

namespace orv {

TNotifyBox::TNotifyBox(QWidget* parent) : FParent(parent) {}

TNotifyBox::~TNotifyBox()
{
    *FAlive = false;
    // Closing the box ends its loop; the Show that runs it finds us gone.
    if (FBox)
        FBox->done(QMessageBox::Ok);
}

QString TNotifyBox::Text() const
{
    QStringList lines(FResults.begin(), FResults.end());
    return lines.join(u'\n');
}

void TNotifyBox::Add(const std::string& result)
{
    FResults.push_back(ToDisplay(result));
    while (FResults.size() > MaxResults)
        FResults.pop_front();
}

void TNotifyBox::Show(const std::string& result)
{
    Add(result);
    if (FBox) {
        FBox->setText(Text());
        return;
    }
    const std::shared_ptr<bool> alive = FAlive;
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, QStringLiteral("ORVChat"), Text(),
                                                QMessageBox::Ok, FParent);
    box->setTextFormat(Qt::PlainText);
    FBox = box;
    box->exec();
    delete box.data();
    // The local copy of the flag outlives this object, so a control destroyed during exec is never
    // touched after it.
    if (*alive)
        FResults.clear();
}

} // namespace orv
