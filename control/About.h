#pragma once
// The About dialog of the chat control: the control's glyph, its name, a
// description and a one-line notice over an OK button that is both the
// default and the cancel button, so Enter and Escape close it as OK does.
#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;

namespace orv {

class TORVChatAbout : public QDialog {
public:
    static constexpr int ClientWidth = 267;
    static constexpr int ClientHeight = 127;

    explicit TORVChatAbout(QWidget* parent = nullptr);

    QToolButton* CtlImage() const { return FCtlImage; }
    QLabel* NameLbl() const { return FNameLbl; }
    QLabel* DescLbl() const { return FDescLbl; }
    QLabel* NoticeLbl() const { return FNoticeLbl; }
    QPushButton* OkBtn() const { return FOkBtn; }

    // The control's 24 x 24 glyph.
    static QPixmap ControlGlyph();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* AddLabel(const QString& text, const QRect& designRect);

    QToolButton* FCtlImage;
    QLabel* FNameLbl;
    QLabel* FDescLbl;
    QLabel* FNoticeLbl;
    QPushButton* FOkBtn;
};

} // namespace orv
