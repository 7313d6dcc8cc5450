#pragma once
// The gallery's quiz page and input line at work: a quiz as a quiz master's
// questions and answers arrive, and a page whose user has typed a few lines
// and is completing a nick with Tab.
namespace orv {

class TChannel;
class TQuizzPanel;

namespace gallery {

void FillQuizPage(TQuizzPanel& quiz);
// Types into the page's input line key by key, as a user does.
void UseInputLine(TChannel& page);

} // namespace gallery
} // namespace orv
