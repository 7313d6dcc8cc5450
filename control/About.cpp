#include "control/About.h"

#include "control/ORVChatProject_TLB.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace orv {

namespace {

constexpr int GlyphSize = 24;

} // namespace

TORVChatAbout::TORVChatAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);

    FCtlImage = new QToolButton(this);
    FCtlImage->setGeometry(48, 16, 23, 22);
    FCtlImage->setAutoRaise(true);
    FCtlImage->setIcon(QIcon(ControlGlyph()));
    FCtlImage->setIconSize(QSize(GlyphSize, GlyphSize));
    FCtlImage->setFocusPolicy(Qt::NoFocus);

    FNameLbl = AddLabel(QStringLiteral("ORVChat"), QRect(80, 16, 63, 16));
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    nameFont.setBold(true);
    FNameLbl->setFont(nameFont);
    FNameLbl->setForegroundRole(QPalette::ButtonText);
    FNameLbl->adjustSize();
    FNameLbl->resize(FNameLbl->size().expandedTo(QSize(63, 16)));

    FDescLbl = AddLabel(QStringLiteral("Description"), QRect(80, 34, 53, 13));
    FNoticeLbl = AddLabel(QStringLiteral("Version ") + QStringLiteral(ORVCHAT_FILE_VERSION), QRect(56, 72, 169, 13));

    FOkBtn = new QPushButton(QStringLiteral("OK"), this);
    FOkBtn->setGeometry(96, 96, 75, 25);
    FOkBtn->setDefault(true);
    connect(FOkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Labels size themselves to their text, as the design's labels do, but
// never below their design size.
QLabel* TORVChatAbout::AddLabel(const QString& text, const QRect& designRect)
{
    auto* label = new QLabel(text, this);
    label->move(designRect.topLeft());
    label->adjustSize();
    label->resize(label->size().expandedTo(designRect.size()));
    return label;
}

// Escape is the cancel button's key, and the cancel button is OK: the
// dialog closes with OK, as a click would.  The close box stays a plain
// rejection.
void TORVChatAbout::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FOkBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Without an owner the dialog belongs on the middle of the screen.
void TORVChatAbout::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

// A speech bubble on a blue disc.
QPixmap TORVChatAbout::ControlGlyph()
{
    QPixmap glyph(GlyphSize, GlyphSize);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3F, 0x7F, 0xCF));
    painter.drawEllipse(QRectF(0.5, 0.5, 23, 23));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(5, 6, 14, 9), 3, 3);
    painter.drawPolygon(QPolygonF({QPointF(8, 14), QPointF(8, 19), QPointF(12, 14)}));
    return glyph;
}

} // namespace orv
