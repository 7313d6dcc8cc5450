#pragma once
// The two recorded scenarios the burst server plays.
#include "Script.h"

#include <cstddef>

namespace orv::bench {

// Registration, twenty joined channels with their NAMES replies, then
// bodyLines lines of a busy network's traffic (channel and private
// messages, actions, notices, joins, parts, quits, nick changes, modes,
// topics, kicks and NAMES replies), then the PING.
Script MakeChatterScript(std::size_t bodyLines);

// Registration, one channel whose NAMES reply lists `users` members, a
// netsplit that quits every one of them and the rejoin that brings them all
// back, then the PING.
Script MakeNetsplitScript(std::size_t users);

} // namespace orv::bench
