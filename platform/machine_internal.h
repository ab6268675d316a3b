// Internal to the platform layer: hooks between its parts.
#pragma once

namespace platform::detail {

// Called when the machine root changes, so that cached state of the old root (the registry
// connection) is dropped.
void MachineRootChanged();

}  // namespace platform::detail
