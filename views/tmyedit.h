#pragma once
// The input line at the bottom of every chat page.  It keeps the lines
// entered (the arrow keys walk through them), completes nicks from the
// page's nick list with the Tab key, and hands every entered line to its
// page's line handler.
#include <QLineEdit>

#include <deque>
#include <functional>
#include <string>

namespace orv {

class TChannel;
class TNickList;
namespace views {
class TUser;
}

class TCEdit : public QLineEdit {
public:
    // The handler gets the entered line as UTF-8 bytes.  It answers false
    // to keep the line in the input line (a command it could not run).
    using LineHandler = std::function<bool(TCEdit* sender, const std::string& text)>;

    explicit TCEdit(QWidget* parent = nullptr);

    void SetOnLine(LineHandler handler);
    // The list that Tab completes from; null for none.
    void SetNickList(const TNickList* list) { FNickList = list; }
    // Makes this the input line of a page: the page's nick list for
    // completion and the page's line handler for entered lines.  Calling it
    // again changes nothing.
    void Attach(TChannel& page);

    const std::deque<std::string>& History() const { return FHistory; }
    int HistoryIndex() const { return FHistoryIndex; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Tab completes instead of moving the focus on.
    bool focusNextPrevChild(bool next) override;

private:
    void EnterLine();
    void HistoryDown();
    void HistoryUp();
    void ShowHistoryEntry();
    void CompleteNick();
    void ForgetCompletion();

    std::deque<std::string> FHistory;
    // Past the newest entry until the first line is entered.
    int FHistoryIndex = 11;
    const TNickList* FNickList = nullptr;
    const views::TUser* FLastMatch = nullptr;
    QString FCompletionKey;
    LineHandler FOnLine;
    TChannel* FPage = nullptr;
};

} // namespace orv
