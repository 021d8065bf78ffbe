#pragma once
#include <string>

namespace tvtest {

// Moves the calling process into a network namespace of its own with only loopback, up: as root a new
// network namespace, otherwise a new user namespace (mapping the caller to root) with one. Must be
// called while the process has a single thread. False, with the reason, when it cannot.
bool EnterPrivateNetwork(std::string& Why);

} // namespace tvtest
