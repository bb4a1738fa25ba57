#pragma once

namespace platform::pictures {

// Caps the memory and processor time of the process that calls it, before
// it reads anything it was handed (one file per platform).
void limitThisProcess();

// Standard output as bytes, as they are written (Windows would turn each
// line feed of the picture into CR LF).
void makeStandardOutputBinary();

} // namespace platform::pictures
