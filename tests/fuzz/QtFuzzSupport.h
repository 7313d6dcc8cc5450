#pragma once
// The one application object of a Qt fuzz target, on the offscreen
// platform, made before the first input.
namespace orv::fuzz {

void StartOffscreenApplication();
// Runs what the widgets posted while an input was handled (scroll ranges,
// deferred scrolls), as the event loop of a real program would between two
// lines: a target whose widgets outlive its inputs would otherwise pile
// those events up without end.
void DeliverPostedEvents();

} // namespace orv::fuzz
