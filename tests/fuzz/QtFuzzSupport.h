#pragma once
// The one application object of a Qt fuzz target, on the offscreen
// platform, made before the first input.
namespace orv::fuzz {

void StartOffscreenApplication();

} // namespace orv::fuzz
