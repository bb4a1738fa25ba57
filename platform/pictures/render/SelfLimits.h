#pragma once

namespace platform::pictures {

// Caps the memory and processor time of the process that calls it, before
// it reads anything it was handed (one file per platform).
void limitThisProcess();

} // namespace platform::pictures
