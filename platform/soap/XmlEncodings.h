#pragma once

namespace platform::soap {

// Makes the XML parser read the encodings a gateway may declare besides
// UTF-8 and UTF-16 (GBK above all): libxml2 reads them through iconv on
// Linux; on Windows, which has no iconv, through the system's own code
// pages (one file per platform). Called once, before the first parse.
void registerSystemEncodings();

} // namespace platform::soap
