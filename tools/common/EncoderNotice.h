// The notice for a sound that could not be saved as MP3 because no MP3 encoder is installed: it says so and offers
// to open the encoder's web page.
//
// Main thread only.
#pragma once

namespace Sap {
class Format;
}

// Answers whether the status was handled by the notice: a missing codec (Serr::StatusNoCodec) while saving in a
// format whose extension is "mp3" in any case. Otherwise nothing is shown.
bool NotifyMissingMp3Encoder(int status, Sap::Format* format);
